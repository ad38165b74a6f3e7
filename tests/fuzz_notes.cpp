// Fuzz target for the notes: an input is a caller's fields and a notes file, run through the
// whole plug-in (picker, cleaning, expansion, presentation) against the recording host.
// Parts are separated by the byte 0x1E: name, alias, voice phone, data phone, location,
// comment, sysop, first name, BBS name, then the notes file itself.
#include "host/host_services.h"
#include "run/run.h"
#include "tests/recording_host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A field as the host gives it: cut to the room before the next one.
void fuzz_set_user(int offset, int size, const std::string& text)
{
    recording_set_user_string(offset, text.substr(0, static_cast<std::size_t>(size - 1)).c_str());
}

std::string fuzz_notes_path()
{
    static std::string path = "/tmp/kestrune-fuzz-notes-" + std::to_string(::getpid());
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0x1E && parts.size() < 10)
            parts.emplace_back();
        else
            parts.back() += static_cast<char>(data[i]);
    }
    parts.resize(10);
    // Fields are NUL-terminated strings: what follows a NUL is not part of them.
    for (std::size_t i = 0; i < 9; ++i)
        parts[i] = parts[i].c_str();

    recording_reset();
    fuzz_set_user(user_name, 36, parts[0]);
    fuzz_set_user(user_alias, 36, parts[1]);
    fuzz_set_user(user_voice_phone, 22, parts[2]);
    fuzz_set_user(user_data_phone, 108, parts[3]);
    fuzz_set_user(user_location, 52, parts[4]);
    fuzz_set_user(user_comment, 347, parts[5]);
    recording_set_sysop(parts[6].substr(0, 35).c_str());
    recording_set_slot_string(slot_first_name, parts[7].c_str());
    recording_set_slot_string(slot_bbs_name, parts[8].c_str());
    recording_set_user_byte(user_birth_month, static_cast<std::uint8_t>(size));
    recording_set_user_byte(user_birth_day, static_cast<std::uint8_t>(size >> 8));
    recording_set_speed(static_cast<std::int32_t>(size * 2654435761u));
    recording_set_positioning(size % 2 == 0);
    recording_set_home("/nonexistent/");

    std::FILE* file = std::fopen(fuzz_notes_path().c_str(), "wb");
    if (file == nullptr)
        return 0;
    std::fwrite(parts[9].data(), 1, parts[9].size(), file);
    std::fclose(file);
    recorded_clock = static_cast<std::time_t>(size);
    recording_run({"0", "0", "1", fuzz_notes_path()});

    // Whatever the input, the note that reached the screen fits the message buffer.
    if (std::memchr(run_message, '\0', message_size) == nullptr)
        std::abort();
    if (recorded_ends != 1)
        std::abort();
    std::remove(fuzz_notes_path().c_str());
    return 0;
}
