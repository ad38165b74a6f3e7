// Reads text files the way the notes and the exclusion list are meant to be read: in pieces
// of a bounded size, a line feed ending a piece, CR LF taken as one line feed so that files
// saved on DOS or Windows read like the rest. Large blocks and memchr keep a notes file of
// millions of lines quick to count, in constant memory.
#include "notes/notes.h"

#include "host/host_services.h"

#include <cstring>

namespace {

// Keeps at least `want` unread bytes buffered, unless the file ends first.
void text_fill(text_reader& reader, std::size_t want)
{
    if (reader.end - reader.start >= want || reader.drained)
        return;
    std::memmove(reader.buffer, reader.buffer + reader.start, reader.end - reader.start);
    reader.end -= reader.start;
    reader.start = 0;
    while (reader.end < want && !reader.drained) {
        host_check_run();  // a file of gigabytes must not hold off a hang-up
        std::size_t got =
            std::fread(reader.buffer + reader.end, 1, sizeof reader.buffer - reader.end, reader.file);
        reader.end += got;
        if (got == 0) {
            reader.drained = true;
            reader.failed = std::ferror(reader.file) != 0;
        }
    }
}

}  // namespace

bool text_open(text_reader& reader, const char* path)
{
    reader.file = host_open_text(path);
    reader.start = reader.end = 0;
    reader.at_end = reader.drained = reader.failed = false;
    return reader.file != nullptr;
}

void text_close(text_reader& reader)
{
    if (reader.file != nullptr)
        std::fclose(reader.file);
    reader.file = nullptr;
}

// The piece is always a run of raw bytes: a CR LF can only stand at its end, where it reads
// as one line feed. A piece that runs out of bytes, or whose last character is a CR with
// nothing after it, has tried to read past the end, and the reader says so from then on.
bool text_next_piece(text_reader& reader, int size, const char** raw, int* length, bool* crlf)
{
    auto limit = static_cast<std::size_t>(size - 1);
    text_fill(reader, limit + 1);
    const char* data = reader.buffer + reader.start;
    std::size_t avail = reader.end - reader.start;
    std::size_t scan = avail < limit + 1 ? avail : limit + 1;
    const char* lf = static_cast<const char*>(std::memchr(data, '\n', scan));
    std::size_t take;
    *crlf = false;
    if (lf != nullptr && static_cast<std::size_t>(lf - data) < limit) {
        take = static_cast<std::size_t>(lf - data) + 1;
        *crlf = take >= 2 && data[take - 2] == '\r';
    } else if (lf != nullptr && data[limit - 1] == '\r') {
        take = limit + 1;  // the last character is a CR LF read as a line feed
        *crlf = true;
    } else if (avail >= limit) {
        take = limit;
        if (data[limit - 1] == '\r' && avail == limit && reader.drained)
            reader.at_end = true;
    } else {
        take = avail;
        reader.at_end = true;
    }
    if (take == 0)
        return false;
    *raw = data;
    *length = static_cast<int>(*crlf ? take - 1 : take);
    reader.start += take;
    return true;
}

bool read_piece(text_reader& reader, char* buffer, int size)
{
    const char* raw;
    int length;
    bool crlf;
    if (!text_next_piece(reader, size, &raw, &length, &crlf))
        return false;
    std::memcpy(buffer, raw, static_cast<std::size_t>(length));
    if (crlf)
        buffer[length - 1] = '\n';
    buffer[length] = '\0';
    return true;
}
