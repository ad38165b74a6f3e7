// Prepares a picked note for the screen: removes its line feeds and replaces its code letters
// (a tilde and a letter) by the caller's and the system's data.
#include "notes/notes.h"

#include "host/host_services.h"

#include <cctype>
#include <cstring>

namespace {

constexpr int working_size = 80;  // the text being built, at most 79 characters
constexpr int piece_size = 60;    // one character or one code's data, at most 59

char strip_working[working_size];
char expand_working[working_size];

// Appends piece to the working text, cut to what still fits.
void expand_append(char* working, const char* piece)
{
    std::size_t used = std::strlen(working);
    std::snprintf(working + used, working_size - used, "%s", piece);
}

// Cut to the piece buffer: a long field shortens the note instead of overrunning it.
void expand_string(char* piece, const char* field)
{
    if (std::snprintf(piece, piece_size, "%s", field) < 0)
        piece[0] = '\0';
}

// Formats the data of code letter `code` into piece; false if it is no code letter.
bool expand_code(char code, char* piece)
{
    switch (std::toupper(static_cast<unsigned char>(code))) {
    case 'N':
        expand_string(piece, host_user_string(user_name));
        return true;
    case 'F':
        expand_string(piece, host_slot_string(slot_first_name));
        return true;
    case 'A':
        expand_string(piece, host_user_string(user_alias));
        return true;
    case 'P':
        expand_string(piece, host_user_string(user_voice_phone));
        return true;
    case '#':
        expand_string(piece, host_user_string(user_data_phone));
        return true;
    case 'B':
        std::snprintf(piece, piece_size, "%ld", static_cast<long>(host_slot_long(slot_speed)));
        return true;
    case 'V':
        std::snprintf(piece, piece_size, "%02d/%02d", host_user_byte(user_birth_month),
                      host_user_byte(user_birth_day));
        return true;
    case 'C':
        expand_string(piece, host_user_string(user_comment));
        return true;
    case 'S':
        expand_string(piece, host_system_string(system_sysop_name));
        return true;
    case 'Y':
        expand_string(piece, host_user_string(user_location));
        return true;
    case 'U':
        expand_string(piece, host_slot_string(slot_bbs_name));
        return true;
    default:
        return false;
    }
}

}  // namespace

const char* strip_line_feeds(const char* text)
{
    char piece[piece_size];
    strip_working[0] = '\0';
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        if (text[i] == '\n')
            continue;
        std::snprintf(piece, sizeof piece, "%c", text[i]);
        expand_append(strip_working, piece);
    }
    return host_pass_string(strip_working);
}

// A tilde before a character that is no code letter, and a tilde at the end, stay as
// written: a sysop who types "~~" or "100~" means those characters.
const char* expand_codes(const char* text)
{
    char piece[piece_size];
    expand_working[0] = '\0';
    std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '~' && i + 1 < length && expand_code(text[i + 1], piece))
            ++i;
        else
            std::snprintf(piece, sizeof piece, "%c", text[i]);
        expand_append(expand_working, piece);
    }
    return host_pass_string(expand_working);
}
