// Reads text files the way the notes and the exclusion list are meant to be read: in pieces
// of a bounded size, a line feed ending a piece, and CR LF taken as one line feed so that
// files saved on DOS or Windows read like the rest.
#include "notes/notes.h"

bool read_piece(std::FILE* file, char* buffer, int size)
{
    int length = 0;
    while (length < size - 1) {
        int c = std::getc(file);
        if (c == EOF)
            break;
        if (c == '\r') {
            int next = std::getc(file);
            if (next == '\n')
                c = '\n';
            else if (next != EOF)
                std::ungetc(next, file);
        }
        buffer[length++] = static_cast<char>(c);
        if (c == '\n')
            break;
    }
    if (length == 0)
        return false;
    buffer[length] = '\0';
    return true;
}
