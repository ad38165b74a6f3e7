// Prepares a picked note for the screen: removes its line feeds and replaces its code letters
// (a tilde and a letter) by the caller's and the system's data.
#include "notes/notes.h"

#include "host/host_services.h"
#include "run/state.h"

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

// The codes that show a string of the caller's or the system's data.
struct string_code {
    char letter;                 // upper case; '#' has no case
    const char* (*field)();      // where the string is
};

constexpr string_code string_codes[] = {
    {'N', [] { return host_user_string(user_name); }},
    {'F', [] { return host_slot_string(slot_first_name); }},
    {'A', [] { return host_user_string(user_alias); }},
    {'P', [] { return host_user_string(user_voice_phone); }},
    {'#', [] { return host_user_string(user_data_phone); }},
    {'C', [] { return host_user_string(user_comment); }},
    {'S', [] { return host_system_string(system_sysop_name); }},
    {'Y', [] { return host_user_string(user_location); }},
    {'U', [] { return host_slot_string(slot_bbs_name); }},
};

// Formats the data of code letter `code` into piece, cut to the piece buffer: a long field
// shortens the note instead of overrunning it. False if it is no code letter.
bool expand_code(char code, char* piece)
{
    char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(code)));
    int written = 0;
    if (letter == 'B') {
        written = std::snprintf(piece, piece_size, "%ld",
                                static_cast<long>(host_slot_long(slot_speed)));
    } else if (letter == 'V') {
        written = std::snprintf(piece, piece_size, "%02d/%02d", host_user_byte(user_birth_month),
                                host_user_byte(user_birth_day));
    } else {
        const string_code* found = nullptr;
        for (const string_code& c : string_codes)
            if (c.letter == letter)
                found = &c;
        if (found == nullptr)
            return false;
        written = std::snprintf(piece, piece_size, "%s", found->field());
    }
    if (written < 0)
        piece[0] = '\0';
    return true;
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

// A tilde always takes the next character as its code letter, so a tilde and that character
// are one pair even when it is no code: such a pair ("~~", "~x") and a tilde at the end stay
// as written. Reading "~~N" as a tilde and then ~N would show a name the sysop never asked for.
const char* expand_codes(const char* text)
{
    char piece[piece_size];
    expand_working[0] = '\0';
    std::size_t length = std::strlen(text);
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != '~' || i + 1 == length) {
            std::snprintf(piece, sizeof piece, "%c", text[i]);
        } else {
            ++i;
            if (!expand_code(text[i], piece))
                std::snprintf(piece, sizeof piece, "~%c", text[i]);
        }
        expand_append(expand_working, piece);
    }
    return host_pass_string(expand_working);
}

void expand_message()
{
    std::snprintf(run_message, sizeof run_message, "%s", strip_line_feeds(run_message));
    std::snprintf(run_message, sizeof run_message, "%s", expand_codes(run_message));
}
