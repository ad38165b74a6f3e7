// Drop files against the record they must give or the error they must print: a table of small
// files, each also run with CR LF endings and trailing blank lines, then the files on disk
// (the shipped examples, the faults only a real file has, the password line).

#include "door/caller/dropfile.h"
#include "tests/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <utility>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Strips the file name and then its directory, so tests/dropfile_test.cpp gives the root of the
// source tree. __FILE__ holds the path as the compiler was given it: if that was relative, the
// examples and the manual are found only from the same working directory.
const fs::path source_dir = fs::path(__FILE__).parent_path().parent_path();

// What a file of no format in the table is told, the formats listed from the table itself.
const std::string not_read = "not a drop file this door reads (" + dropfile_names(", ", ", ") + ")";

// A file name of the i-th format: DORINFO#.DEF's node character as 1.
std::string sample_name(std::size_t i)
{
    // The index must be one the table has. Past the last format dropfile_kind_name() gives a null
    // pointer, which a std::string cannot be built from, so a loop over the formats tests for null
    // before it calls here.
    std::string name = dropfile_kind_name(i);
    std::replace(name.begin(), name.end(), '#', '1');
    return name;
}

// The fields that are set, by their code letter, then the emulation, then the channel if
// it is not stdin/stdout: "N=Ann Lee|F=Ann|B=2400|ansi|fd=5".
std::string describe(const caller_info& caller)
{
    // An empty field adds nothing to the text, so an expected string also states which fields must
    // stay empty: a value that strays into another field shows up as an extra part and fails the
    // comparison.
    std::string out;
    auto text = [&](const char* code, const char* value) {
        if (*value)
            out += std::string(code) + "=" + value + "|";
    };
    text("N", caller.name);
    text("F", caller.first_name);
    text("A", caller.alias);
    text("Y", caller.location);
    text("P", caller.voice_phone);
    text("#", caller.data_phone);
    text("C", caller.comment);
    // A speed of 0 counts as not set. That is how the rows with "fast", "-2400" and "99999999999"
    // on the speed line show a refused number: their expected text simply has no B= part.
    if (caller.speed)
        out += "B=" + std::to_string(caller.speed) + "|";
    // Either half is enough to print both, so a birthday only half stored would appear as "V=2/0"
    // and fail a row instead of passing for one that is not set.
    if (caller.birth_month || caller.birth_day)
        out += "V=" + std::to_string(caller.birth_month) + "/" + std::to_string(caller.birth_day) +
               "|";
    text("S", caller.sysop_name);
    text("U", caller.bbs_name);
    // The enumerator's value is the index here, so the names must keep the order of the emulation
    // type. An emulation added there needs a name here too, or the lookup reads past the array.
    const char* emulations[] = {"ascii", "ansi", "avatar"};
    out += emulations[static_cast<int>(caller.emu)];
    if (caller.channel_fd != 0)
        out += "|fd=" + std::to_string(caller.channel_fd);
    return out;
}

// Runs the parser on text in memory and folds both outcomes into one string, so a table row needs
// a single expected value. The size is passed along with the data, which lets a NUL inside the
// text reach the parser instead of ending it. The record is new on each call, so nothing carries
// over from the row before.
std::string parse(const char* name, const std::string& text)
{
    caller_info caller;
    std::string error;
    if (!dropfile_parse(name, text.data(), text.size(), caller, error))
        return "error: " + error;
    return describe(caller);
}

// The counterpart of parse() for a file on disk. Its errors begin with the path as it was passed
// in, where those of parse() begin with the bare name given there.
std::string read_file(const std::string& path)
{
    caller_info caller;
    std::string error;
    if (!dropfile_read(path.c_str(), caller, error))
        return "error: " + error;
    return describe(caller);
}

// Lines given in order, each ended by LF.
std::string lines(std::initializer_list<std::string> texts)
{
    // An empty string still makes a line. With five texts the sixth line is absent, with six of
    // which the last is empty it is there but blank, and the DOOR32.SYS rows expect the same error
    // for both.
    std::string out;
    for (const std::string& text : texts)
        out += text + "\n";
    return out;
}

// A file of count lines, blank but for the numbered ones given.
std::string numbered(std::size_t count, const std::map<std::size_t, std::string>& texts)
{
    // Numbers count from 1, as the line numbers in the error messages do. An entry numbered above
    // count is dropped without a word, so count must reach the last line a row wants to set.
    std::string out;
    for (std::size_t number = 1; number <= count; ++number) {
        auto found = texts.find(number);
        // The parentheses matter: + binds tighter than ?:, so without them the LF would go only to
        // the lines that have text, and the blank ones would vanish and shift every number after
        // them.
        out += (found == texts.end() ? "" : found->second) + "\n";
    }
    return out;
}

// Puts a CR before each LF and leaves other bytes alone. The text must come with bare LF endings,
// since a CR LF in it would turn into CR CR LF.
std::string with_crlf(const std::string& text)
{
    std::string out;
    for (char c : text)
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

std::string door32(const std::string& comm_type, const std::string& handle)
{
    return lines({comm_type, handle, "38400", "Board", "1", "Ann Lee", "ann", "10", "60", "1"});
}

// Longer than any text field it is put into, so the rows that use it show where each is cut: 35
// characters for names, 63 for the board, 346 for the comment. The table copies this string and
// not_read while statics are initialised, which runs from top to bottom, so both must stay above
// it.
const std::string long_text(1000, 'x');

std::string repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

struct dropfile_case {
    const char* name;      // the file's name, which tells the format
    std::string text;      // the file, LF line endings
    std::string expected;  // the record as describe() gives it, or "error: ..."
};

const dropfile_case cases[] = {
    // DOOR32.SYS
    {"DOOR32.SYS",
     lines({"0", "-1", "115200", "Sync 3.20", "5", "Marta Ruiz", "mruiz", "20", "30", "1", "3"}),
     "N=Marta Ruiz|F=Marta|A=mruiz|B=115200|U=Sync 3.20|ansi"},
    {"door32.sys", lines({"2", "0", "", "", "", "Solo"}), "N=Solo|F=Solo|ascii"},
    {"DOOR32.SYS", lines({"2", "5", "38400", "", "", "Marta Ruiz"}),
     "N=Marta Ruiz|F=Marta|B=38400|ascii|fd=5"},
    {"DOOR32.SYS", lines({"2", "5", "", "", "", ""}), "error: DOOR32.SYS line 6: no caller's name"},
    {"DOOR32.SYS", lines({"2", "5", "", "", ""}), "error: DOOR32.SYS line 6: no caller's name"},
    {"DOOR32.SYS", "", "error: DOOR32.SYS line 6: no caller's name"},
    {"DOOR32.SYS", lines({"0", "-1", "", "", "", "   \t "}),
     "error: DOOR32.SYS line 6: no caller's name"},
    {"DOOR32.SYS", lines({"0", "-1", "fast", "", "", "  Marta Ruiz  "}),
     "N=Marta Ruiz|F=Marta|ascii"},
    {"DOOR32.SYS", lines({"0", "-1", "99999999999", "", "", "Marta"}), "N=Marta|F=Marta|ascii"},
    {"DOOR32.SYS", lines({"0", "-1", "-2400", "", "", "Marta"}), "N=Marta|F=Marta|ascii"},
    {"DOOR32.SYS", lines({"0", "-1", "", long_text, "", long_text, long_text}),
     "N=" + std::string(35, 'x') + "|F=" + std::string(35, 'x') + "|A=" + std::string(35, 'x') +
         "|U=" + std::string(63, 'x') + "|ascii"},

    // DOOR.SYS: the 52-line form, the 31-line form, the variants of line 20 and line 32
    {"DOOR.SYS",
     numbered(52, {{1, "COM0"},
                   {2, "57600"},
                   {10, "Ann Lee"},
                   {11, "Oslo"},
                   {12, "555-0100"},
                   {13, "555-0199"},
                   {14, "hunter2"},
                   {20, "GR"},
                   {32, "02/29/80"},
                   {35, "Sy Sop"},
                   {36, "Annie"},
                   {50, "Likes cats"}}),
     "N=Ann Lee|F=Ann|A=Annie|Y=Oslo|P=555-0100|#=555-0199|C=Likes cats|B=57600|V=2/29|"
     "S=Sy Sop|ansi"},
    {"door.sys", numbered(31, {{1, "COM1:"}, {2, "2400"}, {10, "Ann Lee"}, {20, "NG"}}),
     "N=Ann Lee|F=Ann|B=2400|ascii"},
    {"DOOR.SYS", numbered(20, {{10, "Ann"}, {20, "7E"}}), "N=Ann|F=Ann|ascii"},
    {"DOOR.SYS", numbered(20, {{10, "Ann"}, {20, "RIP"}}), "N=Ann|F=Ann|ansi"},
    {"DOOR.SYS", numbered(20, {{10, "Ann"}, {20, "gr"}}), "N=Ann|F=Ann|ansi"},
    {"DOOR.SYS", numbered(20, {{10, "Ann"}, {20, "GRX"}}), "N=Ann|F=Ann|ascii"},
    {"DOOR.SYS", numbered(32, {{10, "Ann"}, {32, "12-31-1999"}}), "N=Ann|F=Ann|V=12/31|ascii"},
    {"DOOR.SYS", numbered(32, {{10, "Ann"}, {32, "02/30/80"}}), "N=Ann|F=Ann|ascii"},
    {"DOOR.SYS", numbered(32, {{10, "Ann"}, {32, "13/01/80"}}), "N=Ann|F=Ann|ascii"},
    {"DOOR.SYS", numbered(32, {{10, "Ann"}, {32, "junk"}}), "N=Ann|F=Ann|ascii"},
    {"DOOR.SYS", numbered(52, {{10, "Ann"}, {50, long_text}}),
     "N=Ann|F=Ann|C=" + std::string(346, 'x') + "|ascii"},
    {"DOOR.SYS", numbered(9, {{1, "COM1:"}}), "error: DOOR.SYS line 10: no caller's name"},

    // DORINFO#.DEF under its names, with the variants of lines 2-3, 5, 7-8 and 10
    {"DORINFO1.DEF",
     lines({"THE BOARD", "SY", "SOP", "COM1", "19200 BAUD,N,8,1", "0", "ANN", "LEE", "OSLO", "1",
            "30", "60", "-1"}),
     "N=ANN LEE|F=ANN|Y=OSLO|B=19200|S=SY SOP|U=THE BOARD|ansi"},
    {"dorinfo3.def", lines({"Board", "Sy Sop", "", "COM0", "57600", "0", "Annie", "", "", "2"}),
     "N=Annie|F=Annie|B=57600|S=Sy Sop|U=Board|ansi"},
    {"DORINFOA.DEF", lines({"", "", "", "", "", "", "Ann", "Lee", "", "0"}),
     "N=Ann Lee|F=Ann|ascii"},
    {"DORINFO.DEF", lines({"", "", "", "", "", "", "Ann", "", "", "junk"}), "N=Ann|F=Ann|ascii"},
    {"Dorinfo1.Def", lines({"", "", "", "", "", "", "", "Lee", "", "3"}), "N=Lee|F=Lee|ascii"},
    {"DORINFO1.DEF", lines({"Board", "Sy", "Sop", "COM1", "2400 BAUD,N,8,1", "0", " ", ""}),
     "error: DORINFO1.DEF line 7: no caller's name"},

    // CHAIN.TXT: line 20 as a rate, as KB for the local console, as junk
    {"CHAIN.TXT",
     numbered(30, {{1, "7"},
                   {2, "Annie"},
                   {3, "Ann Lee"},
                   {14, "1"},
                   {20, "2400"},
                   {22, "The Board"},
                   {23, "Sy Sop"}}),
     "N=Ann Lee|F=Ann|A=Annie|B=2400|S=Sy Sop|U=The Board|ansi"},
    {"chain.txt", numbered(20, {{3, "Ann Lee"}, {14, "0"}, {20, "KB"}}), "N=Ann Lee|F=Ann|ascii"},
    {"CHAIN.TXT", numbered(20, {{3, "Ann"}, {14, "yes"}, {20, "2400bps"}}),
     "N=Ann|F=Ann|B=2400|ascii"},
    {"CHAIN.TXT", lines({"7", "Annie"}), "error: CHAIN.TXT line 3: no caller's name"},

    // names in UTF-8 or code page 437, each field and each DORINFO name line read by itself
    // and cut to the record's 35 characters, never inside a character
    {"DOOR32.SYS", lines({"0", "-1", "", "", "", "\xc3\x89mile Zola", "\x90mi"}),
     "N=\x90mile Zola|F=\x90mile|A=\x90mi|ascii"},
    {"DOOR32.SYS", lines({"0", "-1", "", "", "", repeated("\xc3\xa9", 40)}),
     "N=" + repeated("\x82", 35) + "|F=" + repeated("\x82", 35) + "|ascii"},
    {"DOOR32.SYS", lines({"0", "-1", "", "", "", "\xc3\x89mile \x90"}),
     "N=\xc3\x89mile \x90|F=\xc3\x89mile|ascii"},
    {"DORINFO1.DEF", lines({"", "", "", "", "", "", "\xc3\x89mile", "Zol\x85", "", "0"}),
     "N=\x90mile Zol\x85|F=\x90mile|ascii"},

    // what is no drop file
    {"EXITINFO.BBS", lines({"Ann"}), "error: EXITINFO.BBS: " + not_read},
    {"DORINFO10.DEF", lines({"Ann"}), "error: DORINFO10.DEF: " + not_read},
    {"DOOR32.SYS", "0\n-1\n\n\n\nAnn\0Lee\n"s,
     "error: DOOR32.SYS: holds NUL bytes: a binary file, not a drop file"},
};

// Every row must give the same result in all five forms, so no expected text may depend on how the
// lines end or on what blank lines follow the last one.
TEST(Dropfile, GivesTheRecordOrTheErrorWhateverTheLineEndings)
{
    for (const dropfile_case& c : cases) {
        // Each text in the table that is not empty ends with LF, so exactly that byte goes and
        // never a character of the last line. A row whose last line is blank loses that line
        // altogether here, and must still give the same result.
        std::string unended = c.text.empty() ? c.text : c.text.substr(0, c.text.size() - 1);
        const std::pair<const char*, std::string> forms[] = {
            {"LF", c.text},
            {"CR LF", with_crlf(c.text)},
            {"no last LF", unended},
            {"trailing blank lines", c.text + "\n\n"},
            {"CR LF, trailing blank lines", with_crlf(c.text + "\n\n")},
        };
        for (const auto& [form, text] : forms)
            EXPECT_EQ(parse(c.name, text), c.expected) << c.name << ", " << form << ":\n" << c.text;
    }
}

#ifdef _WIN32
// Windows BBSes name the file with a drive, backslashes and any case.
TEST(Dropfile, WindowsPathsAreToldApartByTheFilesOwnName)
{
    // The second path has a drive but no separator after it, and the third mixes both kinds of
    // slash, so cutting at the last backslash alone would not find the name in either.
    const char* paths[] = {"C:\\BBS\\NODE1\\door32.sys", "c:door32.sys",
                           "D:/bbs/temp1\\Door32.Sys", "\\\\server\\bbs\\DOOR32.SYS"};
    for (const char* path : paths)
        EXPECT_EQ(parse(path, lines({"2", "1234", "", "", "", "Ann Lee"})),
                  "N=Ann Lee|F=Ann|ascii|fd=1234")
            << path;
}
#endif

// Line 1 comm type, line 2 handle: only a socket above stderr is the caller's channel. Any
// other comm type, or type 2 with a handle no socket can have, gets one line for the sysop;
// the placeholders BBSes write (type 0, handle 0 or -1) get none.
TEST(Dropfile, TakesTheDoor32HandleOnlyForASocketAboveStderr)
{
    struct channel_case {
        const char* comm_type;
        const char* handle;
        int fd;
        const char* note;  // a part of the sysop's line, or "" for none
    };
    const channel_case channels[] = {
        {"2", "5", 5, ""},
        {"2", "600", 600, ""},
        {"0", "-1", 0, ""},
        {"2", "0", 0, ""},
        {"2", "-1", 0, ""},
        {"0", "7", 0, ""},
        {"0", "", 0, ""},
        {"2", "2", 0, "handle 2 is standard output or error"},
        {"2", "5x", 0, "handle 5x is no number"},
        {"2", "", 0, "gives comm type 2 but no handle"},
        {"2", "-7", 0, "handle -7 is out of the range"},
        {"2", "2147483648", 0, "handle 2147483648 is out of the range"},
        {"2", "4294967295", 0, "handle 4294967295 is out of the range"},
        {"2", "99999999999", 0, "handle 99999999999 is out of the range"},
        {"1", "5", 0, "comm type is 1 (a serial port)"},
        {"3", "5", 0, "comm type is 3, which the door does not know"},
        {"two", "5", 0, "comm type is two,"},
        {"", "", 0, "gives no comm type"},
        {"2\x1b", "5", 0, "comm type is 2\\x1B,"},
    };
    for (const channel_case& c : channels) {
        caller_info caller;
        std::string error;
        std::string text = door32(c.comm_type, c.handle);
        ASSERT_TRUE(dropfile_parse("DOOR32.SYS", text.data(), text.size(), caller, error));
        std::string note = caller.channel_note;
        EXPECT_EQ(caller.channel_fd, c.fd) << c.comm_type << "/" << c.handle;
        if (*c.note == '\0') {
            EXPECT_EQ(note, "") << c.comm_type << "/" << c.handle;
        } else {
            EXPECT_NE(note.find(c.note), std::string::npos) << note;
            EXPECT_TRUE(note.ends_with("; using standard input and output")) << note;
        }
    }
}

TEST(Dropfile, MapsDoor32Emulations)
{
    // Codes 3 and 4 count as ansi, while 5, a negative number, junk and a blank line all fall back
    // to ascii, the plainest of the three.
    const std::pair<const char*, emulation> codes[] = {
        {"0", emulation::ascii}, {"1", emulation::ansi},  {"2", emulation::avatar},
        {"3", emulation::ansi},  {"4", emulation::ansi},  {"5", emulation::ascii},
        {"", emulation::ascii},  {"x", emulation::ascii}, {"-1", emulation::ascii},
    };
    for (const auto& [code, emu] : codes) {
        caller_info caller;
        std::string error;
        std::string text = numbered(10, {{6, "Ann"}, {10, code}});
        ASSERT_TRUE(dropfile_parse("DOOR32.SYS", text.data(), text.size(), caller, error));
        EXPECT_EQ(caller.emu, emu) << "line 10: " << code;
    }
}

TEST(Dropfile, RefusesAFileTooBigToBeADropFile)
{
    // The first ten lines alone are a valid record, so size is the only ground for refusing it: 13
    // bytes of lines and 65536 spaces make 65549, over the limit of 65536.
    std::string text = numbered(10, {{6, "Ann"}}) + std::string(64 * 1024, ' ');
    EXPECT_EQ(parse("DOOR32.SYS", text), "error: DOOR32.SYS: over 64 KiB: too big for a drop file");
}

class DropfileOnDisk : public testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running. With an empty path the names
    // joined to it would be relative, and the tests would create their files in the working
    // directory.
    void SetUp() override { ASSERT_FALSE(scratch.path.empty()); }

    temp_dir scratch;
};

TEST_F(DropfileOnDisk, ReadsTheExamples)
{
    const fs::path examples = source_dir / "examples";
    const std::map<std::string, const char*> files = {
        {"DOOR32.SYS",
         "N=Marguerite Okafor|F=Marguerite|A=Daisy|B=115200|U=Harbour Light BBS|ansi"},
        {"DOOR.SYS",
         "N=Tobias Lindqvist|F=Tobias|A=Pike|Y=Duluth, MN|P=218-555-0143|"
         "#=218-555-0199|C=Collects shortwave QSL cards|B=38400|V=4/17|"
         "S=Ruth Abernathy|ansi"},
        {"DORINFO1.DEF",
         "N=PRIYA RAMASWAMY|F=PRIYA|Y=HALIFAX, NS|B=19200|S=ANSELM VOSS|"
         "U=THE RUSTY ANCHOR|ansi"},
        {"CHAIN.TXT",
         "N=Dmitri Sokolov|F=Dmitri|A=Nightjar|B=57600|S=Celeste Marchetti|"
         "U=Northwind Exchange|ansi"},
    };
    // The format table drives the loop, not the map above, so a format added to the door without
    // an example fails by name. The count is asserted first because at() would throw for a missing
    // key.
    for (std::size_t i = 0; dropfile_kind_name(i) != nullptr; ++i) {
        std::string name = sample_name(i);
        ASSERT_EQ(files.count(name), 1u) << "no example of " << name;
        EXPECT_EQ(read_file((examples / name).string()), files.at(name)) << name;
    }
}

// The manual and the reference page list the formats the door reads, as --help does; the
// other pages name none, so a new format is added in these two and the table.
TEST(Dropfile, TheManualNamesEveryFormat)
{
    for (const char* page : {"kestrune.1", "reference.md"}) {
        std::ifstream file(source_dir / "doc" / page);
        std::string text;
        for (std::string word; file >> word;)
            text += (text.empty() ? "" : " ") + word;
        EXPECT_NE(text.find(dropfile_names(", ", " or ")), std::string::npos) << page;
    }
}

TEST_F(DropfileOnDisk, KeepsNoTraceOfTheDoorSysPassword)
{
    std::string path =
        scratch.write("DOOR.SYS", with_crlf(numbered(52, {{10, "Ann Lee"}, {14, "Sw0rdf1sh"}})));
    caller_info caller;
    std::string error;
    ASSERT_TRUE(dropfile_read(path.c_str(), caller, error)) << error;
    const char* bytes = reinterpret_cast<const char*>(&caller);
    EXPECT_EQ(std::string_view(bytes, sizeof caller).find("Sw0rdf1sh"), std::string_view::npos);
    EXPECT_EQ(describe(caller), "N=Ann Lee|F=Ann|ascii");
    // The record never held the password line: what counts is the text the reader keeps.
    std::string kept;
    ASSERT_TRUE(dropfile_kept_text(path.c_str(), kept, error)) << error;
    EXPECT_EQ(kept.find("Sw0rdf1sh"), std::string::npos);
    EXPECT_EQ(std::count(kept.begin(), kept.end(), '\n'), 52) << "every line is kept";
    EXPECT_NE(kept.find("Ann Lee"), std::string::npos);
}

TEST_F(DropfileOnDisk, NamesTheFileItCannotRead)
{
    const std::string missing = (scratch.path / "DOOR.SYS").string();
    const std::string directory = (scratch.path / "DOOR32.SYS").string();
    // The directory bears a valid drop file name, so it gets past the check of the name and is
    // refused for what it is.
    fs::create_directory(directory);
    const std::string binary = scratch.write("CHAIN.TXT", "7\nAnnie\nAnn\0\n"s);
    // One byte over the limit, the smallest size refused. It holds no caller's name either, so the
    // expected message shows that size is judged before the lines are.
    const std::string big = scratch.write("door.sys", std::string(64 * 1024 + 1, '\n'));
    const std::string other = scratch.write("KESTRUNE.BAD", "Ann\n");
    const std::pair<std::string, std::string> faults[] = {
        {missing, missing + ": No such file or directory"},
        {directory, directory + ": a directory, not a regular file"},
        {binary, binary + ": holds NUL bytes: a binary file, not a drop file"},
        {big, big + ": over 64 KiB: too big for a drop file"},
        {other, other + ": " + not_read},
    };
    for (const auto& [path, error] : faults)
        EXPECT_EQ(read_file(path), "error: " + error);
}

// A path is the BBS's to choose: a line feed in it must not make two lines of the sysop's
// log, nor an ESC or BEL act on the terminal that shows it.
TEST_F(DropfileOnDisk, ShowsControlBytesOfThePathAsHex)
{
    // A hex escape in a literal runs on for as long as hex digits follow. Here '[' ends the first
    // one and the closing quote the second; a letter from a to f put after either would change the
    // byte.
    const fs::path node = scratch.path / "node\n1\x1b[2J\a\x7f";
    fs::create_directory(node);
    // The text the error must show: LF becomes \x0A, ESC \x1B, BEL \x07 and DEL \x7F, each as four
    // visible characters, while the "1" and "[2J" between them stay as they are.
    const std::string shown = (scratch.path / "node\\x0A1\\x1B[2J\\x07\\x7F").string();
    const std::string nameless = scratch.write("node\n1\x1b[2J\a\x7f/DOOR32.SYS", "2\n5\n");
    // One error each from opening a file, from reading its lines and from judging its name, since
    // each message must show the path in the same way. NOTES.TXT is never created, yet the answer
    // is about its format: the name is checked before the file is opened.
    const std::pair<std::string, std::string> faults[] = {
        {(node / "DOOR.SYS").string(), shown + "/DOOR.SYS: No such file or directory"},
        {nameless, shown + "/DOOR32.SYS line 6: no caller's name"},
        {(node / "NOTES.TXT").string(), shown + "/NOTES.TXT: " + not_read},
    };
    for (const auto& [path, error] : faults)
        EXPECT_EQ(read_file(path), "error: " + error);
}

}  // namespace
