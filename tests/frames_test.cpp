// The real door on a pseudo-terminal, read through libvterm at each pause, against the
// recording host's virtual screen for the same note and style: whatever bytes the writer
// chooses, the caller must see exactly the frames the plug-in drew, at the pace it asked.
#include "host/host_services.h"
#include "run/run.h"
#include "show/show.h"
#include "tests/emulation.h"
#include "tests/pty_session.h"
#include "tests/recording_host.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <chrono>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using clock_type = std::chrono::steady_clock;

// A screen by what a caller can see: a space, or any character in black, is blank.
using picture = std::vector<std::string>;

std::string cell_text(std::uint32_t c, int color)
{
    if (c == ' ' || color == 0)
        return ".";
    return std::string(1, static_cast<char>(c)) + std::to_string(color);
}

picture picture_of(const virtual_screen& screen)
{
    picture rows;
    for (const auto& row : screen.cells) {
        std::string text;
        for (const auto& cell : row)
            text += cell_text(static_cast<unsigned char>(cell.c), cell.color) + " ";
        rows.push_back(text);
    }
    return rows;
}

picture picture_of(const vterm_screen& screen)
{
    picture rows;
    for (int row = 1; row <= 25; ++row) {
        std::string text;
        for (int column = 1; column <= 80; ++column)
            text += cell_text(vterm_screen_char(screen, column, row),
                              vterm_screen_color(screen, column, row)) + " ";
        rows.push_back(text);
    }
    return rows;
}

struct seen_frame {
    picture screen;
    clock_type::time_point at;  // when its first byte arrived
};

// Runs the door and takes a picture whenever its output has been quiet for a while: the
// door writes each frame whole and then pauses, so a quiet terminal shows a whole frame.
std::vector<seen_frame> watch_door(const std::vector<std::string>& args, const std::string& dir)
{
    pty_launch launch;
    launch.args = args;
    launch.env = {"TERM=ansi", "LC_ALL=C", "PATH=/usr/bin:/bin"};
    launch.cwd = dir;
    pty_session session;
    std::vector<seen_frame> frames;
    if (!pty_session_start(session, launch))
        return frames;
    auto deadline = clock_type::now() + std::chrono::seconds(30 * test_time_factor);
    bool fresh = false;
    clock_type::time_point burst_start{};
    for (;;) {
        pollfd fd{session.master, POLLIN, 0};
        int ready = poll(&fd, 1, 15);
        char buffer[4096];
        ssize_t n = ready > 0 ? read(session.master, buffer, sizeof buffer) : 0;
        if (n > 0) {
            if (!fresh)
                burst_start = clock_type::now();
            fresh = true;
            vterm_screen_feed(session.screen, std::string(buffer, static_cast<std::size_t>(n)));
            continue;
        }
        if (fresh) {
            frames.push_back({picture_of(session.screen), burst_start});
            fresh = false;
        }
        bool gone = waitpid(session.pid, &session.status, WNOHANG) == session.pid;
        if (gone)
            session.pid = -1;
        if (gone || n < 0 || clock_type::now() > deadline)
            break;
    }
    pty_session_close(session);
    return frames;
}

struct drawn_frames {
    std::vector<picture> screens;  // at each pause of the plug-in
    std::vector<int> pauses;       // milliseconds after each
};

drawn_frames draw(const std::string& note, std::int16_t style, std::int16_t delay)
{
    recording_reset();
    recording_set_positioning(true);
    run_delay = delay;
    show_note(note.c_str(), style);
    drawn_frames drawn;
    for (const auto& frame : recorded_frames)
        drawn.screens.push_back(picture_of(frame));
    for (const auto& call : recorded_calls)
        if (call.kind == call_kind::pause)
            drawn.pauses.push_back(call.a);
    return drawn;
}

TEST(Frames, TheTerminalShowsEachDrawnFrameAtItsPause)
{
    temp_dir dir;
    const std::string note = "Hello there, caller: a note for the frame test!";
    std::string notes = dir.write("notes.txt", note + "\n");
    struct frame_case {
        std::int16_t style;
        std::int16_t delay;
    } cases[] = {{1, 300}, {3, 250}, {5, 250}, {6, 250}, {8, 250}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.style);
        drawn_frames drawn = draw(note, c.style, c.delay);
        std::vector<seen_frame> seen =
            watch_door({"--user=Ann", std::to_string(c.style), std::to_string(c.delay), "1",
                        notes}, dir.path.string());
        ASSERT_GE(seen.size(), 2u);

        // The last picture is the final clear screen; every other one is a drawn frame, in
        // order. A busy machine may deliver two frames in one burst, so frames may be missed,
        // but never shown wrong or out of order.
        picture blank(25, std::string());
        for (auto& row : blank)
            for (int i = 0; i < 80; ++i)
                row += ". ";
        EXPECT_EQ(seen.back().screen, blank);
        std::size_t next = 0;
        std::vector<std::size_t> matched;
        for (std::size_t s = 0; s + 1 < seen.size(); ++s) {
            while (next < drawn.screens.size() && drawn.screens[next] != seen[s].screen)
                ++next;
            ASSERT_LT(next, drawn.screens.size()) << "picture " << s << " is no drawn frame";
            matched.push_back(next++);
        }
        // The watcher must take its picture within a 50 ms pause; emulated, it is the
        // slower one, so fewer frames stand apart.
        std::size_t share = test_emulated ? 5 : 8;  // in tenths
        EXPECT_GE(matched.size() * 10, drawn.screens.size() * share) << "too few frames seen";

        // Between the first and the last frame seen, the pauses in between have all passed:
        // never early, and not grossly late.
        int asked = 0;
        for (std::size_t f = matched.front(); f < matched.back(); ++f)
            asked += drawn.pauses[f];
        auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                        seen[seen.size() - 2].at - seen.front().at).count();
        EXPECT_GE(took, asked - 20);
        EXPECT_LE(took, asked * 2 + 3000 * test_time_factor);
    }
}

}  // namespace
