// Reads the host options that stand before the run's parameters. Values are given as
// --name=VALUE only, so a parameter can never be taken for an option's value; what the
// options mean is left to main.
#include "door/caller/options.h"

#include "door/caller/dropfile.h"

#include "door/base/log.h"

#include <cstdio>
#include <cstring>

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

// Each reader takes an option's value; false when the value is not one the option takes.
// An empty file, directory or name is a slip: "--home=" must not become "/".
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

bool options_read_preview_line(const char* value, door_options& options)
{
    options.preview = true;
    return options_parse_number(value, options_line_max, options.preview_line);
}

bool options_read_idle(const char* value, door_options& options)
{
    long seconds = 0;
    if (!options_parse_number(value, options_idle_max, seconds))
        return false;
    options.idle_seconds = static_cast<int>(seconds);
    return true;
}

struct options_valued {
    const char* name;                                        // "--name", given as --name=VALUE
    bool (*read)(const char* value, door_options& options);  // sets the option from VALUE
    const char* wrong;                                       // what the error says of a bad value
};

static_assert(options_idle_max == 86400, "the --idle error names the limit");
constexpr options_valued options_valued_all[] = {
    {"--dropfile", options_read_dropfile, "the value is empty"},
    {"--home", options_read_home, "the value is empty"},
    {"--user", options_read_user, "the value is empty"},
    {"--charset", options_read_charset, "the charset is cp437 or utf8"},
    {"--log", options_read_log, "the log is stderr, syslog or a file's path"},
    {"--notes-charset", options_read_notes_charset, "the notes charset is cp437 or utf8"},
    {"--preview", options_read_preview_line, "the line is a whole number from 1"},
    {"--idle", options_read_idle, "the idle limit is a whole number of seconds from 1 to 86400"},
};

// One option starting with "--" (not "--" itself).
bool options_parse_one(const char* arg, door_options& options, std::string& error)
{
    struct flag {
        const char* name;
        bool door_options::*field;
    };
    // --preview alone previews every line; --preview=LINE is read with the valued options.
    if (std::strcmp(arg, "--preview") == 0) {
        options.preview = true;
        return true;
    }
    static const flag flags[] = {
        {"--telnet", &door_options::telnet},
        {"--check", &door_options::check},
        {"--help", &door_options::help},
        {"--version", &door_options::version},
    };
    for (const flag& f : flags) {
        if (std::strcmp(arg, f.name) == 0) {
            options.*f.field = true;
            return true;
        }
        if (options_value(arg, f.name) != nullptr) {
            error = std::string(f.name) + " takes no value";
            return false;
        }
    }
    for (const options_valued& v : options_valued_all) {
        if (const char* value = options_value(arg, v.name); value != nullptr) {
            if (v.read(value, options))
                return true;
            error = door_shown(arg) + ": " + v.wrong;
            return false;
        }
        if (std::strcmp(arg, v.name) == 0) {
            error = std::string(v.name) + " needs a value: " + v.name + "=...";
            return false;
        }
    }
    error = "unknown option " + door_shown(arg);
    return false;
}

// An option's line of --help: its name in a column of 22, then the words of what it does,
// wrapped under that column. The --dropfile line has always run to column 81; the width keeps
// the text as sysops and their scripts know it.
std::string options_help_entry(const char* option, const std::string& meaning)
{
    constexpr std::size_t column = 22;
    constexpr std::size_t width = 81;
    std::string entry = "  ";
    entry += option;
    std::size_t line_start = 0;
    std::size_t start = 0;
    while (start < meaning.size()) {
        std::size_t end = meaning.find(' ', start);
        if (end == std::string::npos)
            end = meaning.size();
        bool first = start == 0;
        if (!first && entry.size() - line_start + (end - start) + 1 > width) {
            entry += '\n';
            line_start = entry.size();
            entry.append(column, ' ');
        } else {
            entry.append(first && entry.size() < column ? column - entry.size() : 1, ' ');
        }
        entry.append(meaning, start, end - start);
        start = end + 1;
    }
    return entry + '\n';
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

}  // namespace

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
    bool dropfile_named = false;
    for (int i = 1; i < argc; ++i) {
        const char* dropfile = options_value(argv[i], "--dropfile");
        if (dropfile != nullptr)
            options.dropfile = dropfile;
        dropfile_named = dropfile_named || dropfile != nullptr ||
                         std::strcmp(argv[i], "--dropfile") == 0;
        const char* log = options_value(argv[i], "--log");
        if (log != nullptr && *log != '\0')
            options_read_log(log, options);
    }
    if (options.log == log_choice::by_default)
        options.log = dropfile_named ? log_choice::system_log : log_choice::standard_error;
}

const char* options_help_text()
{
    static const std::string text =
        "Usage: kestrune [OPTIONS] STYLE DELAY SENSITIVITY NOTES\n"
        "Shows the caller on line one line of the NOTES file, animated, on one run in\n"
        "SENSITIVITY. Options stand before the parameters; \"--\" ends them.\n"
        "\n" +
        options_help_entry("--dropfile=FILE", "the caller's data from a " +
                                                  dropfile_names(", ", " or ") +
                                                  " file; without it the door runs locally") +
        "  --home=DIR          where KESTRUNE.BAD is looked for (default: the current\n"
        "                      directory)\n"
        "  --user=NAME         the caller's name in local mode (default: the login name)\n"
        "  --charset=cp437|utf8  send code page 437 as it is or as UTF-8 (default: cp437\n"
        "                      with a drop file, else the locale's)\n"
        "  --log=stderr|syslog|FILE  where messages for the sysop go, FILE to append them\n"
        "                      to (default: syslog with --dropfile, else standard error)\n"
        "  --idle=SECONDS      how long the Enter prompt waits, and output may stay unsent\n"
        "                      to a caller who reads nothing (default: 300)\n"
        "  --telnet            the connection is raw telnet: escape 0xFF, skip commands\n"
        "  --notes-charset=cp437|utf8  how the notes file and KESTRUNE.BAD are written\n"
        "                      (default: cp437)\n"
        "  --help, --version   print this or the version and exit\n"
        "\n"
        "For the sysop:\n"
        "  kestrune [--notes-charset=...] --check NOTES\n"
        "                      report what in NOTES the door cuts, skips or shows otherwise\n"
        "                      than written\n"
        "  kestrune --preview[=LINE] [--user=NAME] STYLE DELAY SENSITIVITY NOTES\n"
        "                      show each line (or line LINE) in STYLE, or in all nine for 0\n";
    return text.c_str();
}

const char* options_version_text()
{
    return "kestrune 1.2\n";
}
