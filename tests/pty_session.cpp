// Starts the door on a pseudo-terminal it takes as its controlling terminal, as a BBS's
// forkpty() does, and pumps its output into libvterm with bounded polls.
#include "tests/pty_session.h"
#include "tests/door_binary.h"

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <fstream>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

int ms_left(clock_type::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// In a job, the session leader: forks the door into a foreground group of its own, says its
// pid, and exits with its status. Returns in the door only.
void pty_lead_job(int slave, int pid_write)
{
    pid_t door = fork();
    if (door == 0) {
        setpgid(0, 0);
        signal(SIGTTOU, SIG_IGN);
        tcsetpgrp(slave, getpid());
        signal(SIGTTOU, SIG_DFL);
        return;
    }
    setpgid(door, door);
    if (write(pid_write, &door, sizeof door) != static_cast<ssize_t>(sizeof door))
        _exit(126);
    close_range(3, ~0U, 0);  // a stray copy of the master would keep the terminal from hanging up
    int status = 0;
    while (waitpid(door, &status, 0) < 0 && errno == EINTR) {
    }
    _exit(WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status));
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void pty_exec(const pty_session& session, int error_write, int pid_write,
                           const pty_launch& launch, char* const* argv, char* const* envp)
{
    setsid();
    ioctl(session.slave, TIOCSCTTY, 0);
    if (launch.as_job)
        pty_lead_job(session.slave, pid_write);
    dup2(session.slave, 0);
    dup2(session.slave, 1);
    dup2(launch.errors_on_pty ? session.slave : error_write, 2);
    if (launch.pass_fd >= 0) {
        if (launch.pass_fd == launch.pass_as)
            fcntl(launch.pass_as, F_SETFD, 0);
        else
            dup2(launch.pass_fd, launch.pass_as);
    }
    // Nothing else of the test's may reach the door: a stray copy of the master would keep
    // the terminal from hanging up.
    if (launch.pass_as >= 3) {
        close_range(3, static_cast<unsigned>(launch.pass_as) - 1, 0);
        close_range(static_cast<unsigned>(launch.pass_as) + 1, ~0U, 0);
    } else {
        close_range(3, ~0U, 0);
    }
    if (!launch.root.empty() && (chroot(launch.root.c_str()) != 0 || chdir("/") != 0))
        _exit(126);
    if (!launch.cwd.empty() && chdir(launch.cwd.c_str()) != 0)
        _exit(126);
    if (launch.file_size_limit >= 0) {  // as `ulimit -f` or systemd's LimitFSIZE= sets it
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(launch.file_size_limit);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(126);
    }
    execve(argv[0], argv, envp);
    _exit(127);
}

// Reads what is there within timeout_ms into the screen and the error text; each_byte as for
// pty_session_wait_exit.
void pty_pump(pty_session& session, int timeout_ms, const std::function<void()>& each_byte = {})
{
    pollfd fds[2] = {{session.master, POLLIN, 0}, {session.error_pipe, POLLIN, 0}};
    if (poll(fds, 2, timeout_ms) <= 0)
        return;
    char buffer[4096];
    if (fds[0].revents & POLLIN) {
        ssize_t n = read(session.master, buffer, sizeof buffer);
        if (n > 0) {
            std::string bytes(buffer, static_cast<std::size_t>(n));
            session.output += bytes;
            if (!each_byte) {
                vterm_screen_feed(session.screen, bytes);
            } else {
                for (char c : bytes) {
                    vterm_screen_feed(session.screen, std::string(1, c));
                    each_byte();
                }
            }
        }
    }
    if (fds[1].revents & (POLLIN | POLLHUP)) {
        ssize_t n = read(session.error_pipe, buffer, sizeof buffer);
        if (n > 0) {
            session.errors.append(buffer, static_cast<std::size_t>(n));
        } else {
            close(session.error_pipe);
            session.error_pipe = -1;
        }
    }
}

// A terminal from the multiplexer at ptmx: a devpts instance of its own, whose names mean
// nothing outside it, so the slave is opened from the master (TIOCGPTPEER) and not by name.
bool pty_open_from(const std::string& ptmx, const winsize& size, int& master, int& slave)
{
    master = open(ptmx.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || unlockpt(master) != 0)
        return false;
    slave = ioctl(master, TIOCGPTPEER, O_RDWR | O_NOCTTY | O_CLOEXEC);
    return slave >= 0 && ioctl(slave, TIOCSWINSZ, &size) == 0;
}

// Writes into the slave, through an open of its own, until the terminal queues no more for the
// caller: a client that froze with the BBS's last screen unread. The door's open file
// description is left blocking.
bool pty_fill_output(int slave)
{
    char name[64];
    if (ttyname_r(slave, name, sizeof name) != 0)
        return false;
    int fd = open(name, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The kernel moves queued bytes on to the caller's side a moment later, which makes room
    // again: full is when a round after such a moment takes nothing.
    const std::string block(256, '.');
    bool full = false;
    for (int round = 0; round < 100 && !full; ++round) {
        full = true;
        while (write(fd, block.data(), block.size()) > 0)
            full = false;
        if (errno != EAGAIN)
            break;
        usleep(5000);
    }
    close(fd);
    return full;
}

}  // namespace

bool pty_session_start(pty_session& session, const pty_launch& launch)
{
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    if (launch.ptmx.empty() ? openpty(&session.master, &session.slave, nullptr, nullptr, &size) != 0
                            : !pty_open_from(launch.ptmx, size, session.master, session.slave))
        return false;
    tcgetattr(session.slave, &session.before);
    if (launch.output_full && !pty_fill_output(session.slave))
        return false;
    int error_pipe[2];
    if (pipe2(error_pipe, O_CLOEXEC) != 0)
        return false;
    if (launch.errors_unread) {
        close(error_pipe[0]);
        error_pipe[0] = -1;
    }
    session.screen = vterm_screen_open(launch.utf8);

    std::vector<std::string> args = launch.args;
    args.insert(args.begin(), launch.program.empty() ? test_door() : launch.program);
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = launch.env;
    std::vector<char*> envp;
    for (std::string& entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);

    int pids[2] = {-1, -1};  // in a job: the leader says the door's pid
    if (launch.as_job && pipe2(pids, O_CLOEXEC) != 0)
        return false;
    session.pid = fork();
    if (session.pid == 0)
        pty_exec(session, error_pipe[1], pids[1], launch, argv.data(), envp.data());
    close(error_pipe[1]);
    session.error_pipe = error_pipe[0];
    if (!launch.as_job)
        return session.pid > 0;
    close(pids[1]);
    ssize_t got = read(pids[0], &session.job_door, sizeof session.job_door);
    close(pids[0]);
    return session.pid > 0 && got == static_cast<ssize_t>(sizeof session.job_door);
}

bool pty_session_wait_for(pty_session& session, const std::function<bool()>& done, int timeout_ms)
{
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    while (!done()) {
        int left = ms_left(deadline);
        if (left == 0)
            return false;
        pty_pump(session, left < 50 ? left : 50);
    }
    return true;
}

bool pty_session_wait_for_text(pty_session& session, const std::string& text, int timeout_ms)
{
    return pty_session_wait_for(
        session, [&] { return pty_session_screen_has(session, text); }, timeout_ms);
}

void pty_session_send(pty_session& session, const std::string& keys)
{
    if (write(session.master, keys.data(), keys.size()) < 0) {
        // The door is gone; the test sees it in the exit.
    }
}

bool pty_session_wait_exit(pty_session& session, int timeout_ms,
                           const std::function<void()>& each_byte)
{
    auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (session.pid > 0 && waitpid(session.pid, &session.status, WNOHANG) == session.pid)
            session.pid = -1;
        if (session.pid < 0) {
            // What the door wrote before it left is still queued: take all of it.
            pty_pump(session, 0, each_byte);
            while (session.error_pipe >= 0 && ms_left(deadline) > 0)
                pty_pump(session, 50, each_byte);
            std::size_t had;
            do {
                had = session.output.size();
                pty_pump(session, 20, each_byte);
            } while (session.output.size() != had);
            return true;
        }
        int left = ms_left(deadline);
        if (left == 0)
            return false;
        pty_pump(session, left < 20 ? left : 20, each_byte);
    }
}

termios pty_session_modes(const pty_session& session)
{
    termios modes{};
    tcgetattr(session.slave, &modes);
    return modes;
}

bool pty_session_raw(const pty_session& session)
{
    return (pty_session_modes(session).c_lflag & (ICANON | ECHO)) == 0;
}

char pty_session_door_state(const pty_session& session)
{
    pid_t door = session.job_door > 0 ? session.job_door : session.pid;
    std::ifstream in("/proc/" + std::to_string(door) + "/stat");
    std::string line;
    std::getline(in, line);
    std::size_t at = line.rfind(')');  // the name before it may hold anything
    return at == std::string::npos || at + 2 >= line.size() ? '?' : line[at + 2];
}

void pty_session_close(pty_session& session)
{
    if (session.pid > 0) {
        if (session.job_door > 0)
            kill(session.job_door, SIGKILL);  // the leader, waiting for it, goes with it
        kill(session.pid, SIGKILL);
        waitpid(session.pid, &session.status, 0);
        session.pid = -1;
    }
    for (int* fd : {&session.master, &session.slave, &session.error_pipe}) {
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    vterm_screen_close(session.screen);
}

std::string pty_session_dump(const pty_session& session)
{
    std::string text;
    for (int row = 1; row <= session.screen.rows; ++row)
        text += vterm_screen_row(session.screen, row) + "\n";
    return text;
}

bool pty_session_screen_has(const pty_session& session, const std::string& text)
{
    for (int row = 1; row <= session.screen.rows; ++row) {
        if (vterm_screen_row(session.screen, row).find(text) != std::string::npos)
            return true;
    }
    return false;
}

bool pty_modes_equal(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}
