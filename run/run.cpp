// The run from the host's call to the end: the command line, the exclusion list, the chance
// and the order of the whole run.
#include "run/run.h"

#include "host/host_services.h"
#include "notes/notes.h"
#include "run/screens.h"
#include "show/show.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

constexpr int exclusion_piece_size = 72;  // at most 71 characters of a line at a time

// The letters of code page 437 that have both cases there, capital then small; â, ÿ, ß and the
// others have one. Σ σ and Φ φ stand in it as signs of mathematics, not letters of a name. A
// UTF-8 list or name reaches the run as these bytes, its é as 0x82: the host reads either.
constexpr unsigned char run_letter_pairs[][2] = {
    {0x90, 0x82},  // É é
    {0x8E, 0x84},  // Ä ä
    {0x99, 0x94},  // Ö ö
    {0x9A, 0x81},  // Ü ü
    {0x8F, 0x86},  // Å å
    {0x92, 0x91},  // Æ æ
    {0xA5, 0xA4},  // Ñ ñ
    {0x80, 0x87},  // Ç ç
};

unsigned char run_small_letter(unsigned char c)
{
    for (const auto& pair : run_letter_pairs)
        if (c == pair[0])
            return pair[1];
    return static_cast<unsigned char>(std::tolower(c));
}

// Letter case is ignored: sysops type names as they remember them.
bool run_same_start(const char* piece, const char* name, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char a = static_cast<unsigned char>(piece[i]);
        unsigned char b = static_cast<unsigned char>(name[i]);
        if (a == '\0' || run_small_letter(a) != run_small_letter(b))
            return false;
    }
    return true;
}

// A list that cannot be opened counts as absent; so does a home too long for any path.
bool run_is_excluded()
{
    int length = std::snprintf(run_path, sizeof run_path, "%s%s",
                               host_slot_string(slot_home_dir), exclusion_list_name);
    if (length < 0 || length >= static_cast<int>(sizeof run_path))
        return false;
    static text_reader reader;
    if (!text_open(reader, run_path))
        return false;
    const char* name = host_user_string(user_name);
    std::size_t name_length = std::strlen(name);
    char piece[exclusion_piece_size];
    bool excluded = false;
    while (!excluded && text_read_piece(reader, piece, sizeof piece))
        excluded = run_same_start(piece, name, name_length);
    text_close(reader);
    return excluded;
}

}  // namespace

std::int16_t run_parameter(const char* text)
{
    return static_cast<std::int16_t>(std::strtol(text, nullptr, 10));
}

void run_plugin(int argc, char** argv)
{
    if (argc != 5)
        run_show_usage();
    if (run_is_excluded())
        host_end_run();

    std::srand(static_cast<unsigned>(std::time(nullptr)) & 0xFFFFu);
    run_style = run_parameter(argv[1]);
    run_delay = run_parameter(argv[2]);
    run_sensitivity = run_parameter(argv[3]);
    int length = std::snprintf(run_path, sizeof run_path, "%s", argv[4]);
    if (length < 0 || length >= static_cast<int>(sizeof run_path))
        run_missing_file(argv[4]);

    // A sensitivity of 0 would divide by zero; it reads as "every run", like 1.
    int sensitivity = run_sensitivity == 0 ? 1 : run_sensitivity;
    if (std::rand() % sensitivity == 0) {
        run_message[0] = '\0';
        pick_note();
        expand_message();
        if (run_style == 0)
            run_style = static_cast<std::int16_t>(std::rand() % style_count + 1);
        host_print("\f");
        show_note(run_message, run_style);
    }
    run_finish();
}
