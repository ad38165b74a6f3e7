// The sweeps: a white head runs across the note and leaves a trail that fades level by
// level; in the mirrored styles a second head runs from the right end at the same time.
#include "show/show.h"

#include "host/host_services.h"
#include "run/state.h"

#include <cstring>

namespace {

// Each put has its own move and colour, also where neither changes: the host is free to
// send fewer bytes for the same screen.
void sweep_put(const char* text, std::int8_t x0, int i, std::uint8_t color)
{
    host_goto_xy(static_cast<std::int16_t>(x0 + i), note_row);
    host_set_color(color);
    host_put_char(text[i]);
}

}  // namespace

void show_sweep(const char* text, std::int16_t style, std::int8_t x0)
{
    const sweep_style& sweep = sweep_styles[style - 2];
    int length = static_cast<int>(std::strlen(text));
    auto pause = static_cast<std::int32_t>(run_delay / 5);
    for (int s = 0; s <= length + sweep.levels - 2; ++s) {
        for (int j = sweep.levels - 1; j >= 0; --j) {
            int i = s - j;
            if (i < 0 || i > length - 1)
                continue;
            sweep_put(text, x0, i, sweep.colors[j]);
            if (sweep.mirrored)
                sweep_put(text, x0, length - 1 - i, sweep.colors[j]);
        }
        host_pause_ms(pause);
    }
}
