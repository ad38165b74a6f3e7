// Reads the host options that stand before the run's parameters. Values are given as
// --name=VALUE only, so a parameter can never be taken for an option's value; what the
// options mean is left to main.
#include "door/options.h"

#include "door/log.h"

#include <cstdio>
#include <cstring>

namespace {

// The value after '=' when arg is "--name=...", nullptr when arg is another option.
const char* options_value(const char* arg, const char* name)
{
    std::size_t length = std::strlen(name);
    // The '=' test keeps "--homes=/x" from matching "--home". Reading arg[length] stays inside the
    // string, because strncmp has just matched that many characters.
    if (std::strncmp(arg, name, length) != 0 || arg[length] != '=')
        return nullptr;
    // This points into arg and copies nothing. For "--home=/x" the length is 6 and the result
    // starts at index 7, "/x"; for "--home=" it is an empty string, not nullptr.
    return arg + length + 1;
}

// Only a is folded to lower case, so b must be passed in lower case already: "UTF8" equals "utf8",
// but never the other way round.
bool options_equal_ignoring_case(const char* a, const char* b)
{
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char ca = (*a >= 'A' && *a <= 'Z') ? static_cast<char>(*a - 'A' + 'a') : *a;
        if (ca != *b)
            return false;
    }
    // The loop stops at the shorter string, so both must have ended here: "utf" against "utf8"
    // compares '\0' with '8' and fails.
    return *a == *b;
}

// Digits only: a sign, blanks or a unit would hide a typing slip.
bool options_parse_seconds(const char* text, int& seconds)
{
    if (*text == '\0')
        return false;
    long value = 0;
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9')
            return false;
        value = value * 10 + (*text - '0');
        // Checking after each digit stops a long number before it can overflow. With a limit of
        // 500, "9999" would be refused at its third digit, when value is 999.
        if (value > options_idle_max)
            return false;
    }
    if (value < 1)
        return false;
    // seconds is written only on success, so a refused value leaves the caller's number as it was.
    // Leading zeros pass: "060" gives 60.
    seconds = static_cast<int>(value);
    return true;
}

// One option with a value. Returns false with error set when the value is bad; sets known
// when arg is one of these options at all.
bool options_parse_valued(const char* arg, door_options& options, std::string& error, bool& known)
{
    known = true;
    const char* value = nullptr;
    if ((value = options_value(arg, "--dropfile")) != nullptr) {
        options.dropfile = value;
    } else if ((value = options_value(arg, "--home")) != nullptr) {
        options.home = value;
        // back() is undefined on an empty string, hence the first test. "/srv" becomes "/srv/",
        // while "/srv/" stays as it is.
        if (!options.home.empty() && options.home.back() != '/')
            options.home += '/';
    } else if ((value = options_value(arg, "--user")) != nullptr) {
        options.user = value;
    } else if ((value = options_value(arg, "--charset")) != nullptr) {
        if (options_equal_ignoring_case(value, "cp437")) {
            options.charset = charset_choice::cp437;
        } else if (options_equal_ignoring_case(value, "utf8")) {
            options.charset = charset_choice::utf8;
        } else {
            error = door_shown(arg) + ": the charset is cp437 or utf8";
            return false;
        }
        // Returning here skips the empty-value check at the end, which serves the free-text
        // options; "--charset=" has already failed both comparisons.
        return true;
    } else if ((value = options_value(arg, "--log")) != nullptr) {
        if (options_equal_ignoring_case(value, "stderr")) {
            options.log = log_choice::standard_error;
        } else if (options_equal_ignoring_case(value, "syslog")) {
            options.log = log_choice::system_log;
        } else {
            error = door_shown(arg) + ": the log is stderr or syslog";
            return false;
        }
        return true;
    } else if ((value = options_value(arg, "--idle")) != nullptr) {
        if (!options_parse_seconds(value, options.idle_seconds)) {
            error = door_shown(arg) + ": the idle limit is a whole number of seconds from 1 to " +
                    std::to_string(options_idle_max);
            return false;
        }
        return true;
    } else {
        // Not an error yet: the caller still has to tell a valued option written without '=' from
        // an unknown one.
        known = false;
        return true;
    }
    // An empty file, directory or name is a slip: "--home=" must not become "/".
    if (*value == '\0') {
        error = door_shown(arg) + ": the value is empty";
        return false;
    }
    return true;
}

// One option starting with "--" (not "--" itself).
bool options_parse_one(const char* arg, door_options& options, std::string& error)
{
    struct flag {
        const char* name;
        // A pointer to member lets one loop set whichever bool the table row names.
        bool door_options::*field;
    };
    static const flag flags[] = {
        {"--telnet", &door_options::telnet},
        {"--help", &door_options::help},
        {"--version", &door_options::version},
    };
    for (const flag& f : flags) {
        if (std::strcmp(arg, f.name) == 0) {
            options.*f.field = true;
            return true;
        }
        // Catches "--help=yes" here, so the message says what is wrong instead of calling the
        // option unknown.
        if (options_value(arg, f.name) != nullptr) {
            error = std::string(f.name) + " takes no value";
            return false;
        }
    }
    bool known = false;
    if (!options_parse_valued(arg, options, error, known))
        return false;
    if (known)
        return true;
    // These names must match those tested in options_parse_valued. One left out here would be
    // reported as unknown when its value is missing.
    static const char* const valued[] = {"--dropfile", "--home", "--user", "--charset",
                                          "--log",      "--idle"};
    for (const char* name : valued) {
        if (std::strcmp(arg, name) == 0) {
            error = std::string(name) + " needs a value: " + name + "=...";
            return false;
        }
    }
    error = "unknown option " + door_shown(arg);
    return false;
}

}  // namespace

// Options are applied in order, so a repeated one overrides the earlier value. On failure, options
// may be partly filled and first_parameter is still 0.
bool options_parse(int argc, char** argv, door_options& options, std::string& error)
{
    // Clears whatever an earlier call left, before the defaults that are not zero or empty go in.
    options = door_options{};
    // Already ends in '/', since only the --home branch adds one.
    options.home = "./";
    options.charset = charset_choice::by_default;
    options.log = log_choice::by_default;
    options.idle_seconds = options_idle_default;
    int i = 1;
    // Stops at the first argument without two dashes, so "-5" counts as a parameter.
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (argv[i][2] == '\0') {
            // Steps over the "--" itself. With "--idle=60", "--", "--x" at indexes 1 to 3,
            // first_parameter becomes 3 and "--x" is a parameter.
            ++i;
            break;
        }
        if (!options_parse_one(argv[i], options, error))
            return false;
    }
    // Equals argc when only options were given, so compare it with argc before indexing argv.
    options.first_parameter = i;
    return true;
}

const char* options_help_text()
{
    // The idle default is typed into this text, so a change to options_idle_default must be
    // repeated here.
    return "Usage: kestrune [OPTIONS] STYLE DELAY SENSITIVITY NOTES\n"
           "Shows the caller on line one line of the NOTES file, animated, on one run in\n"
           "SENSITIVITY. Options stand before the parameters; \"--\" ends them.\n"
           "\n"
           "  --dropfile=FILE     the caller's data from a DOOR32.SYS, DOOR.SYS, DORINFO#.DEF\n"
           "                      or CHAIN.TXT file; without it the door runs locally\n"
           "  --home=DIR          where KESTRUNE.BAD is looked for (default: the current\n"
           "                      directory)\n"
           "  --user=NAME         the caller's name in local mode (default: the login name)\n"
           "  --charset=cp437|utf8  send code page 437 as it is or as UTF-8 (default: cp437\n"
           "                      with a drop file, else the locale's)\n"
           "  --log=stderr|syslog where messages for the sysop go (default: syslog with\n"
           "                      --dropfile, else standard error)\n"
           "  --idle=SECONDS      how long the Enter prompt waits (default: 300)\n"
           "  --telnet            the connection is raw telnet: escape 0xFF, skip commands\n"
           "  --help, --version   print this or the version and exit\n";
}

const char* options_version_text()
{
    return "kestrune 1.2\n";
}
