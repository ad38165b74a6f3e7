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
        {"CR LF as the 69th character", std::string(68, 'a') + "\r\n", {std::string(68, 'a') + "\n"}},
        {"CR LF after 69", l69 + "\r\nz\r\n", {l69, "\n", "z\n"}},
        {"NUL piece", std::string("a\n\0x\nb\n", 7), {"a\n", ""}},
    };
    for (const auto& c : cases)
        expect_picks(dir.write("notes.txt", c.file), c.pieces, c.label);
}

// The reader's pieces, and where it notices the end, are those of a C library reading the
// file character by character in text mode; random files with long lines, CRs, CR LFs and
// NULs cross its block boundaries.
TEST(pick, reader_reads_as_text_mode_does)
{
    temp_dir dir;
    std::srand(7);
    const char alphabet[] = {'a', 'b', '\n', '\r', '\0', ' '};
    std::vector<std::string> files = {
        std::string(68, 'x') + "\r",       // a CR as the last character, then the end
        std::string(68, 'x') + "\ry",
        std::string(71, 'x') + "\r",
        "abc\r", "\r", "\r\n", "",
    };
    for (int round = 0; round < 40; ++round) {
        std::string content;
        std::size_t size = static_cast<std::size_t>(std::rand() % 200000);
        while (content.size() < size) {
            int run = std::rand() % 150;
            for (int i = 0; i < run; ++i)
                content += 'x';
            content += alphabet[std::rand() % 6];
            if (std::rand() % 4 == 0)
                content += "\r\n";
        }
        files.push_back(content);
    }
    for (std::size_t round = 0; round < files.size(); ++round) {
        std::string path = dir.write("random.txt", files[round]);
        for (int size_limit : {70, 72}) {
            std::FILE* file = std::fopen(path.c_str(), "rb");
            text_reader& reader = *new text_reader;
            ASSERT_TRUE(text_open(reader, path.c_str()));
            char want[80];
            for (int piece = 0;; ++piece) {
                // The reference: one character at a time, a CR before LF read as LF.
                int length = 0;
                while (length < size_limit - 1) {
                    int c = std::getc(file);
                    if (c == EOF)
                        break;
                    if (c == '\r') {
                        int next = std::getc(file);
                        if (next == '\n')
                            c = '\n';
                        else if (next != EOF)
                            std::ungetc(next, file);
                    }
                    want[length++] = static_cast<char>(c);
                    if (c == '\n')
                        break;
                }
                const char* raw;
                int got_length;
                bool crlf;
                bool have = text_next_piece(reader, size_limit, &raw, &got_length, &crlf);
                ASSERT_EQ(have, length > 0) << "round " << round << ", piece " << piece;
                ASSERT_EQ(reader.at_end, std::feof(file) != 0) << "round " << round << ", piece " << piece;
                if (!have)
                    break;
                std::string got(raw, static_cast<std::size_t>(got_length));
                if (crlf)
                    got.back() = '\n';
                ASSERT_EQ(got, std::string(want, static_cast<std::size_t>(length)));
            }
            text_close(reader);
            delete &reader;
            std::fclose(file);
        }
    }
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
