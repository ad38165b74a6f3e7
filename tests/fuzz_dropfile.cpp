// Fuzz target for the drop-file readers: every input is read as each format in the table,
// and a record that comes back must hold what the readers promise.

#include "door/caller/dropfile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// A field is text cut to fit: its NUL lies inside it.
template <std::size_t size>
void fuzz_check_field(const char (&field)[size])
{
    if (!std::memchr(field, '\0', size))
        std::abort();
}

void fuzz_check(const caller_info& caller)
{
    fuzz_check_field(caller.name);
    fuzz_check_field(caller.first_name);
    fuzz_check_field(caller.alias);
    fuzz_check_field(caller.voice_phone);
    fuzz_check_field(caller.data_phone);
    fuzz_check_field(caller.location);
    fuzz_check_field(caller.comment);
    fuzz_check_field(caller.sysop_name);
    fuzz_check_field(caller.bbs_name);
    bool channel_ok = caller.channel_fd == 0 || caller.channel_fd > 2;
    bool date_ok = (caller.birth_month == 0) == (caller.birth_day == 0) &&
                   caller.birth_month <= 12 && caller.birth_day <= 31;
    if (caller.name[0] == '\0' || caller.speed < 0 || !channel_ok || !date_ok ||
        caller.emu > emulation::avatar)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    for (std::size_t i = 0; dropfile_kind_name(i) != nullptr; ++i) {
        std::string name = dropfile_kind_name(i);
        std::replace(name.begin(), name.end(), '#', '1');  // DORINFO#.DEF as DORINFO1.DEF
        caller_info caller;
        std::string error;
        if (dropfile_parse(name.c_str(), text, size, caller, error))
            fuzz_check(caller);
        else if (error.empty() || error.find('\n') != std::string::npos)
            std::abort();
    }
    return 0;
}
