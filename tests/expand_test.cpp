// Cleaning and code expansion: each code letter, the texts kept as written, and every
// buffer limit met by cutting, never by overrunning.
#include "host/host_services.h"
#include "notes/notes.h"
#include "run/run.h"
#include "show/show.h"
#include "tests/recording_host.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

namespace {

// Gives the recording host one known caller. Each text differs from the others, so a code that
// fetched the wrong field would show in the result.
void fill_caller()
{
    recording_reset();
    recording_set_user_string(user_name, "Ann Smith");
    recording_set_slot_string(slot_first_name, "Ann");
    recording_set_user_string(user_alias, "Annie");
    recording_set_user_string(user_voice_phone, "555-0100");
    recording_set_user_string(user_data_phone, "555-0199");
    recording_set_user_string(user_comment, "likes doors");
    recording_set_user_string(user_location, "Springfield");
    recording_set_sysop("Sam Sysop");
    recording_set_slot_string(slot_bbs_name, "The Nest");
    recording_set_speed(300);
    // A one-digit month makes the zero padding visible: 7 and 12 must come out as 07/12.
    recording_set_user_byte(user_birth_month, 7);
    recording_set_user_byte(user_birth_day, 12);
}

TEST(Expand, ReplacesEachCodeInEitherCase)
{
    // One fill serves the whole table, since the rows vary only the note and set no field.
    fill_caller();
    struct code_case {
        const char* note;
        const char* shown;
    } cases[] = {
        {"Hello ~n, enjoy your stay!", "Hello Ann Smith, enjoy your stay!"},
        {"~N|~F|~f|~A|~a|~P|~p|~#", "Ann Smith|Ann|Ann|Annie|Annie|555-0100|555-0100|555-0199"},
        {"~B ~b ~V ~v", "300 300 07/12 07/12"},
        {"~C|~c|~S|~s", "likes doors|likes doors|Sam Sysop|Sam Sysop"},
        {"~Y|~y|~U|~u", "Springfield|Springfield|The Nest|The Nest"},
        {"~n~N", "Ann SmithAnn Smith"},
        {"no codes here", "no codes here"},
        {"100~", "100~"},           // a tilde at the end stays
        {"~x and ~~ and ~ ", "~x and ~~ and ~ "},  // so does one before no code letter
        {"~~N|end~", "~~N|end~"},  // "~~" is one pair, so the N after it is a letter
        {"~~~N", "~~Ann Smith"},   // and a third tilde starts a code again
    };
    for (const auto& c : cases)
        EXPECT_STREQ(expand_codes(c.note), c.shown) << c.note;
}

TEST(Expand, NumbersKeepTheirFormats)
{
    // The rows go past real dates on purpose. Two digits are a least width and not a cut, so 9
    // gives 09 while 100 and 255 keep all three, and the speed is tried at -1, 0 and the largest
    // 32-bit value.
    struct number_case {
        std::int32_t speed;
        std::uint8_t month, day;
        const char* shown;
    } cases[] = {
        {300, 7, 12, "300 07/12"},
        {-1, 100, 255, "-1 100/255"},
        {0, 0, 9, "0 00/09"},
        {2147483647, 12, 31, "2147483647 12/31"},
    };
    for (const auto& c : cases) {
        fill_caller();
        recording_set_speed(c.speed);
        recording_set_user_byte(user_birth_month, c.month);
        recording_set_user_byte(user_birth_day, c.day);
        EXPECT_STREQ(expand_codes("~B ~V"), c.shown);
    }
}

TEST(Expand, StripsEveryLineFeed)
{
    // Line feeds go wherever they stand, not just at the end, and a carriage return stays. A note
    // of one line feed becomes an empty text.
    struct strip_case {
        const char* note;
        const char* clean;
    } cases[] = {{"abc\n", "abc"}, {"\n", ""}, {"a\nb", "ab"}, {"\na\n\nb\n", "ab"},
                 {"a\rb", "a\rb"}};
    for (const auto& c : cases)
        EXPECT_STREQ(strip_line_feeds(c.note), c.clean);
}

TEST(Expand, LongFieldsAndNotesAreCutToFit)
{
    // The lengths sit around the 59 characters a field may fill, and each has its own letter so a
    // mismatch is easy to read.
    const std::string f58(58, 'a'), f59(59, 'b'), f60(60, 'c'), f200(200, 'd');
    // Two limits are at work. In the third row the closing ">" must survive the cut field before
    // it; in the fourth, 58 + 58 = 116 is cut to 79, leaving 21 letters of the second name; in the
    // last, 69 + 10 reaches 79 exactly.
    struct cut_case {
        std::string field;
        std::string note;
        std::string shown;
    } cases[] = {
        {f59, "~N", f59},                         // a field of 59 fits the piece whole
        {f60, "~N", f60.substr(0, 59)},           // one more is cut
        {f200, "<~N>", "<" + f200.substr(0, 59) + ">"},
        {f58, "~N~N", (f58 + f58).substr(0, 79)},  // the working text holds 79
        {f59, std::string(69, 'x') + "~N", std::string(69, 'x') + f59.substr(0, 10)},
    };
    for (const auto& c : cases) {
        fill_caller();
        recording_set_user_string(user_name, c.field.c_str());
        EXPECT_EQ(std::string(expand_codes(c.note.c_str())), c.shown) << c.note;
    }
}

TEST(Expand, TheRunShowsTheNoteCutToTheMessageBuffer)
{
    temp_dir dir;
    fill_caller();
    // "Hi ", the name and " and " take 3 + 59 + 5 = 67 characters, so a message of 69 ends two
    // letters into the second name and the "!" is lost.
    const std::string name(59, 'n');
    recording_set_user_string(user_name, name.c_str());
    recording_set_home(dir.home().c_str());
    recording_run({"1", "0", "1", dir.write("notes.txt", "Hi ~N and ~N!\n")});
    const std::string expected = ("Hi " + name + " and " + name).substr(0, 69);
    EXPECT_EQ(std::string(run_message), expected);
    EXPECT_EQ(recording_row(recorded_frames.at(2), note_row), std::string(5, ' ') + expected);
}

}  // namespace
