// Presents the note: the plain line for terminals that cannot be positioned, the pulse, and
// the hand-over of the other styles to the sweeps. Every animated style draws on row 13.
#include "show/show.h"

#include "host/host_services.h"
#include "run/state.h"

#include <cstring>

namespace {

struct pulse_phase {
    std::uint8_t color;
    bool uses_delay;      // the white phase lasts the run's delay
    std::int32_t pause;   // milliseconds, for the other phases
};

constexpr pulse_phase pulse_phases[] = {
    {8, false, 50}, {7, false, 50}, {15, true, 0}, {7, false, 50}, {8, false, 50},
};

// Ten line feeds, not twelve: from the top of a cleared screen the plain note stands on
// row 11, where callers of this door have always seen it.
void show_plain_line(const char* text, std::int8_t x0, std::int16_t delay)
{
    host_print("\n\n\n\n\n\n\n\n\n\n");
    for (int i = 1; i < x0; ++i)
        host_print(" ");
    host_set_color(8);
    host_print("%s", text);
    host_pause_ms(static_cast<std::int16_t>(delay + 100));
}

void show_pulse(const char* text, std::int8_t x0, std::int16_t delay)
{
    for (const pulse_phase& phase : pulse_phases) {
        host_goto_xy(x0, note_row);
        host_set_color(phase.color);
        host_print("%s", text);
        host_pause_ms(phase.uses_delay ? delay : phase.pause);
    }
}

}  // namespace

void show_note(const char* text, std::int16_t style)
{
    auto length = static_cast<std::int16_t>(std::strlen(text));
    auto x0 = static_cast<std::int8_t>(40 - length / 2);
    if ((host_user_flags() & user_flag_positioning) == 0) {
        show_plain_line(text, x0, run_delay);
        return;
    }
    if (style == 1)
        show_pulse(text, x0, run_delay);
    else if (style >= 2 && style <= style_count)
        show_sweep(text, style, x0);
}
