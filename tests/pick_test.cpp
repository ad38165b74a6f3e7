// Picking a note: which pieces of a notes file count, that each can be drawn, and the
// screens for files that cannot be read.
#include "notes/notes.h"
#include "run/run.h"
#include "tests/recording_host.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace {

// Picks with seeds 0..199 and returns each seed's note, checking that the piece picked is
// the one the seed's draw names.
void expect_picks(const std::string& path, const std::vector<std::string>& pieces,
                  const std::string& label)
{
    std::set<std::size_t> seen;
    for (unsigned seed = 0; seed < 200; ++seed) {
        recording_reset();
        std::snprintf(run_path, sizeof run_path, "%s", path.c_str());
        run_message[0] = '\0';
        std::srand(seed);
        std::size_t k = static_cast<std::size_t>(std::rand() % static_cast<int>(pieces.size()));
        std::srand(seed);
        pick_note();
        ASSERT_EQ(std::string(run_message), pieces[k]) << label << ", seed " << seed;
        seen.insert(k);
    }
    EXPECT_EQ(seen.size(), pieces.size()) << label << ": every piece can be drawn";
}

TEST(pick, counts_and_draws_every_piece)
{
    temp_dir dir;
    const std::string l69(69, 'a');
    const std::string l100 = std::string(69, 'b') + std::string(31, 'c');
    struct pick_case {
        const char* label;
        std::string file;
        std::vector<std::string> pieces;  // the note drawn for k = 1, 2, ...
    } cases[] = {
        {"three lines", "a\nb\nc\n", {"a\n", "b\n", "c\n"}},
        {"unended short last line", "a\nb\nlast", {"a\n", "b\n"}},
        {"unended last line of 69", "a\n" + l69, {"a\n", l69}},
        {"line of 100", l100 + "\n", {std::string(69, 'b'), std::string(31, 'c') + "\n"}},
        {"line of exactly 69", l69 + "\nz\n", {l69, "\n", "z\n"}},
        {"CR LF endings", "a\r\nb\r\n", {"a\n", "b\n"}},
        {"lone CR kept", "a\rb\n", {"a\rb\n"}},
        {"blank line", "a\n\nb\n", {"a\n", "\n", "b\n"}},
        // A piece starting with NUL is not counted, yet the fetch still reads it as one of
        // its k pieces: the second draw then shows an empty note.
        {"NUL piece", std::string("a\n\0x\nb\n", 7), {"a\n", ""}},
    };
    for (const auto& c : cases)
        expect_picks(dir.write("notes.txt", c.file), c.pieces, c.label);
}

TEST(pick, file_without_counted_piece_ends_the_run_with_a_clear_screen)
{
    temp_dir dir;
    for (const std::string& content : {std::string(""), std::string("no line feed")}) {
        recording_reset();
        recording_set_home(dir.home().c_str());
        recording_run({"1", "50", "1", dir.write("notes.txt", content)});
        EXPECT_EQ(recorded_calls, (std::vector<host_call>{{call_kind::print, "\f", 0, 0}}));
    }
}

TEST(pick, unreadable_notes_show_the_missing_file_screen)
{
    temp_dir dir;
    std::filesystem::create_directory(dir.path / "folder");
    const std::string too_long = dir.home() + std::string(5000, 'n');
    for (const std::string& path :
         {dir.home() + "missing.txt", dir.home() + "folder", too_long}) {
        recording_reset();
        recording_set_home(dir.home().c_str());
        recording_run({"1", "50", "1", path});
        std::string out = recording_output();
        EXPECT_NE(out.find("Could not find file " + path + "\n\n"), std::string::npos);
        EXPECT_EQ(recorded_calls.back().text, "\f");
        ASSERT_GE(recorded_frames.size(), 1u);
        EXPECT_EQ(recorded_calls[recorded_calls.size() - 2].kind, call_kind::wait);
        EXPECT_EQ(recorded_ends, 1);
        // No second form feed: the screen's own cleared the screen.
        EXPECT_EQ(std::count(out.begin(), out.end(), '\f'), 1);
    }
}

TEST(pick, missing_file_screen_in_its_colours)
{
    temp_dir dir;
    recording_reset();
    recording_set_home(dir.home().c_str());
    const std::string path = dir.home() + "gone.txt";
    recording_run({"1", "50", "1", path});
    // The banner's last output, then the message in grey and the path in white.
    auto it = std::find(recorded_calls.begin(), recorded_calls.end(),
                        host_call{call_kind::print, "Could not find file ", 0, 0});
    ASSERT_NE(it, recorded_calls.end());
    EXPECT_EQ(*(it - 1), (host_call{call_kind::color, "", 7, 0}));
    EXPECT_EQ(*(it + 1), (host_call{call_kind::color, "", 15, 0}));
    EXPECT_EQ(*(it + 2), (host_call{call_kind::print, path + "\n\n", 0, 0}));
}

}  // namespace
