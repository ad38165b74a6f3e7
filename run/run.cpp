// The run from the host's call to the end: the command line, the exclusion list, the chance
// and the order of the whole run; and the banner and Enter prompt that other screens share.
#include "run/run.h"

#include "host/host_services.h"
#include "notes/notes.h"
#include "show/show.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

std::int16_t run_style;
std::int16_t run_delay;
std::int16_t run_sensitivity;
char run_path[path_size];
char run_message[message_size];

namespace {

constexpr int exclusion_piece_size = 72;  // at most 71 characters of a line at a time

// Letter case is ignored: sysops type names as they remember them.
bool run_same_start(const char* piece, const char* name, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        unsigned char a = static_cast<unsigned char>(piece[i]);
        unsigned char b = static_cast<unsigned char>(name[i]);
        if (a == '\0' || std::tolower(a) != std::tolower(b))
            return false;
    }
    return true;
}

// A list that cannot be opened counts as absent; so does a home too long for any path.
bool run_is_excluded()
{
    int length = std::snprintf(run_path, sizeof run_path, "%sKESTRUNE.BAD",
                               host_slot_string(slot_home_dir));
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

void run_show_usage()
{
    show_banner();
    host_print("Syntax: kestrune <STYLE> <DELAY> <SENSITIVITY> <Path to NOTES.TXT>\n");
    host_print("Example: kestrune 0 50 2 /opt/kestrune/notes.txt\n\n");
    host_print("<STYLE> can be 1 to 9, or 0. When you use 0 Kestrune will\n");
    host_print("choose one of the nine styles at random.\n\n");
    wait_for_enter();
    host_print("\f");
    host_end_run();
}

}  // namespace

void show_banner()
{
    host_set_color(15);
    host_print("\nKestrune 1.2");
    host_set_color(7);
    host_print(" \xC4\xC4 ");
    host_set_color(15);
    host_print("A random note for every caller");
    host_set_color(7);
    host_print("\n\nWarning! The sysop installed this door incorrectly.\n");
}

void wait_for_enter()
{
    host_set_color(7);
    host_print("Press [");
    host_set_color(15);
    host_print("ENTER");
    host_set_color(7);
    host_print("] to continue.");
    host_wait_key("\r");
}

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
        pick_missing_file(argv[4]);

    // A sensitivity of 0 would divide by zero; it reads as "every run", like 1.
    int sensitivity = run_sensitivity == 0 ? 1 : run_sensitivity;
    if (std::rand() % sensitivity == 0) {
        run_message[0] = '\0';
        pick_note();
        std::snprintf(run_message, sizeof run_message, "%s", strip_line_feeds(run_message));
        std::snprintf(run_message, sizeof run_message, "%s", expand_codes(run_message));
        if (run_style == 0)
            run_style = static_cast<std::int16_t>(std::rand() % style_count + 1);
        host_print("\f");
        show_note(run_message, run_style);
    }
    run_finish();
}

void run_finish()
{
    host_print("\f");
    host_end_run();
}
