// Drop files: reads the file the BBS writes for the caller into caller_info, one short reader
// per format and one row per format in dropfile_kinds, told by the file's name in any case.
// Laying the caller out for the plug-in and opening the channel are left to caller.cpp and main.

#include "door/caller/dropfile.h"

#include "door/base/cp437.h"
#include "door/base/files.h"
#include "door/base/log.h"

#include <unistd.h>
#include <climits>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A drop file is a few hundred bytes; anything this big is not one, and reading it whole
// would only waste memory.
constexpr std::size_t dropfile_max_size = 64 * 1024;
constexpr const char* dropfile_too_big = "over 64 KiB: too big for a drop file";

// The lines of a drop file, numbered from 1 as every format's description numbers them.
struct dropfile_text {
    std::vector<std::string_view> lines;  // without their LF or CR LF
};

bool dropfile_is_blank(char c)
{
    return c == ' ' || c == '\t';
}

char dropfile_upper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool dropfile_equal_ignoring_case(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (dropfile_upper(a[i]) != dropfile_upper(b[i]))
            return false;
    return true;
}

std::string_view dropfile_trim(std::string_view text)
{
    while (!text.empty() && dropfile_is_blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && dropfile_is_blank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Splits at LF; a CR before the LF (DOS writers, WWIV, ENiGMA) goes with it. A last line
// without its LF still counts; the empty piece after a final LF does not.
dropfile_text dropfile_split(std::string_view text)
{
    dropfile_text file;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        file.lines.push_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    return file;
}

// Line number (from 1) without surrounding blanks; a line the file does not have is empty.
std::string_view dropfile_line(const dropfile_text& file, std::size_t number)
{
    if (number == 0 || number > file.lines.size())
        return {};
    return dropfile_trim(file.lines[number - 1]);
}

// The leading decimal number of text ("38400 BAUD,N,8,1" gives 38400); text that does not
// start with a digit, or a number past 32 bits, is junk and gives 0.
std::int32_t dropfile_leading_number(std::string_view text)
{
    std::int64_t value = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > INT32_MAX)
            return 0;
    }
    return static_cast<std::int32_t>(value);
}

// A field that must be a whole integer (comm type, handle, emulation code); anything else,
// an empty field included, gives fallback.
int dropfile_integer(std::string_view text, int fallback)
{
    bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    if (text.empty() || text.size() > 10)
        return fallback;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return fallback;
        value = value * 10 + (c - '0');
    }
    if (negative)
        value = -value;
    return value < INT_MIN || value > INT_MAX ? fallback : static_cast<int>(value);
}

// A node number for the sysop's log lines; 0 when the line holds none.
int dropfile_node(std::string_view text)
{
    int node = dropfile_integer(text, 0);
    return node > 0 ? node : 0;
}

// A field as code page 437, which the record holds. BBSes write names in either that or UTF-8
// (some pass on the bytes a caller's terminal sent), so the field is turned into code page 437
// before it is cut to the record's size: a long name is cut between characters, never inside
// one.
std::string dropfile_text_of(std::string_view text)
{
    return cp437_text_from_either(text.data(), text.size());
}

template <std::size_t size>
void dropfile_put(char (&field)[size], std::string_view text)
{
    caller_copy_field(field, static_cast<int>(size), dropfile_text_of(text).c_str());
}

// Two halves with one space between them, or whichever half is not blank (DORINFO's first
// and last name lines; the last is blank for a one-word name). Each line is read by itself.
template <std::size_t size>
void dropfile_put_joined(char (&field)[size], std::string_view first, std::string_view last)
{
    std::string joined = dropfile_text_of(first);
    if (!first.empty() && !last.empty())
        joined += ' ';
    joined += dropfile_text_of(last);
    caller_copy_field(field, static_cast<int>(size), joined.c_str());
}

// mm/dd/yy (or mm-dd-yy); a month or day out of range leaves both 0, as for no date.
void dropfile_put_birth_date(caller_info& caller, std::string_view text)
{
    static constexpr int days_in_month[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    std::size_t slash = text.find_first_of("/-");
    if (slash == std::string_view::npos)
        return;
    int month = dropfile_integer(text.substr(0, slash), 0);
    std::string_view rest = text.substr(slash + 1);
    int day = dropfile_integer(rest.substr(0, rest.find_first_of("/-")), 0);
    if (month < 1 || month > 12 || day < 1 || day > days_in_month[month - 1])
        return;
    caller.birth_month = static_cast<std::uint8_t>(month);
    caller.birth_day = static_cast<std::uint8_t>(day);
}

// Only a socket handed over by number is the caller's own channel (type 2, handle above
// stderr). Mystic's 2/0 is a pty on stdin, ENiGMA's 2/-1 and Synchronet's 0/-1 mean stdio,
// and WWIV writes type 0 even beside its socket's number: all of those talk on stdin/stdout,
// silently. Any other type, or type 2 with a handle no socket can have, gets a line.
void dropfile_door32_channel(std::string_view comm_type, std::string_view handle,
                             caller_info& caller)
{
    int type = dropfile_integer(comm_type, -1);
    int fd = dropfile_integer(handle, -1);
    caller.channel_fd = type == 2 && fd > 2 ? fd : 0;
    std::string note;
    if (type == 1) {
        note = "the drop file's comm type is 1 (a serial port), which the door does not speak";
    } else if (comm_type.empty()) {
        note = "the drop file gives no comm type";
    } else if (type != 0 && type != 2) {
        note = "the drop file's comm type is " + door_shown(comm_type.substr(0, 24)) +
               ", which the door does not know";
    } else if (type == 2 && handle.empty()) {
        note = "the drop file gives comm type 2 but no handle";
    } else if (type == 2 && caller.channel_fd == 0 && handle != "0" && handle != "-1") {
        std::string_view digits = handle.substr(handle.front() == '-' ? 1 : 0);
        bool number = !digits.empty() && digits.find_first_not_of("0123456789") == digits.npos;
        note = "the drop file's handle " + door_shown(handle.substr(0, 24)) + " is " +
               (fd == 1 || fd == 2 ? "standard output or error, not a socket"
                : number           ? "out of the range of a socket's handle"
                                   : "no number");
    }
    if (!note.empty())
        note += "; using standard input and output";
    caller_copy_field(caller.channel_note, sizeof caller.channel_note, note.c_str());
}

// 0 ASCII, 1 ANSI, 2 AVATAR; 3 (RIP) and 4 (max graphics) fall back to ANSI.
emulation dropfile_door32_emulation(std::string_view text)
{
    switch (dropfile_integer(text, 0)) {
        case 1:
        case 3:
        case 4:
            return emulation::ansi;
        case 2:
            return emulation::avatar;
        default:
            return emulation::ascii;
    }
}

// GR is graphics (ANSI), RIP callers speak ANSI too; NG and 7E (7-bit caller) are plain text.
emulation dropfile_door_sys_emulation(std::string_view text)
{
    bool graphics =
        dropfile_equal_ignoring_case(text, "GR") || dropfile_equal_ignoring_case(text, "RIP");
    return graphics ? emulation::ansi : emulation::ascii;
}

void dropfile_read_door32(const dropfile_text& file, caller_info& caller)
{
    // line 1: comm type (0 local, 1 serial, 2 telnet); line 2: comm handle
    dropfile_door32_channel(dropfile_line(file, 1), dropfile_line(file, 2), caller);
    caller.speed = dropfile_leading_number(dropfile_line(file, 3));  // line 3: baud rate
    dropfile_put(caller.bbs_name, dropfile_line(file, 4));  // line 4: BBS software (ENiGMA: name)
    // line 5: user record number
    dropfile_put(caller.name, dropfile_line(file, 6));   // line 6: real name
    dropfile_put(caller.alias, dropfile_line(file, 7));  // line 7: handle
    // line 8: security level; line 9: minutes left
    caller.emu = dropfile_door32_emulation(dropfile_line(file, 10));  // line 10: emulation
    caller.node = dropfile_node(dropfile_line(file, 11));  // line 11: node number
}

void dropfile_read_door_sys(const dropfile_text& file, caller_info& caller)
{
    // line 1: COM port (COM0: local)
    caller.speed = dropfile_leading_number(dropfile_line(file, 2));  // line 2: baud rate
    // line 3: parity; line 4: node number
    caller.node = dropfile_node(dropfile_line(file, 4));
    // lines 5-9: DTE rate, screen, printer, page bell, caller alarm
    dropfile_put(caller.name, dropfile_line(file, 10));         // line 10: user's full name
    dropfile_put(caller.location, dropfile_line(file, 11));     // line 11: calling from
    dropfile_put(caller.voice_phone, dropfile_line(file, 12));  // line 12: home phone
    dropfile_put(caller.data_phone, dropfile_line(file, 13));   // line 13: work/data phone
    // line 14: the password, never read; lines 15-19: security, times on, last call, time left
    caller.emu = dropfile_door_sys_emulation(dropfile_line(file, 20));  // line 20: GR, NG, 7E
    // lines 21-31: page length ... daily download limit, the end of the 31-line form
    dropfile_put_birth_date(caller, dropfile_line(file, 32));  // line 32: birth date mm/dd/yy
    // lines 33-34: MAIN and GEN directories
    dropfile_put(caller.sysop_name, dropfile_line(file, 35));  // line 35: sysop's name
    dropfile_put(caller.alias, dropfile_line(file, 36));       // line 36: alias
    // lines 37-49: event time ... total K downloaded
    dropfile_put(caller.comment, dropfile_line(file, 50));  // line 50: user comment
    // lines 51-52: doors opened, messages left
}

void dropfile_read_dorinfo(const dropfile_text& file, caller_info& caller)
{
    dropfile_put(caller.bbs_name, dropfile_line(file, 1));  // line 1: BBS name
    // line 2: sysop's first name (WWIV: the whole name); line 3: last name, may be blank
    dropfile_put_joined(caller.sysop_name, dropfile_line(file, 2), dropfile_line(file, 3));
    // line 4: COM port (COM0 local)
    // line 5: "38400 BAUD,N,8,1" or a bare rate (ENiGMA)
    caller.speed = dropfile_leading_number(dropfile_line(file, 5));
    // line 6: networked flag
    // line 7: caller's first name; line 8: last name, blank for a one-word name
    dropfile_put_joined(caller.name, dropfile_line(file, 7), dropfile_line(file, 8));
    dropfile_put(caller.location, dropfile_line(file, 9));  // line 9: city, blank if unknown
    // line 10: graphics: 0 none, 1 ANSI (QuickBBS and most), 2 ANSI colour (RBBS)
    int graphics = dropfile_integer(dropfile_line(file, 10), 0);
    caller.emu = graphics == 1 || graphics == 2 ? emulation::ansi : emulation::ascii;
    // lines 11-13: security level, minutes left, FOSSIL flag
}

void dropfile_read_chain(const dropfile_text& file, caller_info& caller)
{
    // line 1: user number
    dropfile_put(caller.alias, dropfile_line(file, 2));  // line 2: alias
    dropfile_put(caller.name, dropfile_line(file, 3));   // line 3: real name
    // lines 4-13: call sign, age, sex, gold, last logon, columns, lines, security, co-sysop, sysop
    caller.emu = dropfile_integer(dropfile_line(file, 14), 0) == 1 ? emulation::ansi
                                                                   : emulation::ascii;  // line 14
    // lines 15-19: remote flag, seconds left, GFILES and DATA dirs, log file
    caller.speed = dropfile_leading_number(dropfile_line(file, 20));  // line 20: baud, KB local
    // line 21: COM port number
    dropfile_put(caller.bbs_name, dropfile_line(file, 22));    // line 22: system name
    dropfile_put(caller.sysop_name, dropfile_line(file, 23));  // line 23: sysop's name
    // lines 24-31: logon time, seconds on, transfers, parity, com rate, net node
}

// One row per format this door reads; the lookup, --help and the error lines all come from
// here. In the name, '#' stands for a node character that may also be left out: Synchronet
// writes hex, door kits look for A-Z, ENiGMA 0 and a-z, and some packages write DORINFO.DEF.
using dropfile_reader = void(const dropfile_text&, caller_info&);

struct dropfile_kind {
    const char* name;           // the base name, matched in any case and listed as it stands
    dropfile_reader* read;      // fills the record from the file's lines
    std::size_t name_line;      // the line that holds the caller's name (the first, DORINFO)
    std::size_t password_line;  // a line never kept in memory, 0 if the format has none
};

constexpr dropfile_kind dropfile_kinds[] = {
    {"DOOR32.SYS", dropfile_read_door32, 6, 0},
    {"DOOR.SYS", dropfile_read_door_sys, 10, 14},
    {"DORINFO#.DEF", dropfile_read_dorinfo, 7, 0},
    {"CHAIN.TXT", dropfile_read_chain, 3, 0},
};

bool dropfile_is_node(char c)
{
    c = dropfile_upper(c);
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z');
}

// base against a row's name: in any case, with '#' as one node character or none.
bool dropfile_name_matches(std::string_view base, std::string_view name)
{
    std::size_t node = name.find('#');
    if (node == std::string_view::npos)
        return dropfile_equal_ignoring_case(base, name);
    std::string_view head = name.substr(0, node);
    std::string_view tail = name.substr(node + 1);
    if (base.size() < head.size() + tail.size() ||
        !dropfile_equal_ignoring_case(base.substr(0, head.size()), head) ||
        !dropfile_equal_ignoring_case(base.substr(base.size() - tail.size()), tail))
        return false;
    std::size_t middle = base.size() - head.size() - tail.size();
    return middle == 0 || (middle == 1 && dropfile_is_node(base[head.size()]));
}

// The row for the file's base name, or nullptr for a file this door does not read.
const dropfile_kind* dropfile_kind_of(std::string_view path)
{
    std::string_view base = files_base_name(path);
    for (const dropfile_kind& kind : dropfile_kinds)
        if (dropfile_name_matches(base, kind.name))
            return &kind;
    return nullptr;
}

std::string dropfile_fault(const char* path, const std::string& what)
{
    return door_shown(path) + ": " + what;
}

// Reads the file whole, bounded, except the bytes of password_line, which are dropped as they
// arrive so that no copy of the password outlives the small read buffer, and that is wiped.
bool dropfile_slurp(int fd, const char* path, std::size_t password_line, std::string& text,
                    std::string& error)
{
    char chunk[4096];
    long long total = 0;
    std::size_t line = 1;
    std::string fault;
    while (fault.empty()) {
        std::size_t got = 0;
        if (!files_read_at(fd, total, chunk, sizeof chunk, got, fault) || got == 0)
            break;
        total += static_cast<long long>(got);
        if (total > static_cast<long long>(dropfile_max_size))
            fault = dropfile_too_big;
        for (std::size_t i = 0; i < got && fault.empty(); ++i) {
            if (chunk[i] == '\n')
                ++line;
            else if (line == password_line)
                continue;
            text += chunk[i];
        }
    }
    files_wipe(chunk, sizeof chunk);
    if (!fault.empty())
        error = dropfile_fault(path, fault);
    return fault.empty();
}

bool dropfile_load(const char* path, caller_info& caller, std::string& error)
{
    caller = caller_info{};
    if (!dropfile_kind_of(path))
        return dropfile_parse(path, "", 0, caller, error);
    std::string text;
    return dropfile_kept_text(path, text, error) &&
           dropfile_parse(path, text.data(), text.size(), caller, error);
}

}  // namespace

bool dropfile_kept_text(const char* path, std::string& text, std::string& error)
{
    text.clear();
    const dropfile_kind* kind = dropfile_kind_of(path);
    std::size_t password_line = kind != nullptr ? kind->password_line : 0;
    int fd = -1;
    std::string why;
    if (!files_open_regular(path, fd, why)) {
        error = dropfile_fault(path, why);
        return false;
    }
    bool slurped = dropfile_slurp(fd, path, password_line, text, error);
    ::close(fd);
    return slurped;
}

std::string dropfile_names(const char* between, const char* before_last)
{
    std::string names;
    constexpr std::size_t count = std::size(dropfile_kinds);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            names += i + 1 == count ? before_last : between;
        names += dropfile_kinds[i].name;
    }
    return names;
}

const char* dropfile_kind_name(std::size_t i)
{
    return i < std::size(dropfile_kinds) ? dropfile_kinds[i].name : nullptr;
}

bool dropfile_parse(const char* name, const char* text, std::size_t length, caller_info& caller,
                    std::string& error)
{
    caller = caller_info{};
    const dropfile_kind* kind = dropfile_kind_of(name);
    std::string fault;
    if (!kind)
        fault = "not a drop file this door reads (" + dropfile_names(", ", ", ") + ")";
    else if (length > dropfile_max_size)
        fault = dropfile_too_big;
    else if (length && std::memchr(text, '\0', length))
        fault = "holds NUL bytes: a binary file, not a drop file";
    if (!fault.empty()) {
        error = dropfile_fault(name, fault.c_str());
        return false;
    }
    kind->read(dropfile_split(std::string_view(text, length)), caller);
    if (caller.name[0] == '\0') {
        error =
            door_shown(name) + " line " + std::to_string(kind->name_line) + ": no caller's name";
        caller = caller_info{};
        return false;
    }
    caller_set_first_name(caller);
    return true;
}

bool dropfile_read(const char* path, caller_info& caller, std::string& error)
{
    if (dropfile_load(path, caller, error))
        return true;
    // Every fault starts with the path; a relative one is followed by the directory it was
    // taken from, which only a file read from disk has.
    error.replace(0, door_shown(path).size(), door_shown_path(path));
    return false;
}
