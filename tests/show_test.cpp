// Presenting the note: the plain line, the pulse and the sweeps, as host calls and as the
// screen they leave at each pause.
#include "host/host_services.h"
#include "run/run.h"
#include "show/show.h"
#include "tests/recording_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

calls show(const std::string& note, std::int16_t style, std::int16_t delay, bool positioning)
{
    recording_reset();
    recording_set_positioning(positioning);
    run_delay = delay;
    show_note(note.c_str(), style);
    return recorded_calls;
}

std::vector<int> pauses(const calls& list)
{
    std::vector<int> out;
    for (const auto& call : list)
        if (call.kind == call_kind::pause)
            out.push_back(call.a);
    return out;
}

// The note's row of a frame as "character/colour" pairs from column x0 on.
std::string note_cells(const virtual_screen& screen, int x0, int length)
{
    std::string out;
    for (int i = 0; i < length; ++i) {
        const virtual_cell& cell = screen.cells[note_row - 1][x0 - 1 + i];
        out += cell.c;
        out += std::to_string(cell.color);
        out += ' ';
    }
    return out;
}

TEST(Show, BaseColumnCentresTheNote)
{
    struct centre_case {
        std::string note;
        int first_column;
    } cases[] = {{"ABCDEF", 37}, {"ABCDEFG", 37}, {"", 40}, {std::string(69, 'x'), 6}};
    for (const auto& c : cases) {
        calls list = show(c.note, 1, 50, true);
        EXPECT_EQ(list.front(), call_move(c.first_column, note_row))
            << c.note.size() << " characters";
    }
}

TEST(Show, PulseRunsFivePhases)
{
    calls expected;
    const int colors[] = {8, 7, 15, 7, 8};
    const int waits[] = {50, 50, 0, 50, 50};
    for (int phase = 0; phase < 5; ++phase) {
        expected.push_back(call_move(37, note_row));
        expected.push_back(call_color(colors[phase]));
        expected.push_back(call_print("ABCDEF"));
        expected.push_back(call_pause(waits[phase]));
    }
    EXPECT_EQ(show("ABCDEF", 1, 0, true), expected);
    EXPECT_EQ(pauses(show("ABCDEF", 1, -20, true)), (std::vector<int>{50, 50, -20, 50, 50}));
}

TEST(Show, PlainLineForTerminalsThatCannotBePositioned)
{
    calls expected{call_print("\n\n\n\n\n\n\n\n\n\n")};
    for (int i = 0; i < 36; ++i)
        expected.push_back(call_print(" "));
    expected.push_back(call_color(8));
    expected.push_back(call_print("ABCDEF"));
    expected.push_back(call_pause(150));
    for (std::int16_t style : {1, 7, 0, style_count + 1})
        EXPECT_EQ(show("ABCDEF", style, 50, false), expected) << "style " << style;
    // The sum is taken in 16 bits: 32700 + 100 wraps to a negative pause.
    EXPECT_EQ(pauses(show("ABCDEF", 1, 32700, false)), std::vector<int>{-32736});
    EXPECT_EQ(recording_row(recorded_screen, 11), std::string(36, ' ') + "ABCDEF");
}

TEST(Show, StylesOutOfRangeDrawNothing)
{
    for (std::int16_t style : {style_count + 1, -1, 0})
        EXPECT_TRUE(show("ABCDEF", style, 50, true).empty()) << "style " << style;
}

TEST(Show, SweepFramesAndPauses)
{
    struct frame_case {
        std::int16_t style;
        std::int16_t delay;
        int length;
        std::size_t frames;
        int pause;
    } cases[] = {
        {2, 50, 6, 8, 10},  {3, 50, 6, 8, 10},  {4, 50, 6, 9, 10}, {5, 50, 6, 9, 10},
        {6, 50, 6, 10, 10}, {7, 50, 6, 9, 10},  {8, 50, 6, 9, 10}, {9, 50, 6, 9, 10},
        {6, 4, 0, 4, 0},    {2, -7, 6, 8, -1},  {3, 0, 1, 3, 0},
    };
    for (const auto& c : cases) {
        calls list = show(std::string(c.length, 'x'), c.style, c.delay, true);
        std::vector<int> p = pauses(list);
        EXPECT_EQ(p.size(), c.frames) << "style " << c.style << ", length " << c.length;
        for (int ms : p)
            EXPECT_EQ(ms, c.pause) << "style " << c.style << ", delay " << c.delay;
    }
}

TEST(Show, SweepTrailsFadeFrameByFrame)
{
    show("ABCDEF", 2, 50, true);
    // The cells drawn so far at each pause; cells not yet reached are still blank.
    const char* expected[] = {
        "A15 ",
        "A7 B15 ",
        "A8 B7 C15 ",
        "A8 B8 C7 D15 ",
        "A8 B8 C8 D7 E15 ",
        "A8 B8 C8 D8 E7 F15 ",
        "A8 B8 C8 D8 E8 F7 ",
        "A8 B8 C8 D8 E8 F8 ",
    };
    ASSERT_EQ(recorded_frames.size(), 8u);
    for (std::size_t f = 0; f < 8; ++f) {
        std::string drawn = note_cells(recorded_frames[f], 37, 6);
        while (drawn.size() >= 3 && drawn.substr(drawn.size() - 3) == " 7 ")
            drawn.resize(drawn.size() - 3);
        EXPECT_EQ(drawn, expected[f]) << "frame " << f;
    }
}

TEST(Show, MirroredHeadsMeetAndTheLaterWriteWins)
{
    calls list = show("ABCDEF", 3, 50, true);
    // Frame 3: B and E in dark grey, then C and D in grey, then D and C in white.
    calls frame3;
    int pause_count = 0;
    for (const auto& call : list) {
        if (call.kind == call_kind::pause) {
            ++pause_count;
            continue;
        }
        if (pause_count == 3)
            frame3.push_back(call);
    }
    calls expected;
    for (auto [column, c, colour] : {std::tuple{38, 'B', 8}, {41, 'E', 8}, {39, 'C', 7},
                                     {40, 'D', 7}, {40, 'D', 15}, {39, 'C', 15}}) {
        expected.push_back(call_move(column, note_row));
        expected.push_back(call_color(colour));
        expected.push_back(call_put(c));
    }
    EXPECT_EQ(frame3, expected);
    EXPECT_EQ(note_cells(recorded_frames[3], 38, 4), "B8 C15 D15 E8 ");

    // A one-character note is written twice per level, at the same column.
    list = show("Q", 5, 50, true);
    EXPECT_EQ(std::count(list.begin(), list.end(), call_put('Q')), 8);
    EXPECT_EQ(recorded_frames.back().cells[note_row - 1][39].color, 0);
}

TEST(Show, SweepsEndInTheirRestingColour)
{
    constexpr int resting[] = {8, 8, 0, 0, 1, 8, 4, 8};
    static_assert(std::size(resting) == style_count - 1, "a colour for each sweep");
    for (std::int16_t style = 2; style <= style_count; ++style) {
        show("Hello there", style, 50, true);
        std::string row = note_cells(recorded_frames.back(), 35, 11);
        std::string want;
        for (char c : std::string("Hello there"))
            want += c + std::to_string(resting[style - 2]) + " ";
        EXPECT_EQ(row, want) << "style " << style;
    }
}

}  // namespace

// The pages say "every style" and leave the count to the manual and the reference page, which
// must follow the table.
TEST(Show, TheManualGivesTheStyleRange)
{
    const auto source = std::filesystem::path(__FILE__).parent_path().parent_path();
    for (const char* page : {"kestrune.1", "reference.md"}) {
        std::ifstream file(source / "doc" / page);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(text.find("1 to " + std::to_string(style_count) + " for a style"),
                  std::string::npos)
            << page;
    }
}
