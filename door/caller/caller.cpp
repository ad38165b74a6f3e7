// Lays the caller's data out as the host data block the plug-in reads: the user record by
// byte offset, the strings of slots 11, 12 and 14, the system record and the speed.
#include "door/caller/caller.h"

#include "door/base/cp437.h"
#include "host/host_services.h"

#include <cstring>
#include <iterator>

// The seam's data block, defined with its only writer rather than in host.cpp: the wire-bytes
// benchmark lays a caller out through this file under a host of its own, and would otherwise
// have to define the block itself. The recording host of the tests, which has no caller.cpp,
// defines its own.
std::uintptr_t host_data[host_slot_count];

namespace {

unsigned char caller_user_record[user_record_size];
unsigned char caller_system_record[system_record_size];
char caller_first_name[36];
char caller_bbs_name[64];
char caller_home[4096];

// Copies a NUL-terminated field into the record at offset, cut to the room before limit.
void caller_put_string(unsigned char* record, int offset, int limit, const char* text)
{
    caller_copy_field(reinterpret_cast<char*>(record + offset), limit - offset, text);
}

}  // namespace

void caller_copy_field(char* field, int size, const char* text)
{
    if (size <= 0)
        return;
    std::size_t length = std::strlen(text);
    if (length > static_cast<std::size_t>(size - 1))
        length = static_cast<std::size_t>(size - 1);
    std::memcpy(field, text, length);
    field[length] = '\0';
}

void caller_set_first_name(caller_info& caller)
{
    const char* start = caller.name;
    while (*start == ' ')
        ++start;
    std::size_t length = std::strcspn(start, " ");
    if (length >= sizeof caller.first_name)
        length = sizeof caller.first_name - 1;
    std::memcpy(caller.first_name, start, length);
    caller.first_name[length] = '\0';
}

void caller_blank_glyph_carriers(caller_info& caller)
{
    for (char* field : {caller.name, caller.first_name, caller.alias, caller.voice_phone,
                        caller.data_phone, caller.location, caller.comment, caller.sysop_name,
                        caller.bbs_name})
        for (char* c = field; *c != '\0'; ++c)
            if (*c == '\t' || static_cast<unsigned char>(*c) == cp437_line_feed_glyph)
                *c = ' ';
}

void caller_fill_host_data(const caller_info& caller, const char* home, bool positioning)
{
    std::memset(caller_user_record, 0, sizeof caller_user_record);
    std::memset(caller_system_record, 0, sizeof caller_system_record);
    unsigned char* user = caller_user_record;
    caller_put_string(user, user_name, user_alias, caller.name);
    caller_put_string(user, user_alias, user_voice_phone, caller.alias);
    caller_put_string(user, user_voice_phone, user_location, caller.voice_phone);
    caller_put_string(user, user_location, user_comment, caller.location);
    caller_put_string(user, user_comment, user_birth_month, caller.comment);
    user[user_birth_month] = caller.birth_month;
    user[user_birth_day] = caller.birth_day;
    caller_put_string(user, user_data_phone, user_flags, caller.data_phone);
    std::uint32_t flags = positioning ? user_flag_positioning : 0;
    std::memcpy(user + user_flags, &flags, sizeof flags);
    caller_put_string(caller_system_record, system_sysop_name, system_record_size,
                      caller.sysop_name);
    caller_copy_field(caller_first_name, sizeof caller_first_name, caller.first_name);
    caller_copy_field(caller_bbs_name, sizeof caller_bbs_name, caller.bbs_name);
    caller_copy_field(caller_home, sizeof caller_home, home);

    std::memset(host_data, 0, sizeof host_data);
    host_data[slot_user_record] = reinterpret_cast<std::uintptr_t>(caller_user_record);
    host_data[slot_first_name] = reinterpret_cast<std::uintptr_t>(caller_first_name);
    host_data[slot_bbs_name] = reinterpret_cast<std::uintptr_t>(caller_bbs_name);
    host_data[slot_home_dir] = reinterpret_cast<std::uintptr_t>(caller_home);
    host_data[slot_system_record] = reinterpret_cast<std::uintptr_t>(caller_system_record);
    host_data[slot_speed] = static_cast<std::uint32_t>(caller.speed);
}
