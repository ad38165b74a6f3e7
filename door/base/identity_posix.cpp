// The login name and the console's charset on a POSIX system. Neither calls getpwuid() nor
// setlocale(): in a static program those load the name services' shared libraries and the
// locale files of the C library it was built with, which another distribution or an empty
// root does not hold, and the answer would then silently differ.
#include "door/base/identity.h"

#include "door/base/files.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <strings.h>
#include <unistd.h>

namespace {

char identity_name[256];  // the login name found in /etc/passwd, NUL-terminated

// The name of a passwd line "name:password:uid:...", copied into identity_name when its
// user id is uid.
bool identity_passwd_line_matches(const char* line, const std::string& uid)
{
    const char* name_end = std::strchr(line, ':');
    const char* password_end = name_end == nullptr ? nullptr : std::strchr(name_end + 1, ':');
    if (name_end == nullptr || name_end == line || password_end == nullptr)
        return false;
    const char* id = password_end + 1;
    std::size_t id_length = std::strcspn(id, ":\n");
    if (id_length != uid.size() || std::strncmp(id, uid.c_str(), id_length) != 0 ||
        id[id_length] != ':')
        return false;
    std::size_t name_length = static_cast<std::size_t>(name_end - line);
    if (name_length >= sizeof identity_name)
        return false;
    std::memcpy(identity_name, line, name_length);
    identity_name[name_length] = '\0';
    return true;
}

// The next line of file without its line end, its first size - 1 bytes kept in line; fits says
// whether that was all of it. False at the end of the file. Read a byte at a time, so that a
// NUL byte in a line ends neither the line nor the next one's start.
bool identity_next_line(std::FILE* file, char* line, std::size_t size, bool& fits)
{
    int c = std::getc(file);
    if (c == EOF)
        return false;
    std::size_t length = 0;
    fits = true;
    for (; c != EOF && c != '\n'; c = std::getc(file)) {
        if (length + 1 < size)
            line[length++] = static_cast<char>(c);
        else
            fits = false;
    }
    line[length] = '\0';
    return true;
}

// The first /etc/passwd entry for the process's user, as the C library's own file lookup
// would find it; "" when the file is missing (an empty root) or has no such entry.
const char* identity_passwd_name()
{
    std::string error;
    std::FILE* passwd = files_open_stream("/etc/passwd", error);
    if (passwd == nullptr)
        return "";
    const std::string uid = std::to_string(getuid());
    char line[1024];
    bool fits = true;  // a line too long to hold is no entry the door can read
    bool found = false;
    while (!found && identity_next_line(passwd, line, sizeof line, fits))
        found = fits && identity_passwd_line_matches(line, uid);
    std::fclose(passwd);
    return found ? identity_name : "";
}

// A codeset as the C library compares them: letters in any case, the dash optional.
bool identity_codeset_is_utf8(const char* codeset, std::size_t length)
{
    return (length == 5 && strncasecmp(codeset, "utf-8", 5) == 0) ||
           (length == 4 && strncasecmp(codeset, "utf8", 4) == 0);
}

}  // namespace

const char* identity_login_name()
{
    for (const char* variable : {"LOGNAME", "USER"}) {
        const char* name = std::getenv(variable);
        if (name != nullptr && name[0] != '\0')
            return name;
    }
    return identity_passwd_name();
}

bool identity_console_utf8()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* locale = std::getenv(variable);
        if (locale == nullptr || locale[0] == '\0')
            continue;
        // language_TERRITORY.codeset@modifier, each part but the first optional
        std::size_t before_modifier = std::strcspn(locale, "@");
        std::size_t dot = std::strcspn(locale, ".");
        if (dot >= before_modifier)
            return false;
        return identity_codeset_is_utf8(locale + dot + 1, before_modifier - dot - 1);
    }
    return false;
}
