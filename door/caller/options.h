// The door's own command line: host options before the four parameters of the run, and the
// texts of --help and --version.
#pragma once

#include <string>
#include <vector>

enum class charset_choice { by_default, cp437, utf8 };
enum class log_choice { by_default, standard_error, system_log, file };

struct door_options {
    std::string dropfile;    // --dropfile, empty for local mode
    std::string home;        // --home, ends in '/'; "./" (the current directory) by default
    std::string user;        // --user, empty: the login name
    charset_choice charset;  // --charset; by_default: cp437 with a drop file, else the locale's
    log_choice log;          // --log; by_default: the system log with a drop file, else stderr
    std::string log_file;    // --log=FILE: the file the sysop's messages are appended to
    int idle_seconds;        // --idle: how long a key wait lasts, 1..options_idle_max seconds
    bool notes_utf8;         // --notes-charset=utf8: the notes file is UTF-8
    bool telnet;             // --telnet
    bool check;              // --check: check the notes file named by the one parameter
    bool preview;            // --preview: show the notes in the styles on the local console
    long preview_line;       // --preview=LINE: only this line of the notes file; 0: every line
    bool help;               // --help
    bool version;            // --version
    int first_parameter;     // index in argv of the first parameter handed to the run
};

constexpr int options_idle_default = 300;
constexpr int options_idle_max = 86400;  // a day; any longer is a typing slip

constexpr long options_line_max = 1000000000;   // more lines than any notes file holds
constexpr std::size_t options_help_width = 79;  // an 80-column console shows it unwrapped

// Parses argv. On a bad option, or options that do not go together, returns false with
// error set to one line naming it (no line end, no program name).
bool options_parse(int argc, char** argv, door_options& options, std::string& error);
// Where the sysop's messages go, read from every host option before any of them is checked,
// so that even a typo in the options reaches the log a BBS's sysop reads: a drop file named
// among them, before or after the typo, makes the system log the default. The scan ends where
// options_parse ends the options, at "--" and at the first parameter. Sets options.log (never
// by_default), options.log_file, options.dropfile and options.home (where a system log out of
// reach leaves its lines); an empty --log or --home value leaves the default.
void options_scan_log(int argc, char** argv, door_options& options);
// For a run whose parameters are not four, which shows the caller the usage screen: logs how
// many came and the command line. A sysop's tool checks its own count.
void options_log_parameter_count(int argc, char** argv, const door_options& options);
// The notes file of a run with four parameters; nullptr for any other count or a tool.
const char* options_notes_path(int argc, char** argv, const door_options& options);
// What --help and --version print, each ending in a line feed.
const char* options_help_text();
const char* options_version_text();
// The name of every option ("--dropfile", ...), in the order --help lists them.
std::vector<std::string> options_names();
