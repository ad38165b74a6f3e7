// The run as a whole: the usage screen, the exclusion list, the chance, the parameters and
// the order of the random draws, seen through the recording host.
#include "host/host_services.h"
#include "notes/notes.h"
#include "run/run.h"
#include "tests/usage_text.h"
#include "show/show.h"
#include "tests/recording_host.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Runs the whole plug-in against the recording host and compares the exact sequence of calls it
// makes. The usage screen is spelled out call by call, while shown() plays show_note alone to
// learn what a note should send. For runs that draw at random, expected_draws repeats the seeding
// and the rand() calls to predict the choice for a given clock. The Run fixture supplies a fresh
// record and a notes file of three lines. Since shown() replaces the shared record, a test copies
// the run's calls before using it.
calls banner()
{
    return {call_color(15),
            call_print("\nKestrune 1.2"),
            call_color(7),
            call_print(" \xC4\xC4 "),
            call_color(15),
            call_print("A random note for every caller"),
            call_color(7),
            call_print("\n\nWarning! The sysop installed this door incorrectly.\n")};
}

calls enter_prompt()
{
    return {call_color(7), call_print("Press ["), call_color(15), call_print("ENTER"),
            call_color(7), call_print("] to continue."), call_wait("\r")};
}

calls usage_screen()
{
    calls expected = banner();
    // Each line is a print of its own: the comparison is call by call, so the same text joined
    // into one print would not match.
    for (const std::string& line :
         {std::string("Syntax: kestrune <STYLE> <DELAY> <SENSITIVITY> <Path to NOTES.TXT>\n"),
          std::string("Example: kestrune 0 50 2 /opt/kestrune/notes.txt\n\n"),
          usage_style_range_line() + "\n", usage_style_choice_line() + "\n\n"})
        expected.push_back(call_print(line));
    calls prompt = enter_prompt();
    expected.insert(expected.end(), prompt.begin(), prompt.end());
    expected.push_back(call_print("\f"));
    return expected;
}

// The calls show_note makes on its own for this note and style.
calls shown(const std::string& note, std::int16_t style)
{
    // Drops whatever was recorded so far, so the result holds the calls of this note and no
    // others.
    recorded_calls.clear();
    show_note(note.c_str(), style);
    return recorded_calls;
}

struct Run : ::testing::Test {
    temp_dir dir;
    std::string notes;
    void SetUp() override
    {
        recording_reset();
        // Has to follow the reset, which empties the home directory. Tests that reset again in a
        // loop set it again for the same reason.
        recording_set_home(dir.home().c_str());
        notes = dir.write("notes.txt", "first\nsecond\nthird\n");
    }
};

TEST_F(Run, WrongParameterCountShowsUsageAndWaitsForEnter)
{
    // Counts of 0, 3 and 5; the other tests run with the accepted count of four.
    for (const std::vector<std::string>& parameters :
         {std::vector<std::string>{}, {"1", "2", "3"}, {"1", "2", "3", "4", "5"}}) {
        recording_reset();
        recording_run(parameters);
        EXPECT_EQ(recorded_calls, usage_screen()) << parameters.size() << " parameters";
        EXPECT_EQ(recorded_ends, 1);
    }
}

TEST_F(Run, ListedCallerWithWrongCountStillSeesUsage)
{
    dir.write("KESTRUNE.BAD", "Ann\n");
    // Two parameters are a wrong count, and the caller is listed. Seeing the usage screen shows
    // that the count is judged before the list can end the run.
    recording_run({"1", "50"});
    EXPECT_EQ(recorded_calls, usage_screen());
}

TEST_F(Run, ExclusionListComparesTheStartOfEachPiece)
{
    // 71 characters fill one piece of a line. A name right after them starts the second piece and
    // matches; with one more x in front it sits at the piece's second character and does not.
    const std::string long_line = std::string(71, 'x');
    struct exclusion_case {
        const char* name;
        std::string list;
        bool excluded;
    } cases[] = {
        {"Ann", "Bob\nAnn\n", true},
        {"Jo", "Joanna\n", true},                   // only the name's length is compared
        {"", "anyone\n", true},                     // an empty name matches any line
        {"", "", false},                            // an empty list has no line
        {"Ann", "Bob Ann\n", false},                // not at the start of the line
        {"Ann", long_line + "Ann\n", true},         // the second piece of a long line
        {"Ann", "x" + long_line + "Ann\n", false},  // inside the second piece
        {"Ann", "Bob\nAnn", true},                  // a last line without a line feed
        {"Ann", "ANN\n", true},                     // letter case is ignored
        {"Zo\x82 Li", "ZO\x90 LI\n", true},         // in code page 437 too: é and É
        {"\x8E\x99\x9A\x8F\x92\xA5\x80", "\x84\x94\x81\x86\x91\xA4\x87\n", true},  // ÄÖÜÅÆÑÇ
        {"\x84\x94\x81\x86\x91\xA4\x87", "\x8E\x99\x9A\x8F\x92\xA5\x80\n", true},  // äöüåæñç
        {"Zo\x82", "ZO\x8A\n", false},    // è is another letter than é
        {"Ann", "Bob\r\nAnn\r\n", true},  // a list saved on DOS
        {"Annabel", "Ann\n", false},      // a list line shorter than the name
    };
    for (const auto& c : cases) {
        recording_reset();
        recording_set_home(dir.home().c_str());
        recording_set_user_string(user_name, c.name);
        dir.write("KESTRUNE.BAD", c.list);
        recording_run({"1", "50", "1", notes});
        // An excluded run makes no call at all, whereas a run whose chance fails still prints a
        // form feed. An empty record therefore means exclusion.
        if (c.excluded)
            EXPECT_TRUE(recorded_calls.empty()) << c.name << " in " << c.list;
        else
            EXPECT_FALSE(recorded_calls.empty()) << c.name << " in " << c.list;
        EXPECT_EQ(recorded_ends, 1);
    }
}

TEST_F(Run, ExclusionListThatCannotBeReadExcludesNobody)
{
    // A directory under the list's name exists but cannot be read as a file of lines.
    std::filesystem::create_directory(dir.path / "KESTRUNE.BAD");
    recording_run({"1", "50", "1", notes});
    EXPECT_FALSE(recorded_calls.empty());

    // The 4090 letters, the slash and the 12 characters of KESTRUNE.BAD make 4103 before the home
    // itself is counted, past Linux's path limit of 4096.
    std::string long_home = dir.home() + std::string(4090, 'd') + "/";
    recording_reset();
    recording_set_home(long_home.c_str());
    recording_run({"1", "50", "1", notes});
    EXPECT_FALSE(recorded_calls.empty());
}

// Draws as the run makes them from a clock value: the chance, the line, the style.
struct draws {
    bool shown;
    int line;   // from 1
    int style;
};

draws expected_draws(std::time_t clock, int sensitivity, int lines)
{
    // Seeds with the low 16 bits of the clock, as the run does. Each rand() call uses up one
    // number, so the calls below have to keep the run's order: chance, then line, then style.
    std::srand(static_cast<unsigned>(clock) & 0xFFFFu);
    draws d{};
    d.shown = std::rand() % sensitivity == 0;
    if (d.shown) {
        d.line = std::rand() % lines + 1;
        d.style = std::rand() % style_count + 1;
    }
    return d;
}

TEST_F(Run, DrawsComeInOrderChanceLineStyle)
{
    const char* lines[] = {"first", "second", "third"};
    int shown_runs = 0;
    for (std::time_t clock = 1000; clock < 1040; ++clock) {
        recording_reset();
        recording_set_home(dir.home().c_str());
        recorded_clock = clock;
        recording_run({"0", "50", "2", notes});
        // A copy, because shown() below clears recorded_calls.
        calls run = recorded_calls;
        draws d = expected_draws(clock, 2, 3);
        if (!d.shown) {
            EXPECT_EQ(run, calls{call_print("\f")}) << clock;
            continue;
        }
        ++shown_runs;
        calls expected{call_print("\f")};
        calls note = shown(lines[d.line - 1], static_cast<std::int16_t>(d.style));
        expected.insert(expected.end(), note.begin(), note.end());
        expected.push_back(call_print("\f"));
        EXPECT_EQ(run, expected) << clock;
    }
    // A chance of one in two over 40 clocks gives about 20 notes. The wide bounds make sure both
    // branches of the loop were really taken.
    EXPECT_GT(shown_runs, 5);
    EXPECT_LT(shown_runs, 35);
}

TEST_F(Run, SensitivityDecidesOneRunInN)
{
    struct sensitivity_case {
        const char* parameter;
        // The divisor the parameter should act as. "-3" equals 3, since a remainder is zero for
        // the same numbers whatever the divisor's sign, and "0" counts as 1.
        int behaves_as;
    } cases[] = {{"1", 1}, {"3", 3}, {"-3", 3}, {"0", 1}, {"7xyz", 7}};
    for (const auto& c : cases) {
        for (std::time_t clock = 50; clock < 70; ++clock) {
            recording_reset();
            recording_set_home(dir.home().c_str());
            recorded_clock = clock;
            recording_run({"1", "50", c.parameter, notes});
            // A run without a note records one call, its form feed, so more than one means a note
            // was shown.
            bool note_shown = recorded_calls.size() > 1;
            EXPECT_EQ(note_shown, expected_draws(clock, c.behaves_as, 3).shown)
                << c.parameter << " at " << clock;
        }
    }
}

TEST_F(Run, ParametersAreLeadingDecimalNumbers)
{
    // 'abc' reads as style 0, so a style is drawn; ' 2x' reads as style 2.
    recorded_clock = 77;
    recording_run({"abc", "50", "1", notes});
    // With a sensitivity of 1 the chance cannot fail, but it still uses up the first random
    // number, so the line comes from the second.
    draws d = expected_draws(77, 1, 3);
    const char* lines[] = {"first", "second", "third"};
    calls run = recorded_calls;
    calls expected{call_print("\f")};
    calls note = shown(lines[d.line - 1], static_cast<std::int16_t>(d.style));
    expected.insert(expected.end(), note.begin(), note.end());
    expected.push_back(call_print("\f"));
    EXPECT_EQ(run, expected);

    recording_reset();
    recording_set_home(dir.home().c_str());
    recorded_clock = 77;
    recording_run({" 2x", "-7", "1", notes});
    EXPECT_EQ(run_style, 2);
    EXPECT_EQ(run_delay, -7);
}

TEST_F(Run, StyleOutOfRangeStillPicksButDrawsNothing)
{
    // One past the last style: both form feeds are sent with nothing between them.
    recording_run({std::to_string(style_count + 1), "50", "1", notes});
    EXPECT_EQ(recorded_calls, (calls{call_print("\f"), call_print("\f")}));

    recording_reset();
    recording_set_home(dir.home().c_str());
    // The message about the missing file shows that the notes are looked up even when the style
    // can draw nothing.
    recording_run({"-1", "50", "1", dir.home() + "missing.txt"});
    EXPECT_EQ(recorded_calls.back(), call_print("\f"));
    EXPECT_NE(recording_output().find("Could not find file "), std::string::npos);
}

}  // namespace
