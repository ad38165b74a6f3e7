// How closely the door keeps to the pauses it is asked for, and how soon it starts: the real
// binary on a fresh 80x25 pseudo-terminal, its output read with CLOCK_MONOTONIC stamps, its
// frames found as bursts after a quiet gap, and every figure printed beside a reference
// command run in the same way in the same run. Prints markdown tables; never a test.
#include "show/show.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int note_length = 69;
constexpr int run_bound_ms = 20000;  // a run still going after this is killed and reported
bool dump_gaps = false;              // --dump: every run's gap deviations on standard error

double now_ms()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// One output burst as the caller's side of the terminal saw it.
struct burst {
    double at_ms;
    std::size_t bytes;
};

struct run_record {
    bool ok = false;
    double exec_ms = 0;  // the child's clock just before execve
    double exit_ms = 0;  // when its pidfd became readable
    std::vector<burst> reads;
    std::size_t bytes = 0;
    int status = -1;
};

struct bench_dir {
    std::string path;  // ends with '/'
    std::string notes;
};

// The child side: the pseudo-terminal is already its stdin/stdout; stderr goes to a file so
// a sysop message never counts as a frame, yet can be shown if the run fails.
[[noreturn]] void child_exec(const std::vector<std::string>& args, const std::string& cwd,
                             int stamp_fd, const std::string& error_path)
{
    int err = open(error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (err >= 0) {
        dup2(err, STDERR_FILENO);
        close(err);
    }
    if (chdir(cwd.c_str()) != 0)
        _exit(126);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    static char env_term[] = "TERM=xterm";
    static char env_lang[] = "LANG=C.UTF-8";
    static char env_path[] = "PATH=/usr/bin:/bin";
    char* envp[] = {env_term, env_lang, env_path, nullptr};
    double stamp = now_ms();
    if (write(stamp_fd, &stamp, sizeof stamp) != static_cast<ssize_t>(sizeof stamp))
        _exit(126);
    execve(argv[0], argv.data(), envp);
    _exit(127);
}

// Starts args[0] on a fresh 80x25 pseudo-terminal and reads it until it exits and its output
// ends. The parent holds no slave descriptor, so the master reads EIO once all is read.
run_record run_on_pty(const std::vector<std::string>& args, const bench_dir& dir)
{
    run_record record;
    int stamp_pipe[2];
    if (pipe2(stamp_pipe, O_CLOEXEC) != 0)
        return record;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    std::string error_path = dir.path + "stderr.txt";
    pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        close(stamp_pipe[0]);
        close(stamp_pipe[1]);
        return record;
    }
    if (pid == 0) {
        close(stamp_pipe[0]);
        child_exec(args, dir.path, stamp_pipe[1], error_path);
    }
    close(stamp_pipe[1]);
    fcntl(master, F_SETFD, FD_CLOEXEC);
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    double stamp = 0;
    bool stamped = read(stamp_pipe[0], &stamp, sizeof stamp) == static_cast<ssize_t>(sizeof stamp);
    close(stamp_pipe[0]);

    double deadline = now_ms() + run_bound_ms;
    bool exited = false;
    bool output_done = false;
    static char buffer[1 << 16];
    // A master at its end stays readable, so it leaves the poll set once read out; spinning
    // on it would compete with the child's own exit.
    while (!(exited && output_done) && now_ms() < deadline) {
        pollfd fds[2];
        nfds_t count = 0;
        int master_at = -1;
        int pidfd_at = -1;
        if (!output_done) {
            master_at = static_cast<int>(count);
            fds[count++] = {master, POLLIN, 0};
        }
        if (!exited && pidfd >= 0) {
            pidfd_at = static_cast<int>(count);
            fds[count++] = {pidfd, POLLIN, 0};
        }
        if (count == 0)
            break;
        int wait_ms = static_cast<int>(deadline - now_ms()) + 1;
        if (exited)
            wait_ms = std::min(wait_ms, 500);  // the rest of the output is already queued
        int ready = poll(fds, count, wait_ms);
        double at = now_ms();
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            if (exited)
                break;
            continue;
        }
        if (master_at >= 0 && fds[master_at].revents != 0) {
            ssize_t got = read(master, buffer, sizeof buffer);
            if (got > 0) {
                record.reads.push_back({at, static_cast<std::size_t>(got)});
                record.bytes += static_cast<std::size_t>(got);
            } else if (got == 0 || errno != EINTR) {
                output_done = true;  // EIO: every slave descriptor is closed
            }
        }
        if (pidfd_at >= 0 && fds[pidfd_at].revents != 0) {
            exited = true;
            record.exit_ms = at;
        }
    }
    if (pidfd < 0 && output_done && !exited) {
        exited = true;  // no pidfd (a kernel before 5.3): the end of the output stands for it
        record.exit_ms = now_ms();
    }
    if (!exited)
        kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (pidfd >= 0)
        close(pidfd);
    close(master);
    record.status = status;
    record.exec_ms = stamp;
    record.ok = stamped && exited && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!record.ok) {
        std::fprintf(stderr, "timing: %s failed (status %d); its standard error:\n",
                     args[0].c_str(), status);
        if (FILE* err = std::fopen(error_path.c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, err) != nullptr)
                std::fputs(line, stderr);
            std::fclose(err);
        }
    }
    return record;
}

// Reads that follow the previous one by less than `quiet_ms` are the same write split up.
std::vector<burst> find_frames(const std::vector<burst>& reads, double quiet_ms)
{
    std::vector<burst> frames;
    for (const burst& r : reads) {
        if (!frames.empty() && r.at_ms - frames.back().at_ms < quiet_ms)
            frames.back().bytes += r.bytes;
        else
            frames.push_back(r);
    }
    return frames;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size())) - 1);
    return values[std::min(index, values.size() - 1)];
}

// The reference pacer: the same scheme as the door's pauses (write the frame, drain, sleep to
// an absolute deadline from that moment) with nothing else around it, so its figures are this
// machine's floor. Runs in a child started as `timing --pacer PAUSE_MS...`.
int run_pacer(int argc, char** argv)
{
    const char frame[] = "\x1b[13;6H\x1b[1;37mpaced frame of about forty bytes\x1b[0m";
    for (int i = 2; i < argc; ++i) {
        if (write(STDOUT_FILENO, frame, sizeof frame - 1) < 0)
            return 1;
        tcdrain(STDOUT_FILENO);
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        long pause_ms = std::strtol(argv[i], nullptr, 10);
        deadline.tv_sec += pause_ms / 1000;
        deadline.tv_nsec += (pause_ms % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L) {
            deadline.tv_nsec -= 1000000000L;
            ++deadline.tv_sec;
        }
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
        }
    }
    return write(STDOUT_FILENO, "\x1b[2J", 4) == 4 ? 0 : 1;
}

struct pacing_case {
    std::string name;
    int style;
    int delay;
    std::vector<int> pauses;  // the pauses the door is asked for, in order
};

// Style 1 pulses in five phases; a sweep takes L+K-1 steps of DELAY/5.
pacing_case make_case(int style, int delay)
{
    pacing_case c{"", style, delay, {}};
    if (style == 1) {
        c.pauses = {50, 50, delay, 50, 50};
        c.name = "pulse, delay " + std::to_string(delay);
    } else {
        int levels = sweep_styles[style - 2].levels;
        c.pauses.assign(static_cast<std::size_t>(note_length + levels - 1), delay / 5);
        c.name = "style " + std::to_string(style) + ", delay " + std::to_string(delay);
    }
    return c;
}

// A figure with its places; with_sign: a '+' before one above zero (an excess, a lateness).
std::string fixed(double value, int places, bool with_sign = false)
{
    if (std::isnan(value))
        return "-";
    char text[64];
    std::snprintf(text, sizeof text, with_sign ? "%+.*f" : "%.*f", places, value);
    return text;
}

std::string signed_fixed(double value, int places)
{
    return fixed(value, places, true);
}

struct pacing_row {
    int runs = 0;
    int frames_ok = 0;  // runs whose frame count matched the asked pauses
    std::vector<double> wall, excess, startup, in_run, gap_dev;
};

// A run's figures: the frames are its bursts, each followed by one pause, the last burst
// being the closing clear screen, so there is one gap per asked pause.
void add_pacing_run(pacing_row& row, const run_record& record, const pacing_case& c)
{
    ++row.runs;
    if (!record.ok || record.reads.empty())
        return;
    int shortest = *std::min_element(c.pauses.begin(), c.pauses.end());
    double quiet = std::min(2.0, std::max(0.25, shortest / 4.0));
    std::vector<burst> frames = find_frames(record.reads, quiet);
    double asked = 0;
    for (int p : c.pauses)
        asked += p;
    row.wall.push_back(record.exit_ms - record.exec_ms);
    row.excess.push_back(record.exit_ms - record.exec_ms - asked);
    row.startup.push_back(frames.front().at_ms - record.exec_ms);
    row.in_run.push_back(frames.back().at_ms - frames.front().at_ms - asked);
    if (frames.size() != c.pauses.size() + 1)
        return;
    ++row.frames_ok;
    for (std::size_t i = 0; i < c.pauses.size(); ++i) {
        row.gap_dev.push_back(frames[i + 1].at_ms - frames[i].at_ms - c.pauses[i]);
        if (dump_gaps)
            std::fprintf(stderr, "%s%.3f", i == 0 ? "gaps:" : " ", row.gap_dev.back());
    }
    if (dump_gaps)
        std::fprintf(stderr, "\n");
}

double mean(const std::vector<double>& values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    return values.empty() ? NAN : sum / static_cast<double>(values.size());
}

double worst_abs(const std::vector<double>& values)
{
    double worst = NAN;
    for (double v : values)
        if (std::isnan(worst) || std::fabs(v) > std::fabs(worst))
            worst = v;
    return worst;
}

void print_pacing(const std::string& door, const std::string& self, const bench_dir& dir, int runs)
{
    std::vector<pacing_case> cases = {make_case(6, 50), make_case(1, 1000), make_case(2, 5)};
    std::printf("### Pacing: the door on a pseudo-terminal against a bare pacer\n\n");
    std::printf(
        "Median of %d runs each, door and pacer alternating. Wall: exec to exit. "
        "Excess: wall minus the asked pauses (aim: at most 1 %% + 5 ms; median, and the "
        "worst run). Start-up: exec to the first frame. In-run excess: first frame to "
        "the closing clear, minus the asked pauses. Gaps: from one frame to the next, "
        "minus its pause (median and mean; worst of every run).\n\n",
        runs);
    std::printf(
        "| case | program | frames ok | asked ms | wall ms | excess ms | aim ms | "
        "start-up ms | in-run excess ms | gap median ms | gap mean ms | gap worst ms |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (const pacing_case& c : cases) {
        std::vector<std::string> door_args = {door,
                                              "--home=" + dir.path,
                                              "--user=bench",
                                              std::to_string(c.style),
                                              std::to_string(c.delay),
                                              "1",
                                              dir.notes};
        std::vector<std::string> pacer_args = {self, "--pacer"};
        for (int p : c.pauses)
            pacer_args.push_back(std::to_string(p));
        pacing_row door_row, pacer_row;
        for (int i = 0; i < runs; ++i) {
            add_pacing_run(door_row, run_on_pty(door_args, dir), c);
            add_pacing_run(pacer_row, run_on_pty(pacer_args, dir), c);
        }
        double asked = 0;
        for (int p : c.pauses)
            asked += p;
        double aim = asked * 0.01 + 5;
        for (int which = 0; which < 2; ++which) {
            const pacing_row& row = which == 0 ? door_row : pacer_row;
            std::printf(
                "| %s | %s | %d/%d | %.0f | %s | %s (worst %s) | %s | %s | %s | %s | %s | %s |\n",
                c.name.c_str(), which == 0 ? "kestrune" : "pacer", row.frames_ok, row.runs, asked,
                fixed(median(row.wall), 1).c_str(), signed_fixed(median(row.excess), 2).c_str(),
                signed_fixed(row.excess.empty()
                                 ? NAN
                                 : *std::max_element(row.excess.begin(), row.excess.end()),
                             2)
                    .c_str(),
                fixed(aim, 1).c_str(), fixed(median(row.startup), 2).c_str(),
                signed_fixed(median(row.in_run), 2).c_str(),
                signed_fixed(median(row.gap_dev), 3).c_str(),
                signed_fixed(mean(row.gap_dev), 3).c_str(),
                signed_fixed(worst_abs(row.gap_dev), 3).c_str());
        }
    }
    std::printf("\n");
}

struct startup_row {
    std::string program;
    std::string measure;
    std::vector<double> ms;
    std::size_t most_bytes = 0;
};

void print_startup(const std::string& door, const bench_dir& dir, int runs)
{
    std::vector<std::string> shown = {
        door, "--home=" + dir.path, "--user=bench", "6", "50", "1", dir.notes};
    std::vector<std::string> excluded = {
        door, "--home=" + dir.path, "--user=Barred Caller", "6", "50", "1", dir.notes};
    std::vector<std::string> truth = {"/bin/true"};
    std::vector<std::string> cat = {"/bin/cat", dir.notes};
    startup_row rows[] = {
        {"kestrune, note shown", "exec to first byte", {}, 0},
        {"kestrune, excluded caller", "exec to exit", {}, 0},
        {"/bin/true", "exec to exit", {}, 0},
        {"cat NOTES", "exec to first byte", {}, 0},
        {"cat NOTES", "exec to exit", {}, 0},
    };
    // Interleaved, so a noisy moment of the machine falls on every program alike.
    for (int i = 0; i < runs; ++i) {
        run_record r = run_on_pty(shown, dir);
        if (r.ok && !r.reads.empty())
            rows[0].ms.push_back(r.reads.front().at_ms - r.exec_ms);
        rows[0].most_bytes = std::max(rows[0].most_bytes, r.bytes);
        r = run_on_pty(excluded, dir);
        if (r.ok)
            rows[1].ms.push_back(r.exit_ms - r.exec_ms);
        rows[1].most_bytes = std::max(rows[1].most_bytes, r.bytes);
        r = run_on_pty(truth, dir);
        if (r.ok)
            rows[2].ms.push_back(r.exit_ms - r.exec_ms);
        r = run_on_pty(cat, dir);
        if (r.ok && !r.reads.empty()) {
            rows[3].ms.push_back(r.reads.front().at_ms - r.exec_ms);
            rows[4].ms.push_back(r.exit_ms - r.exec_ms);
        }
        rows[3].most_bytes = rows[4].most_bytes = std::max(rows[3].most_bytes, r.bytes);
    }
    double base = median(rows[2].ms);
    std::printf("### Start-up: exec to first byte and to exit, against /bin/true and cat\n\n");
    std::printf(
        "%d runs each, interleaved, on a fresh pseudo-terminal. Ratio: median over "
        "the median of /bin/true.\n\n",
        runs);
    std::printf(
        "| program | measure | median ms | p90 ms | min ms | x /bin/true | most bytes "
        "sent |\n");
    std::printf("|---|---|---|---|---|---|---|\n");
    for (const startup_row& row : rows) {
        double min = row.ms.empty() ? NAN : *std::min_element(row.ms.begin(), row.ms.end());
        std::printf("| %s | %s | %s | %s | %s | %s | %zu |\n", row.program.c_str(),
                    row.measure.c_str(), fixed(median(row.ms), 3).c_str(),
                    fixed(percentile(row.ms, 0.9), 3).c_str(), fixed(min, 3).c_str(),
                    fixed(median(row.ms) / base, 2).c_str(), row.most_bytes);
    }
    std::printf("\n");
}

// The notes file holds one note of the longest length shown, 69 characters. It has no line
// feed: a line feed after 69 characters would read as a second, empty note, picked on half
// the runs, while an unended last line of exactly 69 characters counts whole. The exclusion
// list names the caller of the excluded runs and no other.
bool make_dir(bench_dir& dir)
{
    char pattern[] = "/tmp/kestrune-timing-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return false;
    dir.path = std::string(pattern) + "/";
    dir.notes = dir.path + "notes.txt";
    std::string note(note_length, 'x');
    const char words[] = "The quick grey note for the caller on line, sent at an even pace!";
    std::memcpy(note.data(), words, sizeof words - 1);
    FILE* notes = std::fopen(dir.notes.c_str(), "w");
    FILE* bad = std::fopen((dir.path + "KESTRUNE.BAD").c_str(), "w");
    bool ok = notes != nullptr && bad != nullptr;
    if (ok) {
        std::fputs(note.c_str(), notes);
        std::fprintf(bad, "barred caller\n");
    }
    if (notes != nullptr)
        ok = std::fclose(notes) == 0 && ok;
    if (bad != nullptr)
        ok = std::fclose(bad) == 0 && ok;
    return ok;
}

void remove_dir(const bench_dir& dir)
{
    for (const char* name : {"notes.txt", "KESTRUNE.BAD", "stderr.txt"})
        unlink((dir.path + name).c_str());
    rmdir(dir.path.c_str());
}

int usage()
{
    std::fprintf(stderr,
                 "usage: timing [--runs=N] [--startup-runs=N] [--only=pacing|startup] [--dump] "
                 "PATH_TO_KESTRUNE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 2 && std::strcmp(argv[1], "--pacer") == 0)
        return run_pacer(argc, argv);
    int runs = 5;
    int startup_runs = 50;
    std::string only;
    std::string door;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg.rfind("--runs=", 0) == 0)
            runs = std::atoi(arg.c_str() + 7);
        else if (arg.rfind("--startup-runs=", 0) == 0)
            startup_runs = std::atoi(arg.c_str() + 15);
        else if (arg == "--dump")
            dump_gaps = true;
        else if (arg.rfind("--only=", 0) == 0)
            only = arg.substr(7);
        else if (arg[0] != '-' && door.empty())
            door = arg;
        else
            return usage();
    }
    if (door.empty() || runs < 1 || startup_runs < 1)
        return usage();
    char resolved[4096];
    if (realpath(door.c_str(), resolved) == nullptr || access(resolved, X_OK) != 0) {
        std::fprintf(stderr, "timing: cannot run %s\n", door.c_str());
        return 1;
    }
    door = resolved;
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    self[length] = '\0';

    bench_dir dir;
    if (!make_dir(dir)) {
        std::fprintf(stderr, "timing: cannot make the notes in a temporary directory\n");
        return 1;
    }
    if (only.empty() || only == "pacing")
        print_pacing(door, self, dir, runs);
    if (only.empty() || only == "startup")
        print_startup(door, dir, startup_runs);
    remove_dir(dir);
    return 0;
}
