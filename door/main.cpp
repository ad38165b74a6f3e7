// The launcher: reads the command line, learns the caller (drop file or local console),
// chooses the channel and the screen's capabilities once, runs the plug-in and hands the
// terminal back. Only this file decides the exit status.
#include "door/base/cp437.h"
#include "door/base/files.h"
#include "door/base/identity.h"
#include "door/base/log.h"
#include "door/base/standard.h"
#include "door/caller/caller.h"
#include "door/caller/dropfile.h"
#include "door/caller/options.h"
#include "door/channel/channel.h"
#include "door/host.h"
#include "door/screen/screen.h"
#include "door/tools/check.h"
#include "door/tools/preview.h"
#include "run/run.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr int door_exit_bad_option = 2;
constexpr int door_exit_no_caller = 1;
constexpr int door_exit_findings = 1;    // --check found something to report
constexpr int door_exit_unreadable = 2;  // --check cannot read the notes file

// Stops the channel however main is left, so the terminal is never left raw.
struct door_channel_guard {
    door_channel_guard() = default;
    door_channel_guard(const door_channel_guard&) = delete;
    door_channel_guard& operator=(const door_channel_guard&) = delete;
    ~door_channel_guard() { channel_stop(); }
};

// The caller's line as the door learns it with the caller: what main needs beyond the record.
struct door_line {
    bool local;        // no drop file: the sysop at the console
    bool positioning;  // the caller's terminal can position the cursor
    bool utf8;         // send code page 437 glyphs as UTF-8
    int fd;            // the drop file's socket, or -1 for standard input and output
};

// The sysop at the console. Without a terminal that positions the cursor, the screen is
// plain text as well: escape codes in a log file or a pipe would only be noise. A name typed
// in a UTF-8 locale is turned into code page 437, which is what the screen draws.
void door_local_caller(const door_options& options, bool locale_utf8, caller_info& caller,
                       door_line& line)
{
    caller = caller_info{};
    std::string name = options.user.empty() ? identity_login_name() : options.user;
    if (locale_utf8)
        name = cp437_text_from_utf8(name.c_str());
    caller_copy_field(caller.name, sizeof caller.name, name.c_str());
    caller_set_first_name(caller);
    line.positioning = standard_output_positions();
    caller.emu = line.positioning ? emulation::ansi : emulation::ascii;
}

// The handle a DOOR32.SYS names is used only when it is a connected stream socket: a stale
// number may name the BBS's log file, a pipe or a listening socket, and the screen must not
// go there. Otherwise stdin/stdout, which is what BBSes that write a placeholder need.
int door_channel_fd(const caller_info& caller)
{
    if (caller.channel_note[0] != '\0')
        door_log(caller.channel_note);
    if (caller.channel_fd <= standard_error_fd)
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

// The caller from the drop file, or the sysop at the console; false with error set when the
// drop file cannot be read.
bool door_learn_caller(const door_options& options, caller_info& caller, door_line& line,
                       std::string& error)
{
    bool locale_utf8 = identity_console_utf8();
    line.local = options.dropfile.empty();
    if (line.local) {
        door_local_caller(options, locale_utf8, caller, line);
    } else {
        if (!dropfile_read(options.dropfile.c_str(), caller, error))
            return false;
        door_log_node(caller.node);
        line.positioning = screen_positions(caller.emu);
    }
    line.utf8 = options.charset == charset_choice::utf8 ||
                (options.charset == charset_choice::by_default && line.local && locale_utf8);
    line.fd = line.local ? -1 : door_channel_fd(caller);
    return true;
}

// The preview reads Ctrl-C as one of its own keys, which end it cleanly; Ctrl-Z and
// Ctrl-\ act there as at the console.
channel_options door_channel(const door_options& options, const door_line& line)
{
    return channel_options{line.fd >= 0 ? line.fd : standard_input_fd,
                           line.fd >= 0 ? line.fd : standard_output_fd, options.telnet,
                           options.idle_seconds, line.local, options.preview};
}

// The writer and the data block the plug-in reads, each filled once.
void door_start_host(const door_options& options, caller_info& caller, const door_line& line)
{
    screen_start(screen_options{caller.emu, line.utf8,
                                line.local && caller.emu == emulation::ansi, options.notes_utf8});
    if (options.notes_utf8)
        caller_blank_glyph_carriers(caller);
    caller_fill_host_data(caller, options.home.c_str(), line.positioning);
}

// The run itself, then its last screen; the exit status.
int door_run(int argc, char** argv, const door_options& options)
{
    std::vector<char*> arguments = door_plugin_arguments(argc, argv, options.first_parameter);
    options_log_parameter_count(argc, argv, options);
    try {
        try {
            if (options.preview)
                preview_show();
            else
                run_plugin(static_cast<int>(arguments.size() - 1), arguments.data());
        } catch (const door_run_end&) {
            // Every end of the run lands here, a lost connection included; main tells them
            // apart only by the signal, if one came.
        }
        door_send_last_screen();
        // The terminal is handed back first: at the console the look's line then starts a
        // row of its own, and the shell's prompt after it too.
        channel_stop();
        door_look_at_notes(options_notes_path(argc, argv, options));
    } catch (const std::exception& fault) {
        door_log(std::string("the run failed: ") + fault.what());
        return door_exit_no_caller;
    }
    return 0;
}

// The log is chosen before anything is checked: standard error may be the caller's screen.
void door_start_log(int argc, char** argv, door_options& options)
{
    options_scan_log(argc, argv, options);
    door_log_start(options.log == log_choice::system_log,
                   options.log == log_choice::file ? options.log_file.c_str() : nullptr,
                   options.dropfile.c_str(), options.home.c_str());
}

// --help and --version: the text to standard output, and success.
int door_print(const char* text)
{
    std::fputs(text, stdout);
    return 0;
}

// A fault that ends the door before the run: one line for the sysop, and the status.
int door_fail(const std::string& error, int status)
{
    door_log(error);
    return status;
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
    standard_ignore_write_signals();
    standard_fill_descriptors();
    door_options options;
    std::string error;
    door_start_log(argc, argv, options);
    if (!options_parse(argc, argv, options, error))
        return door_fail(error, door_exit_bad_option);
    // Before --check: the checker reads the notes through the host as a run does.
    door_start(door_settings{options.notes_utf8});
    if (options.help || options.version)
        return door_print(options.help ? options_help_text() : options_version_text());
    if (options.check)
        return door_check(argv[options.first_parameter], options.notes_utf8);
    // The notes are read before the terminal is touched, so a bad one is an error line.
    if (options.preview &&
        !preview_load(argv + options.first_parameter, options.preview_line, error))
        return door_fail(error, door_exit_bad_option);
    caller_info caller{};
    door_line line{};
    if (!door_learn_caller(options, caller, line, error))
        return door_fail(error, door_exit_no_caller);
    if (!channel_start(door_channel(options, line), error))
        return door_fail("cannot start: " + error, door_exit_no_caller);
    door_channel_guard guard;
    door_start_host(options, caller, line);
    door_exit(door_run(argc, argv, options));
}
