// The screens a run can end on: the banner and the Enter prompt, the usage and missing-file
// screens made of them, and the closing form feed. They draw through the host alone.
#include "run/screens.h"

#include "host/host_services.h"
#include "show/show.h"

namespace {

// The count of styles in words, for the usage screen.
constexpr const char* screens_count_words[] = {
    "no", "one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten",
    "eleven", "twelve", "thirteen", "fourteen", "fifteen", "sixteen",
};
static_assert(style_count < sizeof screens_count_words / sizeof screens_count_words[0],
              "a word for the count of styles");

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

void run_show_usage()
{
    show_banner();
    host_print("Syntax: kestrune <STYLE> <DELAY> <SENSITIVITY> <Path to NOTES.TXT>\n");
    host_print("Example: kestrune 0 50 2 /opt/kestrune/notes.txt\n\n");
    host_print("<STYLE> can be 1 to %d, or 0. When you use 0 Kestrune will\n", style_count);
    host_print("choose one of the %s styles at random.\n\n", screens_count_words[style_count]);
    wait_for_enter();
    host_print("\f");
    host_end_run();
}

void run_missing_file(const char* path)
{
    host_log_missing_file(path);
    show_banner();
    host_set_color(7);
    host_print("Could not find file ");
    host_set_color(15);
    host_print("%s\n\n", path);
    wait_for_enter();
    host_print("\f");
    host_end_run();
}

void run_finish()
{
    host_print("\f");
    host_end_run();
}
