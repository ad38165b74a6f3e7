// The door's command line: which arguments are host options, what they set, and the one
// line a bad one gives.
#include "door/caller/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct parsed {
    bool ok;
    door_options options;
    std::string error;
};

parsed parse(std::vector<std::string> args)
{
    args.insert(args.begin(), "kestrune");
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    parsed result{};
    result.ok =
        options_parse(static_cast<int>(args.size()), argv.data(), result.options, result.error);
    return result;
}

TEST(Options, DefaultsWithParametersOnly)
{
    parsed p = parse({"1", "50", "2", "notes.txt"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.first_parameter, 1);
    EXPECT_EQ(p.options.home, "./");
    EXPECT_EQ(p.options.dropfile, "");
    EXPECT_EQ(p.options.user, "");
    EXPECT_EQ(p.options.charset, charset_choice::by_default);
    EXPECT_EQ(p.options.log, log_choice::by_default);
    EXPECT_EQ(p.options.idle_seconds, 300);
    EXPECT_FALSE(p.options.telnet);
    EXPECT_FALSE(p.options.help);
    EXPECT_FALSE(p.options.version);
}

TEST(Options, WhereTheParametersStart)
{
    struct row {
        std::vector<std::string> args;
        int first_parameter;
    };
    const row rows[] = {
        {{}, 1},
        {{"--telnet"}, 2},
        {{"--telnet", "0", "50"}, 2},
        {{"-3", "--telnet"}, 1},       // a single dash is a parameter, and so is all after it
        {{"--", "--telnet", "1"}, 2},  // "--" ends the options and is not handed on
        {{"--telnet", "--", "--"}, 3},
        {{"--idle=5", "--home=/x", "1", "--user=a"}, 3},
        {{"1", "2", "3", "4", "5"}, 1},
    };
    for (const row& r : rows) {
        parsed p = parse(r.args);
        ASSERT_TRUE(p.ok) << p.error;
        EXPECT_EQ(p.options.first_parameter, r.first_parameter) << testing::PrintToString(r.args);
    }
}

TEST(Options, Values)
{
    parsed p =
        parse({"--dropfile=/bbs/node1/DOOR32.SYS", "--home=/bbs/kestrune", "--user=Jo Bloggs",
               "--charset=UTF8", "--log=syslog", "--idle=86400", "--telnet", "--", "0"});
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.options.dropfile, "/bbs/node1/DOOR32.SYS");
    EXPECT_EQ(p.options.home, "/bbs/kestrune/");
    EXPECT_EQ(p.options.user, "Jo Bloggs");
    EXPECT_EQ(p.options.charset, charset_choice::utf8);
    EXPECT_EQ(p.options.log, log_choice::system_log);
    EXPECT_EQ(p.options.idle_seconds, 86400);
    EXPECT_TRUE(p.options.telnet);
    EXPECT_EQ(p.options.first_parameter, 9);
}

TEST(Options, HomeKeepsItsSlashAndLastValueWins)
{
    EXPECT_EQ(parse({"--home=/"}).options.home, "/");
    EXPECT_EQ(parse({"--home=dir/"}).options.home, "dir/");
    EXPECT_EQ(parse({"--home=a", "--home=b"}).options.home, "b/");
    EXPECT_EQ(parse({"--charset=utf8", "--charset=cp437"}).options.charset, charset_choice::cp437);
    EXPECT_EQ(parse({"--idle=1"}).options.idle_seconds, 1);
    EXPECT_EQ(parse({"--log=syslog", "--log=STDERR"}).options.log, log_choice::standard_error);
    parsed file = parse({"--log=syslog", "--log=./stderr"});
    EXPECT_EQ(file.options.log, log_choice::file);
    EXPECT_EQ(file.options.log_file, "./stderr");
}

// The log is read from every host option before any of them is checked, so that a typo next
// to a drop file reaches the log a BBS's sysop reads, never the caller's screen. Parameters are
// not options, even when spelled like one: the scan stops where the parser does.
TEST(Options, LogIsChosenBeforeAnyOptionIsChecked)
{
    struct row {
        std::vector<std::string> args;
        log_choice log;
        const char* file;         // log_file
        const char* dropfile;     // what the log's lines name
        const char* home = "./";  // where lines go when the system log cannot be reached
    };
    const row rows[] = {
        {{"--idle=x", "1"}, log_choice::standard_error, "", ""},
        {{"--dropfile=/n1/DOOR.SYS", "--idle=x"}, log_choice::system_log, "", "/n1/DOOR.SYS"},
        {{"--idle=x", "--dropfile=/n1/DOOR.SYS"}, log_choice::system_log, "", "/n1/DOOR.SYS"},
        {{"0", "50", "1", "n", "--dropfile=D"}, log_choice::standard_error, "", ""},
        {{"--", "1", "1", "1", "--log=x.log"}, log_choice::standard_error, "", ""},
        {{"--dropfile=D", "--", "--log=x.log", "--dropfile=E"}, log_choice::system_log, "", "D"},
        {{"--dropfile", "--bogus"}, log_choice::system_log, "", ""},
        {{"--dropfile=", "--bogus"}, log_choice::system_log, "", ""},
        {{"--dropfile=D", "--log="}, log_choice::system_log, "", "D"},
        {{"--log=", "--bogus"}, log_choice::standard_error, "", ""},
        {{"--dropfile=D", "--log=STDERR", "--bogus"}, log_choice::standard_error, "", "D"},
        {{"--log=/var/log/kestrune.log", "--bogus"}, log_choice::file, "/var/log/kestrune.log", ""},
        {{"--dropfile=D", "--log=k.log", "--log=syslog"}, log_choice::system_log, "", "D"},
        {{"--idle=x", "--home=/bbs/k", "--dropfile=D"}, log_choice::system_log, "", "D", "/bbs/k/"},
        {{"--home=/bbs/k", "--home=", "--", "--home=/x"},
         log_choice::standard_error,
         "",
         "",
         "/bbs/k/"},
    };
    for (const row& r : rows) {
        std::vector<char*> argv = {const_cast<char*>("kestrune")};
        for (const std::string& arg : r.args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        door_options options{};
        options_scan_log(static_cast<int>(argv.size()), argv.data(), options);
        SCOPED_TRACE(testing::PrintToString(r.args));
        EXPECT_EQ(options.log, r.log);
        EXPECT_EQ(options.log_file, r.file);
        EXPECT_EQ(options.dropfile, r.dropfile);
        EXPECT_EQ(options.home, r.home);
    }
}

TEST(Options, SysopTools)
{
    parsed check = parse({"--notes-charset=UTF8", "--check", "notes.txt"});
    ASSERT_TRUE(check.ok) << check.error;
    EXPECT_TRUE(check.options.check);
    EXPECT_TRUE(check.options.notes_utf8);
    EXPECT_EQ(check.options.first_parameter, 3);
    parsed every = parse({"--preview", "0", "50", "1", "notes.txt"});
    ASSERT_TRUE(every.ok) << every.error;
    EXPECT_TRUE(every.options.preview);
    EXPECT_EQ(every.options.preview_line, 0);
    EXPECT_FALSE(every.options.notes_utf8);
    parsed one = parse({"--preview=12", "--user=Ann", "3", "50", "1", "notes.txt"});
    ASSERT_TRUE(one.ok) << one.error;
    EXPECT_EQ(one.options.preview_line, 12);
}

TEST(Options, HelpAndVersion)
{
    EXPECT_TRUE(parse({"--help"}).options.help);
    EXPECT_TRUE(parse({"--version", "1"}).options.version);
    EXPECT_NE(std::string(options_help_text()).find("--dropfile=FILE"), std::string::npos);
    EXPECT_EQ(std::string(options_version_text()), "kestrune 1.2\n");
}

// --help is drawn from the option table: it names every option, explains the four parameters
// and fits an 80-column console without wrapping.
TEST(Options, HelpFitsAndNamesEveryOptionAndParameter)
{
    const std::string help = options_help_text();
    int entries = 0;  // lines that start an option's entry: "  --name" or "  kestrune ... --name"
    std::size_t start = 0;
    while (start < help.size()) {
        std::size_t end = help.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the help ends in a line feed";
        std::string line = help.substr(start, end - start);
        EXPECT_LE(line.size(), options_help_width) << line;
        if (line.rfind("  --", 0) == 0 || line.rfind("  kestrune ", 0) == 0)
            ++entries;
        start = end + 1;
    }
    std::vector<std::string> names = options_names();
    EXPECT_EQ(entries, static_cast<int>(names.size()));
    for (const std::string& name : names)
        EXPECT_NE(help.find(name), std::string::npos) << name;
    for (const char* parameter : {"\n  STYLE ", "\n  DELAY ", "\n  SENSITIVITY ", "\n  NOTES "})
        EXPECT_NE(help.find(parameter), std::string::npos) << parameter;
}

TEST(Options, BadOptionsNameThemselves)
{
    struct row {
        std::vector<std::string> args;
        const char* named;  // what the error line must mention
    };
    const row rows[] = {
        {{"--bogus", "1"}, "--bogus"},
        {{"--telnet", "--Telnet"}, "--Telnet"},
        {{"--telnet=yes"}, "--telnet"},
        {{"--help=1"}, "--help"},
        {{"--idle"}, "--idle"},
        {{"--dropfile", "DOOR.SYS"}, "--dropfile"},
        {{"--idle=0"}, "--idle=0"},
        {{"--idle=-5"}, "--idle=-5"},
        {{"--idle=5s"}, "--idle=5s"},
        {{"--idle= 5"}, "--idle= 5"},
        {{"--idle="}, "--idle="},
        {{"--idle=86401"}, "--idle=86401"},
        {{"--idle=99999999999999999999"}, "--idle=99999999999999999999"},
        {{"--charset=latin1"}, "--charset=latin1"},
        {{"--charset="}, "--charset="},
        {{"--log="}, "--log="},
        {{"--log"}, "--log"},
        {{"--home="}, "--home="},
        {{"--dropfile="}, "--dropfile="},
        {{"--user="}, "--user="},
        {{"--dropfiles=x"}, "--dropfiles=x"},
        {{"--bad\nline"}, "--bad\\x0Aline"},  // a line feed cannot break the line
        {{"--idle=\x1b[2J"}, "--idle=\\x1B[2J"},
        {{"--notes-charset=latin1"}, "--notes-charset=latin1"},
        {{"--notes-charset"}, "--notes-charset"},
        {{"--preview=0", "0", "50", "1", "n"}, "--preview=0"},
        {{"--preview=2x", "0", "50", "1", "n"}, "--preview=2x"},
        {{"--preview", "0", "50", "1"}, "--preview"},
        {{"--preview", "--dropfile=DOOR.SYS", "0", "50", "1", "n"}, "--dropfile"},
        {{"--check=n"}, "--check"},
        {{"--check"}, "--check"},
        {{"--check", "a", "b"}, "--check"},
        {{"--check", "--preview", "n"}, "--preview"},
    };
    for (const row& r : rows) {
        parsed p = parse(r.args);
        EXPECT_FALSE(p.ok) << testing::PrintToString(r.args);
        EXPECT_NE(p.error.find(r.named), std::string::npos) << p.error;
        EXPECT_EQ(p.error.find('\n'), std::string::npos) << p.error;
    }
}

}  // namespace
