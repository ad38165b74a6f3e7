// Reads the host options that stand before the run's parameters, and writes --help, both
// from one table of the options. Values are given as --name=VALUE only, so a parameter can
// never be taken for an option's value; what the options mean is left to main.
#include "door/caller/options.h"

#include "door/caller/dropfile.h"

#include "door/base/log.h"
#include "show/show.h"

#include <cstdio>
#include <cstring>
#include <span>

namespace {

// The value after '=' when arg is "--name=...", nullptr when arg is another option.
const char* options_value(const char* arg, const char* name)
{
    std::size_t length = std::strlen(name);
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=')
        return nullptr;
    return arg + length + 1;
}

bool options_equal_ignoring_case(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        if (ca != *b)
            return false;
    }
    return *a == *b;
}

// Digits only: a sign, blanks or a unit would hide a typing slip.
bool options_parse_number(const char* text, long max, long& number)
{
    if (*text == '\0')
        return false;
    long value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        value = value * 10 + (*text - '0');
        if (value > max)
            return false;
    }
    if (value < 1)
        return false;
    number = value;
    return true;
}

// Each reader takes an option's value, nullptr when the option stands without one; false when
// the value is not one the option takes. An empty file, directory or name is a slip:
// "--home=" must not become "/".
template <bool door_options::*field>
bool options_set(const char*, door_options& options)
{
    options.*field = true;
    return true;
}

bool options_read_dropfile(const char* value, door_options& options)
{
    options.dropfile = value;
    return *value != '\0';
}

bool options_read_home(const char* value, door_options& options)
{
    options.home = value;
    if (!options.home.empty() && options.home.back() != '/')
        options.home += '/';
    return *value != '\0';
}

bool options_read_user(const char* value, door_options& options)
{
    options.user = value;
    return *value != '\0';
}

// The choice that names value among words, in any case; false when it names none.
template <typename T, std::size_t n>
bool options_pick(const char* value, const char* const (&words)[n], const T (&choices)[n],
                  T& choice)
{
    for (std::size_t i = 0; i < n; ++i) {
        if (options_equal_ignoring_case(value, words[i])) {
            choice = choices[i];
            return true;
        }
    }
    return false;
}

constexpr const char* options_charsets[] = {"cp437", "utf8"};

bool options_read_charset(const char* value, door_options& options)
{
    constexpr charset_choice choices[] = {charset_choice::cp437, charset_choice::utf8};
    return options_pick(value, options_charsets, choices, options.charset);
}

// Any other word names a file; "./stderr" is a file called stderr.
bool options_read_log(const char* value, door_options& options)
{
    constexpr const char* words[] = {"stderr", "syslog"};
    constexpr log_choice choices[] = {log_choice::standard_error, log_choice::system_log};
    options.log_file.clear();
    if (options_pick(value, words, choices, options.log))
        return true;
    options.log = log_choice::file;
    options.log_file = value;
    return *value != '\0';
}

bool options_read_notes_charset(const char* value, door_options& options)
{
    constexpr bool choices[] = {false, true};
    return options_pick(value, options_charsets, choices, options.notes_utf8);
}

// --preview alone previews every line; --preview=LINE only that one.
bool options_read_preview(const char* value, door_options& options)
{
    options.preview = true;
    return value == nullptr || options_parse_number(value, options_line_max, options.preview_line);
}

bool options_read_idle(const char* value, door_options& options)
{
    long seconds = 0;
    if (!options_parse_number(value, options_idle_max, seconds))
        return false;
    options.idle_seconds = static_cast<int>(seconds);
    return true;
}

enum class options_takes { nothing, value, maybe_value };

// One option: how it is read and how --help shows it.
struct options_row {
    const char* name;     // "--name"; a value is given as --name=VALUE only
    options_takes takes;  // whether a value may or must follow
    bool (*read)(const char* value, door_options& options);  // value: nullptr when none came
    const char* wrong;  // what the error says of a value read refuses
    const char* shown;  // as --help shows it: "--home=DIR", or a sysop tool's command line
    std::string help;   // what it does, wrapped under the help's column
    bool tool;          // a sysop's tool, listed apart from the options of a run
};

std::span<const options_row> options_rows()
{
    static_assert(options_idle_max == 86400, "the --idle error names the limit");
    static const options_row rows[] = {
        {"--dropfile", options_takes::value, options_read_dropfile, "the value is empty",
         "--dropfile=FILE",
         "the caller's data from a " + dropfile_names(", ", " or ") +
             " file; without it the door runs locally",
         false},
        {"--home", options_takes::value, options_read_home, "the value is empty", "--home=DIR",
         "where KESTRUNE.BAD is looked for (default: the current directory)", false},
        {"--user", options_takes::value, options_read_user, "the value is empty", "--user=NAME",
         "the caller's name in local mode (default: the login name)", false},
        {"--charset", options_takes::value, options_read_charset, "the charset is cp437 or utf8",
         "--charset=cp437|utf8",
         "send code page 437 as it is or as UTF-8 (default: cp437 with a drop file, else the "
         "locale's)",
         false},
        {"--log", options_takes::value, options_read_log,
         "the log is stderr, syslog or a file's path", "--log=stderr|syslog|FILE",
         "where messages for the sysop go, FILE to append them to (default: syslog with "
         "--dropfile, else standard error)",
         false},
        {"--idle", options_takes::value, options_read_idle,
         "the idle limit is a whole number of seconds from 1 to 86400", "--idle=SECONDS",
         "how long the Enter prompt waits, and output may stay unsent to a caller who reads "
         "nothing (default: " +
             std::to_string(options_idle_default) + ")",
         false},
        {"--telnet", options_takes::nothing, options_set<&door_options::telnet>, "", "--telnet",
         "the connection is raw telnet: escape 0xFF, skip commands", false},
        {"--notes-charset", options_takes::value, options_read_notes_charset,
         "the notes charset is cp437 or utf8", "--notes-charset=cp437|utf8",
         "how the notes file is written (default: cp437)", false},
        {"--help", options_takes::nothing, options_set<&door_options::help>, "", "--help",
         "print this and exit", false},
        {"--version", options_takes::nothing, options_set<&door_options::version>, "", "--version",
         "print the version and exit", false},
        {"--check", options_takes::nothing, options_set<&door_options::check>, "",
         "kestrune [--notes-charset=...] --check NOTES",
         "report what in NOTES the door cuts, skips or shows otherwise than written", true},
        {"--preview", options_takes::maybe_value, options_read_preview,
         "the line is a whole number from 1",
         "kestrune --preview[=LINE] [--user=NAME] STYLE DELAY SENSITIVITY NOTES",
         "show each line (or line LINE) in STYLE, or in all " + std::to_string(style_count) +
             " styles in turn for 0; q, Escape or Ctrl-C stops it",
         true},
    };
    return rows;
}

// One option starting with "--" (not "--" itself).
bool options_parse_one(const char* arg, door_options& options, std::string& error)
{
    for (const options_row& row : options_rows()) {
        const char* value = options_value(arg, row.name);
        if (value == nullptr && std::strcmp(arg, row.name) != 0)
            continue;
        if (value != nullptr && row.takes == options_takes::nothing) {
            error = std::string(row.name) + " takes no value";
            return false;
        }
        if (value == nullptr && row.takes == options_takes::value) {
            error = std::string(row.name) + " needs a value: " + row.name + "=...";
            return false;
        }
        if (row.read(value, options))
            return true;
        error = door_shown(arg) + ": " + row.wrong;
        return false;
    }
    error = "unknown option " + door_shown(arg);
    return false;
}

// One entry of --help: what it names in a column of its own, then the words of what it does,
// wrapped under the column so that no line is wider than an 80-column console can show
// without wrapping. A name too wide for the column puts the words on the next line.
std::string options_help_entry(const char* name, const std::string& meaning)
{
    constexpr std::size_t column = 24;
    std::string entry = std::string("  ") + name;
    if (entry.size() + 2 > column)
        entry += '\n';
    std::size_t line_start = entry.rfind('\n') == std::string::npos ? 0 : entry.rfind('\n') + 1;
    entry.append(column - (entry.size() - line_start), ' ');
    std::size_t start = 0;
    while (start < meaning.size()) {
        std::size_t end = meaning.find(' ', start);
        if (end == std::string::npos)
            end = meaning.size();
        if (start > 0) {
            if (entry.size() - line_start + 1 + (end - start) > options_help_width) {
                entry += '\n';
                line_start = entry.size();
                entry.append(column, ' ');
            } else {
                entry += ' ';
            }
        }
        entry.append(meaning, start, end - start);
        start = end + 1;
    }
    return entry + '\n';
}

std::string options_help_make()
{
    struct parameter {
        const char* name;
        std::string help;
    };
    const parameter parameters[] = {
        {"STYLE", "1 to " + std::to_string(style_count) +
                      " for one of the styles, 0 for one drawn at random"},
        {"DELAY",
         "the speed in milliseconds: how long the pulse stays white; a sweep takes "
         "DELAY/5 per step"},
        {"SENSITIVITY", "a note shows on one run in this many (0 and 1: every run)"},
        {"NOTES", "the notes file, one note per line"},
    };
    std::string text =
        "Usage: kestrune [OPTIONS] STYLE DELAY SENSITIVITY NOTES\n"
        "Shows the caller on line one line of the NOTES file, animated, on one run in\n"
        "SENSITIVITY. Options stand before the parameters; \"--\" ends them.\n"
        "\n";
    for (const parameter& p : parameters)
        text += options_help_entry(p.name, p.help);
    text += "\nOptions:\n";
    for (const options_row& row : options_rows())
        if (!row.tool)
            text += options_help_entry(row.shown, row.help);
    text += "\nFor the sysop:\n";
    for (const options_row& row : options_rows())
        if (row.tool)
            text += options_help_entry(row.shown, row.help);
    return text;
}

// The sysop's tools take their own parameters and run without a caller.
bool options_check_together(int argc, const door_options& options, std::string& error)
{
    if (options.check && options.preview) {
        error = "--check and --preview do not go together";
        return false;
    }
    if (options.check && argc - options.first_parameter != 1) {
        error = "--check takes one notes file: kestrune --check NOTES";
        return false;
    }
    if (options.preview && !options.dropfile.empty()) {
        error = "--preview runs on the local console, not for a caller: leave out --dropfile";
        return false;
    }
    if (options.preview && argc - options.first_parameter != 4) {
        error = "--preview takes four parameters: kestrune --preview STYLE DELAY SENSITIVITY NOTES";
        return false;
    }
    return true;
}

// A run's parameters: STYLE DELAY SENSITIVITY NOTES.
constexpr int options_parameter_count = 4;

bool options_is_run(const door_options& options)
{
    return !options.check && !options.preview && !options.help && !options.version;
}

// A word in quotes: a quote in it becomes \", and the backslashes right before a quote, its own
// or the closing one, are doubled, so that "C:\\" reads as ending in one backslash and not as
// an escaped quote. Every other backslash stays single: Windows paths and \xNN read as written.
std::string options_quoted(const std::string& word)
{
    std::string quoted = "\"";
    std::size_t backslashes = 0;  // just before this character
    for (char c : word) {
        if (c == '"')
            quoted.append(backslashes + 1, '\\');
        backslashes = c == '\\' ? backslashes + 1 : 0;
        quoted += c;
    }
    return quoted.append(backslashes, '\\') + '"';
}

// The command line as the sysop's line shows it: a word that is empty or holds a blank or a
// quote is quoted, so that "0 50 3 notes.txt" handed over as one word is told from four.
std::string options_shown_command(int argc, char** argv)
{
    std::string shown;
    for (int i = 0; i < argc; ++i) {
        std::string word = door_shown(argv[i]);
        if (word.empty() || word.find_first_of(" \"") != std::string::npos)
            word = options_quoted(word);
        shown += (i > 0 ? " " : "") + word;
    }
    return shown;
}

}  // namespace

void options_log_parameter_count(int argc, char** argv, const door_options& options)
{
    int count = argc - options.first_parameter;
    if (!options_is_run(options) || count == options_parameter_count)
        return;
    door_log(std::to_string(count) + (count == 1 ? " parameter came, " : " parameters came, ") +
             std::to_string(options_parameter_count) +
             " are wanted (STYLE DELAY SENSITIVITY NOTES); the caller got the usage screen; the "
             "command line was " +
             options_shown_command(argc, argv));
}

const char* options_notes_path(int argc, char** argv, const door_options& options)
{
    if (!options_is_run(options) || argc - options.first_parameter != options_parameter_count)
        return nullptr;
    return argv[argc - 1];
}

bool options_parse(int argc, char** argv, door_options& options, std::string& error)
{
    options = door_options{};
    options.home = "./";
    options.charset = charset_choice::by_default;
    options.log = log_choice::by_default;
    options.idle_seconds = options_idle_default;
    int i = 1;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (argv[i][2] == '\0') {
            ++i;
            break;
        }
        if (!options_parse_one(argv[i], options, error))
            return false;
    }
    options.first_parameter = i;
    return options_check_together(argc, options, error);
}

void options_scan_log(int argc, char** argv, door_options& options)
{
    options.log = log_choice::by_default;
    options.home = "./";
    bool dropfile_named = false;
    // Only the host options, as options_parse reads them: a parameter spelled like an option
    // ("--log=x.log" after "--", or the notes path) must not create a file or name a drop file.
    for (int i = 1; i < argc && std::strncmp(argv[i], "--", 2) == 0 && argv[i][2] != '\0'; ++i) {
        const char* dropfile = options_value(argv[i], "--dropfile");
        if (dropfile != nullptr)
            options.dropfile = dropfile;
        dropfile_named = dropfile_named || dropfile != nullptr ||
                         std::strcmp(argv[i], "--dropfile") == 0;
        const char* log = options_value(argv[i], "--log");
        if (log != nullptr && *log != '\0')
            options_read_log(log, options);
        const char* home = options_value(argv[i], "--home");
        if (home != nullptr && *home != '\0')
            options_read_home(home, options);
    }
    if (options.log == log_choice::by_default)
        options.log = dropfile_named ? log_choice::system_log : log_choice::standard_error;
}

const char* options_help_text()
{
    static const std::string text = options_help_make();
    return text.c_str();
}

std::vector<std::string> options_names()
{
    std::vector<std::string> names;
    for (const options_row& row : options_rows())
        names.push_back(row.name);
    return names;
}

const char* options_version_text()
{
    return "kestrune 1.2\n";
}
