// A host for measuring: it forwards the plug-in's drawing to the screen writer, flushes where
// the door's host does (a pause above 0 ms, a key wait), never sleeps, and counts beside it
// what a writer that sends a full position and colour before every character would send.
#include "bench/bench_host.h"

#include "door/base/files.h"
#include "door/screen/screen.h"
#include "host/host_services.h"

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>


bench_counts bench_count;

namespace {

struct bench_host_state {
    bool avatar;  // the terminal speaks AVATAR/0, not ANSI
    int column;   // the naive writer's cursor, from 1
    int row;      // from 1
    int color;    // colour set by the plug-in, 0..15
};

bench_host_state bench;

int digits(int n)
{
    return n >= 10 ? 2 : 1;
}

// ESC[r;cH and ESC[0;3Xm or ESC[0;1;3Xm; AVATAR ^V^H r c and ^V^A a.
std::size_t naive_character_cost()
{
    if (bench.avatar)
        return 4 + 3 + 1;
    return static_cast<std::size_t>(4 + digits(bench.row) + digits(bench.column) + (bench.color >= 8 ? 9 : 7) + 1);
}

void naive_char(unsigned char c)
{
    if (c == '\f') {
        bench_count.naive += bench.avatar ? 4 : 11;  // ^V^A 7 ^L; ESC[0m ESC[2J ESC[H
        bench.column = 1;
        bench.row = 1;
    } else if (c == '\n') {
        bench_count.naive += 2;
        bench.column = 1;
        bench.row = bench.row < 25 ? bench.row + 1 : 25;
    } else if (c == '\r') {
        bench_count.naive += 1;
        bench.column = 1;
    } else {
        bench_count.naive += naive_character_cost();
        if (++bench.column > 80) {
            bench.column = 1;
            bench.row = bench.row < 25 ? bench.row + 1 : 25;
        }
    }
}

void bench_flush(bool place_cursor)
{
    std::size_t floor = screen_flush_floor(place_cursor);
    std::string out;
    screen_flush(out, place_cursor);
    bench_count.writer += out.size();
    if (!out.empty()) {
        bench_count.floor += floor;
        ++bench_count.frames;
    }
}

}  // namespace

void bench_start(bool avatar)
{
    bench_count = bench_counts{};
    bench = bench_host_state{avatar, 1, 1, 7};
    screen_start(screen_options{avatar ? emulation::avatar : emulation::ansi, false, false});
}

void bench_end()
{
    bench_flush(true);
}

void host_print(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0)
        return;
    auto size = static_cast<std::size_t>(length) < sizeof text ? static_cast<std::size_t>(length) : sizeof text - 1;
    screen_text(text, size);
    for (std::size_t i = 0; i < size; ++i)
        naive_char(static_cast<unsigned char>(text[i]));
}

void host_put_char(char c)
{
    screen_put(static_cast<unsigned char>(c));
    naive_char(static_cast<unsigned char>(c));
}

void host_set_color(std::uint8_t color)
{
    screen_color(color);
    bench.color = color & 15;
}

void host_goto_xy(std::int16_t column, std::int16_t row)
{
    screen_move(column, row);
    bench.column = column < 1 ? 1 : column > 80 ? 80 : column;
    bench.row = row < 1 ? 1 : row > 25 ? 25 : row;
}

char host_wait_key(const char* accepted)
{
    bench_flush(true);
    return accepted[0];
}

void host_pause_ms(std::int32_t ms)
{
    if (ms > 0)
        bench_flush(false);
}

void host_end_run()
{
    throw std::runtime_error("the plug-in ended the run");
}

std::FILE* host_open_text(const char* path)
{
    std::string ignored;
    return files_open_stream(path, ignored);
}

void host_log_missing_file(const char*) {}

void host_check_run() {}

const char* host_pass_string(const char* text)
{
    return text;
}
