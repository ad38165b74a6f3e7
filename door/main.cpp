// The launcher: reads the command line, learns the caller (drop file or local console),
// chooses the channel and the screen's capabilities once, runs the plug-in and hands the
// terminal back. Only this file decides the exit status.
#include "door/base/cp437.h"
#include "door/base/files.h"
#include "door/base/log.h"
#include "door/caller/caller.h"
#include "door/caller/dropfile.h"
#include "door/caller/options.h"
#include "door/channel/channel.h"
#include "door/host.h"
#include "door/screen/screen.h"
#include "door/tools/check.h"
#include "door/tools/preview.h"
#include "run/run.h"

#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <langinfo.h>
#include <pwd.h>
#include <unistd.h>

namespace {

constexpr int door_exit_bad_option = 2;
constexpr int door_exit_no_caller = 1;
constexpr int door_exit_findings = 1;    // --check found something to report
constexpr int door_exit_unreadable = 2;  // --check cannot read the notes file

// A standard descriptor closed at start would be taken by the first file the door opens: its
// signal pipe became the screen, and the run waited out its idle limit writing to it. /dev/null
// holds each closed place; the lower ones are open by then, so open() lands on it.
void door_fill_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null = open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) {
            dup2(null, fd);
            close(null);
        }
    }
}

// Stops the channel however main is left, so the terminal is never left raw.
struct door_channel_guard {
    door_channel_guard() = default;
    door_channel_guard(const door_channel_guard&) = delete;
    door_channel_guard& operator=(const door_channel_guard&) = delete;
    ~door_channel_guard() { channel_stop(); }
};

// The locale is read for its charset only; LC_CTYPE goes back to "C" so the plug-in's
// character tests see plain ASCII whatever the sysop's locale.
bool door_locale_is_utf8()
{
    bool utf8 = false;
    if (std::setlocale(LC_CTYPE, "") != nullptr)
        utf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    std::setlocale(LC_CTYPE, "C");
    return utf8;
}

bool door_terminal_positions()
{
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) && !(term != nullptr && std::strcmp(term, "dumb") == 0);
}

const char* door_login_name()
{
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_name != nullptr)
        return entry->pw_name;
    const char* login = getlogin();
    return login != nullptr ? login : "";
}

// The sysop at the console. Without a terminal that positions the cursor, the screen is
// plain text as well: escape codes in a log file or a pipe would only be noise. A name typed
// in a UTF-8 locale is turned into code page 437, which is what the screen draws.
void door_local_caller(const door_options& options, bool locale_utf8, caller_info& caller,
                       bool& positioning)
{
    caller = caller_info{};
    caller.channel_fd = -1;
    std::string name = options.user.empty() ? door_login_name() : options.user;
    if (locale_utf8)
        name = cp437_text_from_utf8(name.c_str());
    caller_copy_field(caller.name, sizeof caller.name, name.c_str());
    caller_set_first_name(caller);
    positioning = door_terminal_positions();
    caller.emu = positioning ? emulation::ansi : emulation::ascii;
}

// The handle a DOOR32.SYS names is used only when it is a connected stream socket: a stale
// number may name the BBS's log file, a pipe or a listening socket, and the screen must not
// go there. Otherwise stdin/stdout, which is what BBSes that write a placeholder need.
int door_channel_fd(const caller_info& caller)
{
    if (caller.channel_fd <= STDERR_FILENO)
        return -1;
    std::string what;
    if (!files_is_caller_socket(caller.channel_fd, what)) {
        door_log("the drop file's handle " + std::to_string(caller.channel_fd) + " is " + what +
                 "; using standard input and output");
        return -1;
    }
    return caller.channel_fd;
}

// argv[0] and the parameters, with the host options left out.
std::vector<char*> door_plugin_arguments(int argc, char** argv, int first_parameter)
{
    std::vector<char*> arguments;
    arguments.push_back(argv[0]);
    for (int i = first_parameter; i < argc; ++i)
        arguments.push_back(argv[i]);
    arguments.push_back(nullptr);
    return arguments;
}

void door_run(int argc, char** argv, const door_options& options)
{
    std::vector<char*> arguments = door_plugin_arguments(argc, argv, options.first_parameter);
    try {
        if (options.preview)
            preview_show();
        else
            run_plugin(static_cast<int>(arguments.size() - 1), arguments.data());
    } catch (const door_run_end&) {
        // Every end of the run lands here, a lost connection included; main tells them apart
        // only by the signal, if one came.
    }
}

// A run cut short by a signal ends by that signal once the terminal is back, so whoever
// started the door (a shell, a BBS) sees what happened.
[[noreturn]] void door_exit(int status)
{
    channel_stop();
    int signal_number = channel_signal();
    if (signal_number != 0) {
        std::signal(signal_number, SIG_DFL);
        std::raise(signal_number);
    }
    std::exit(status);
}

// The notes checker's report goes to standard output, for the sysop to read or keep. Its
// memory is flat in the file's size but grows with the findings it keeps for sorting; a file
// with more of them than memory holds is refused like an unreadable one, never an abort.
int door_check(const char* path, bool notes_utf8)
{
    long long findings = 0;
    std::string error;
    try {
        if (check_notes(path, notes_utf8, stdout, findings, error))
            return findings > 0 ? door_exit_findings : 0;
    } catch (const std::bad_alloc&) {
        error = door_shown(path) + ": too many findings to hold in memory";
    }
    door_log(error);
    return door_exit_unreadable;
}

}  // namespace

int main(int argc, char** argv)
{
    door_fill_standard_descriptors();
    door_options options;
    std::string error;
    // The log is chosen before anything is checked: standard error may be the caller's screen.
    options_scan_log(argc, argv, options);
    door_log_start(options.log == log_choice::system_log,
                   options.log == log_choice::file ? options.log_file.c_str() : nullptr,
                   options.dropfile.c_str());
    if (!options_parse(argc, argv, options, error)) {
        door_log(error);
        return door_exit_bad_option;
    }
    if (options.help || options.version) {
        std::fputs(options.help ? options_help_text() : options_version_text(), stdout);
        return 0;
    }
    door_notes_utf8 = options.notes_utf8;
    if (options.check)
        return door_check(argv[options.first_parameter], options.notes_utf8);
    // The notes are read before the terminal is touched, so a bad one is an error line.
    if (options.preview &&
        !preview_load(argv + options.first_parameter, options.preview_line, error)) {
        door_log(error);
        return door_exit_bad_option;
    }
    bool locale_utf8 = door_locale_is_utf8();
    caller_info caller{};
    bool positioning = false;
    bool local = options.dropfile.empty();
    if (local) {
        door_local_caller(options, locale_utf8, caller, positioning);
    } else {
        if (!dropfile_read(options.dropfile.c_str(), caller, error)) {
            door_log(error);
            return door_exit_no_caller;
        }
        door_log_node(caller.node);
        positioning = caller.emu != emulation::ascii;
    }
    bool utf8 = options.charset == charset_choice::utf8 ||
                (options.charset == charset_choice::by_default && local && locale_utf8);
    int fd = local ? -1 : door_channel_fd(caller);
    // The preview reads Ctrl-C as one of its own keys, which end it cleanly; Ctrl-Z and
    // Ctrl-\ act there as at the console.
    channel_options channel{fd >= 0 ? fd : STDIN_FILENO, fd >= 0 ? fd : STDOUT_FILENO,
                            options.telnet, options.idle_seconds, local, options.preview};

    if (!channel_start(channel, error)) {
        door_log("cannot start: " + error);
        return door_exit_no_caller;
    }
    door_channel_guard guard;
    screen_start(screen_options{caller.emu, utf8, local && caller.emu == emulation::ansi,
                                options.notes_utf8});
    if (options.notes_utf8)
        caller_blank_glyph_carriers(caller);
    caller_fill_host_data(caller, options.home.c_str(), positioning);
    try {
        door_run(argc, argv, options);
        door_send_last_screen();
    } catch (const std::exception& fault) {
        door_log(std::string("the run failed: ") + fault.what());
        door_exit(door_exit_no_caller);
    }
    door_exit(0);
}
