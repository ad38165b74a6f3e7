// Picking a note: which pieces of a notes file count, that each can be drawn, and the
// screens for files that cannot be read.
#include "notes/notes.h"
#include "run/run.h"
#include "tests/recording_host.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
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

TEST(Pick, CountsAndDrawsEveryPiece)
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
        {"CR LF as the 69th character",
         std::string(68, 'a') + "\r\n",
         {std::string(68, 'a') + "\n"}},
        {"CR LF after 69", l69 + "\r\nz\r\n", {l69, "\n", "z\n"}},
        {"NUL piece", std::string("a\n\0x\nb\n", 7), {"a\n", ""}},
    };
    for (const auto& c : cases)
        expect_picks(dir.write("notes.txt", c.file), c.pieces, c.label);
}

// A C library reading the file character by character in text mode, a CR before LF read as
// LF: each piece, the offset of its first byte, and whether reading it reached the end.
struct reference_piece {
    std::string text;
    long long offset;
    bool at_end;
};
std::vector<reference_piece> reference_pieces(const std::string& content, int size_limit)
{
    std::vector<reference_piece> pieces;
    std::size_t at = 0;
    bool eof = false;
    auto get = [&]() -> int {
        if (at < content.size())
            return static_cast<unsigned char>(content[at++]);
        eof = true;
        return EOF;
    };
    for (;;) {
        std::string piece;
        auto offset = static_cast<long long>(at);
        while (static_cast<int>(piece.size()) < size_limit - 1) {
            int c = get();
            if (c == EOF)
                break;
            if (c == '\r') {
                int next = get();
                if (next == '\n')
                    c = '\n';
                else if (next != EOF)
                    --at;
            }
            piece += static_cast<char>(c);
            if (c == '\n')
                break;
        }
        pieces.push_back({piece, offset, eof});
        if (piece.empty())
            break;
    }
    return pieces;
}

// The count a piece-by-piece reading gives: pieces before the one that reaches the end,
// those starting with NUL left out.
long long reference_count(const std::vector<reference_piece>& pieces)
{
    long long count = 0;
    for (const reference_piece& p : pieces) {
        if (p.at_end || p.text.empty())
            break;
        count += p.text[0] != '\0';
    }
    return count;
}

// Files that put line feeds, CR LF pairs, NUL bytes, the file's end and 69-character
// lines at every distance around the end of the first 64 KiB block, after filler lines that
// move where the pieces start; every other one ends there, the rest go on.
std::vector<std::string> block_end_files()
{
    const std::size_t block = 1 << 16;
    const std::string l69(69, 'y');
    const std::string patterns[] = {
        "\r\n",
        std::string(1, '\0'),
        "\n",
        l69 + "\n",
        l69 + "\r\n",
        std::string(68, 'y') + "\r\n",
        l69 + l69 + "\r\nz\n",
        std::string("\0\r\n", 3),
        "\r",
    };
    const std::string fillers[] = {"\n", "ab\n", std::string(69, 'x'),
                                   std::string(100, 'x') + "\r\n"};
    std::vector<std::string> files;
    for (const std::string& filler : fillers) {
        for (const std::string& pattern : patterns) {
            for (std::size_t back = 0; back <= 72; ++back) {
                std::string content;
                while (content.size() + filler.size() + back < block + filler.size())
                    content += filler;
                content.resize(block - back, 'w');
                content += pattern;
                files.push_back(back % 2 == 0 ? content : content + "tail\n");
            }
        }
    }
    return files;
}

std::vector<std::string> edge_and_random_files()
{
    std::vector<std::string> files = {
        std::string(68, 'x') + "\r",  // a CR as the last character, then the end
        std::string(68, 'x') + "\ry",
        std::string(71, 'x') + "\r",
        std::string(138, 'x') + "\r",
        std::string("\0", 1) + std::string(68, 'x') + "\r",
        std::string(69, 'x') + std::string("\0", 1) + "x",
        "abc\r",
        "\r",
        "\r\n",
        "",
    };
    std::srand(7);
    const char alphabet[] = {'a', 'b', '\n', '\r', '\0', ' '};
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
    return files;
}

// The reader's pieces, and where it notices the end, are those of the reference; random
// files with long lines, CRs, CR LFs and NULs cross its block boundaries.
TEST(Pick, ReaderReadsAsTextModeDoes)
{
    temp_dir dir;
    std::vector<std::string> files = edge_and_random_files();
    for (std::size_t round = 0; round < files.size(); ++round) {
        std::string path = dir.write("random.txt", files[round]);
        for (int size_limit : {70, 72}) {
            std::vector<reference_piece> want = reference_pieces(files[round], size_limit);
            auto reader = std::make_unique<text_reader>();
            ASSERT_TRUE(text_open(*reader, path.c_str()));
            for (std::size_t piece = 0; piece < want.size(); ++piece) {
                const char* raw;
                int got_length;
                bool crlf;
                bool have = text_next_piece(*reader, size_limit, &raw, &got_length, &crlf);
                ASSERT_EQ(have, !want[piece].text.empty())
                    << "round " << round << ", piece " << piece;
                ASSERT_EQ(reader->at_end, want[piece].at_end)
                    << "round " << round << ", piece " << piece;
                if (!have)
                    break;
                std::string got(raw, static_cast<std::size_t>(got_length));
                if (crlf)
                    got.back() = '\n';
                ASSERT_EQ(got, want[piece].text);
            }
            text_close(*reader);
        }
    }
}

// Counting by blocks gives the reference's count; every mark it leaves is where the
// reference's piece of that number starts; and a fetch through the marks gives the
// reference's piece. A table of three marks fills and thins out many times over.
TEST(Pick, BlockCountAndMarkedFetchMatchTheReference)
{
    temp_dir dir;
    std::vector<std::string> files = edge_and_random_files();
    std::size_t first_block_file = files.size();
    for (std::string& file : block_end_files())
        files.push_back(std::move(file));
    auto reader = std::make_unique<text_reader>();
    auto marks = std::make_unique<text_checkpoints>();
    for (std::size_t round = 0; round < files.size(); ++round) {
        std::string path = dir.write("notes.txt", files[round]);
        bool random = round < first_block_file;
        for (int size_limit : {70, 72}) {
            if (!random && size_limit != 70)
                continue;  // the notes' piece size is the one whose block ends are laid out
            std::vector<reference_piece> want = reference_pieces(files[round], size_limit);
            auto readable = static_cast<long long>(want.size()) - 1;
            for (int limit : {0, 3}) {
                SCOPED_TRACE("round " + std::to_string(round) + ", size " +
                             std::to_string(size_limit) + ", marks " + std::to_string(limit));
                ASSERT_TRUE(text_open(*reader, path.c_str()));
                marks->limit = limit;
                ASSERT_EQ(text_count_pieces(*reader, size_limit, *marks), reference_count(want));
                text_close(*reader);
                std::set<long long> fetch;
                for (int m = 0; m < marks->count; ++m) {
                    const text_checkpoint& mark = marks->at[m];
                    ASSERT_LE(mark.piece, readable) << "mark " << m;
                    ASSERT_EQ(mark.offset, want[static_cast<std::size_t>(mark.piece)].offset)
                        << "mark " << m << " of piece " << mark.piece;
                    for (long long d = -1; d <= 2; ++d)
                        fetch.insert(mark.piece + d);
                }
                // The large files' pieces far from a mark read a block each: a few will do.
                for (int i = 0; random && i < 20 && readable > 0; ++i)
                    fetch.insert(std::rand() % readable);
                fetch.insert(readable - 1);
                for (long long p : fetch) {
                    if (p < 0 || p >= readable)
                        continue;
                    const std::string& text = want[static_cast<std::size_t>(p)].text;
                    ASSERT_TRUE(text_open(*reader, path.c_str()));
                    text_seek_piece(*reader, *marks, p, size_limit);
                    char got[80];
                    ASSERT_TRUE(text_read_piece(*reader, got, size_limit)) << "piece " << p;
                    ASSERT_EQ(std::string(got), text.substr(0, text.find('\0'))) << "piece " << p;
                    text_close(*reader);
                }
            }
        }
    }
}

// A stream that cannot seek (the host's transcoding stream will be one) still gives the piece
// the marks point at, by walking from its start.
TEST(Pick, FetchFromAStreamThatCannotSeekWalksFromTheStart)
{
    temp_dir dir;
    std::string content;
    for (int line = 0; content.size() < 200000; ++line)
        content += "line " + std::to_string(line) + std::string(line % 90, '.') + "\r\n";
    std::string path = dir.write("notes.txt", content);
    std::vector<reference_piece> want = reference_pieces(content, 70);
    auto reader = std::make_unique<text_reader>();
    auto marks = std::make_unique<text_checkpoints>();
    ASSERT_TRUE(text_open(*reader, path.c_str()));
    ASSERT_EQ(text_count_pieces(*reader, 70, *marks), reference_count(want));
    text_close(*reader);
    ASSERT_GE(marks->count, 3);
    for (std::size_t p : {want.size() / 2, want.size() - 2}) {
        ASSERT_TRUE(text_open(*reader, path.c_str()));
        std::fclose(reader->file);
        reader->file = popen(("cat " + path).c_str(), "r");
        ASSERT_NE(reader->file, nullptr);
        text_seek_piece(*reader, *marks, static_cast<long long>(p), 70);
        char got[80];
        ASSERT_TRUE(text_read_piece(*reader, got, 70));
        EXPECT_EQ(std::string(got), want[p].text) << "piece " << p;
        pclose(reader->file);
        reader->file = nullptr;
    }
}

TEST(Pick, FileWithoutCountedPieceEndsTheRunWithAClearScreen)
{
    temp_dir dir;
    for (const std::string& content : {std::string(""), std::string("no line feed")}) {
        recording_reset();
        recording_set_home(dir.home().c_str());
        recording_run({"1", "50", "1", dir.write("notes.txt", content)});
        EXPECT_EQ(recorded_calls, (std::vector<host_call>{{call_kind::print, "\f", 0, 0}}));
    }
}

TEST(Pick, UnreadableNotesShowTheMissingFileScreen)
{
    temp_dir dir;
    std::filesystem::create_directory(dir.path / "folder");
    const std::string too_long = dir.home() + std::string(5000, 'n');
    for (const std::string& path : {dir.home() + "missing.txt", dir.home() + "folder", too_long}) {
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
        // The sysop hears of the notes file once; the missing KESTRUNE.BAD is no fault.
        EXPECT_EQ(recorded_missing_files, std::vector<std::string>{path});
    }
}

TEST(Pick, MissingFileScreenInItsColours)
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
