// Bytes on the wire for each style: the screen writer against a writer that positions and
// colours every character in full, and against the fewest bytes each frame could cost.
#include "bench/bench_host.h"

#include "door/caller/caller.h"
#include "host/host_services.h"
#include "run/run.h"
#include "show/show.h"

#include <cstdio>
#include <string>
#include <cstring>

namespace {

// 69 characters, the longest note a run shows.
constexpr char note[] = "Welcome back to the board, caller: the file areas were updated today.";
static_assert(sizeof note - 1 == 69);

bench_counts wire_bytes_run(bool avatar, int style)
{
    bench_start(avatar);
    host_print("\f");
    show_note(note, static_cast<std::int16_t>(style));
    bench_end();
    return bench_count;
}

void wire_bytes_table(bool avatar)
{
    std::printf("%s, a 69-character note, delay %d ms\n", avatar ? "AVATAR/0" : "ANSI", run_delay);
    std::printf("style  frames  writer   naive  floor  writer/naive\n");
    bench_counts sweeps{};
    for (int style = 1; style <= style_count; ++style) {
        bench_counts c = wire_bytes_run(avatar, style);
        std::printf("%5d  %6d  %6zu  %6zu  %5zu  %11.1f%%\n", style, c.frames, c.writer, c.naive, c.floor,
                    100.0 * static_cast<double>(c.writer) / static_cast<double>(c.naive));
        if (style >= 2) {
            sweeps.writer += c.writer;
            sweeps.naive += c.naive;
            sweeps.floor += c.floor;
            sweeps.frames += c.frames;
        }
    }
    std::string sweeps_name = "2-" + std::to_string(style_count);
    std::printf("%5s  %6d  %6zu  %6zu  %5zu  %11.1f%%\n\n", sweeps_name.c_str(), sweeps.frames,
                sweeps.writer, sweeps.naive, sweeps.floor,
                100.0 * static_cast<double>(sweeps.writer) / static_cast<double>(sweeps.naive));
}

}  // namespace

int main()
{
    caller_info caller{};
    caller_copy_field(caller.name, sizeof caller.name, "Bench Caller");
    caller_set_first_name(caller);
    caller.emu = emulation::ansi;
    caller_fill_host_data(caller, "./", true);
    run_delay = 100;
    wire_bytes_table(false);
    wire_bytes_table(true);
    return 0;
}
