// The signals of a run: SIGHUP, SIGTERM, SIGINT and SIGQUIT end it, SIGTSTP hands the terminal
// back and stops the door, SIGCONT cancels a stop not yet made and takes raw mode again,
// SIGPIPE is ignored. The handlers only record and wake the waits through a self-pipe; the
// waits act on it through channel_woken, work without a wait through channel_go_on.
//
// SIGTSTP has no handler: it is held blocked, so a stop waits pending while the door hands the
// terminal back, and a SIGCONT that comes meanwhile takes it away in the kernel, atomically. A
// handler's record cannot do that: the door would have to make the stop again, and making a
// stop signal drops a SIGCONT not yet delivered, so one that fell just before it was lost and
// the door stayed stopped. How a wait learns of a stop held so is the wake's (wake_*.cpp).
#include "door/channel/state.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <termios.h>
#include <unistd.h>

volatile std::sig_atomic_t channel_caught = 0;

namespace {

constexpr int channel_signals[channel_signal_count] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

volatile std::sig_atomic_t channel_wake_write = -1;  // write end of the self-pipe
volatile std::sig_atomic_t channel_continued = 0;    // SIGCONT came: take raw mode again

sigset_t channel_stop_set()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTSTP);
    return set;
}

extern "C" void channel_on_signal(int signal_number)
{
    int saved_errno = errno;
    if (signal_number == SIGCONT) {
        channel_continued = 1;
    } else {
        channel_caught = signal_number;
    }
    if (channel_wake_write >= 0) {
        char byte = 1;
        if (write(channel_wake_write, &byte, 1) < 0) {
            // A full pipe already wakes every poll.
        }
    }
    errno = saved_errno;
}

// Raw mode again from the modes to restore: a SIGCONT may come with no stop of the door's
// before it (sent by anyone, or after a stop the kernel dropped), and the terminal's modes
// then are the door's own raw ones, never the ones to hand back.
void channel_take_raw_again()
{
    channel_continued = 0;
    if (channel_caught != 0)
        return;  // the run ends: the terminal stays as it was found
    for (int i = 0; i < channel_link.tty_count; ++i) {
        termios raw = channel_raw_of(channel_link.tty_saved[i]);
        tcsetattr(channel_link.tty_fds[i], TCSANOW, &raw);
    }
    // Time stopped is not time the caller kept the line stuck.
    channel_link.progress_ms = -1;
}

// A stop that SIGTSTP left pending happens here: the terminal goes back to the modes it had,
// and unblocked, the signal's default action stops the door, unless a SIGCONT has taken it
// away by then. Once continued, the modes to hand back are taken afresh, since the shell may
// have changed them meanwhile; only here, after a stop of the door's own, are they the
// sysop's. An orphaned process group (a session leader, as under a BBS) is not stopped: the
// kernel drops the signal, and the modes read back are the ones just set.
void channel_take_stop()
{
    channel_set_modes(channel_link.tty_saved);
    sigset_t stop = channel_stop_set();
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    for (int i = 0; i < channel_link.tty_count; ++i) {
        termios now{};
        if (tcgetattr(channel_link.tty_fds[i], &now) == 0)
            channel_link.tty_saved[i] = now;
    }
    channel_take_raw_again();
}

// Installs action for signal_number unless whoever started us ignores it (nohup, a background
// job): that is kept so. installed and saved say what channel_restore puts back.
void channel_catch(int signal_number, const struct sigaction& action, bool& installed,
                   struct sigaction& saved)
{
    struct sigaction old {};
    sigaction(signal_number, nullptr, &old);
    if (old.sa_handler == SIG_IGN)
        return;
    saved = old;
    installed = sigaction(signal_number, &action, nullptr) == 0;
}

void channel_restore(int signal_number, bool& installed, const struct sigaction& saved)
{
    if (installed)
        sigaction(signal_number, &saved, nullptr);
    installed = false;
}

}  // namespace

// A SIGTSTP waits, blocked, for the door: no SIGCONT has come since it.
bool channel_stop_pending()
{
    sigset_t pending;
    return channel_link.stop_blocked && sigpending(&pending) == 0 &&
           sigismember(&pending, SIGTSTP) == 1;
}

void channel_catch_signals()
{
    channel_caught = 0;
    channel_continued = 0;
    channel_wake_write = channel_link.wake[1];
    struct sigaction action {};
    action.sa_handler = channel_on_signal;
    sigemptyset(&action.sa_mask);
    for (int s : channel_signals)
        sigaddset(&action.sa_mask, s);
    action.sa_flags = 0;  // no SA_RESTART: a blocked write or tcdrain returns with EINTR
    for (int i = 0; i < channel_signal_count; ++i)
        channel_catch(channel_signals[i], action, channel_link.action_saved[i],
                      channel_link.actions_saved[i]);
    // A continue only records too.
    action.sa_flags = SA_RESTART;
    channel_catch(SIGCONT, action, channel_link.cont_saved, channel_link.cont_action_saved);
    // A stop is held, where whoever started us neither ignores nor blocks it; the waits see
    // it as the wake tells.
    struct sigaction stop_action {};
    sigaction(SIGTSTP, nullptr, &stop_action);
    sigset_t stop = channel_stop_set();
    sigset_t before;
    channel_link.stop_blocked = stop_action.sa_handler != SIG_IGN &&
                                sigprocmask(SIG_BLOCK, &stop, &before) == 0 &&
                                sigismember(&before, SIGTSTP) == 0;
    if (channel_link.stop_blocked)
        channel_watch_stop(true);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &channel_link.pipe_saved);
}

void channel_restore_signals()
{
    for (int i = 0; i < channel_signal_count; ++i)
        channel_restore(channel_signals[i], channel_link.action_saved[i],
                        channel_link.actions_saved[i]);
    channel_restore(SIGCONT, channel_link.cont_saved, channel_link.cont_action_saved);
    // As found: the door itself ignores SIGPIPE from its start (standard.h), so what comes back
    // is that, and a line logged after the run cannot end it either.
    sigaction(SIGPIPE, &channel_link.pipe_saved, nullptr);
    channel_wake_write = -1;
    if (channel_link.stop_blocked) {
        // The terminal is back as found: a stop still pending is made now.
        sigset_t stop = channel_stop_set();
        channel_watch_stop(false);
        channel_link.stop_blocked = false;
        sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    }
}

bool channel_woken()
{
    char bytes[64];
    while (read(channel_link.wake_pipe, bytes, sizeof bytes) > 0) {
    }
    if (channel_stop_pending())
        channel_take_stop();
    if (channel_continued != 0)
        channel_take_raw_again();
    return channel_caught != 0;
}

bool channel_go_on()
{
    if (channel_link.started && (channel_continued != 0 || channel_stop_pending()))
        return !channel_woken();
    return channel_caught == 0;
}

int channel_signal()
{
    return channel_caught;
}
