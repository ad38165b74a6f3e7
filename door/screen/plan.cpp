// One frame on the known screen: the ways it can open (nothing, a scroll, a clear), the cells
// each leaves to send, and the cheapest of them, sent, or only priced for the benchmark's
// floor. One loop over the openings serves both, so the floor is the door's own planning.
#include "door/screen/writer.h"

#include <cstring>
#include <utility>

namespace {

constexpr int exact_cells = 10;  // frames with up to this many changed cells are ordered exactly
constexpr int floor_exact_cells = 12;  // the floor searches a little further: it is not paced

enum class opening { none, scroll, clear };

// send: the bytes of the way, its cells in runs beyond exact_cells. floor: the fewest bytes
// any order could take (exact up to floor_exact_cells, a bound from below beyond), nothing
// written.
enum class plan_mode { send, floor };

screen_plan plan;

// The opening bytes of a frame and the screen they leave. A clear resets the colour first
// where it may not be grey on black, since erasing paints with the colour in force.
int frame_open(opening kind, screen_plan& p, screen_term& t, std::string* out)
{
    int cost = 0;
    if (kind == opening::clear) {
        for (auto& row : p.base)
            for (screen_cell& c : row)
                c = screen_cell{' ', 7};
        if (t.color != 7) {
            t.color = unknown_color;  // a full reset, whatever the background is
            cost += screen_append_color(out, t, 7);
        }
        const char* clear = screen_model.codes->clear;
        cost += static_cast<int>(std::strlen(clear));
        if (out != nullptr)
            *out += clear;
        t = screen_model.codes->after_clear;
        return cost;
    }
    int shift = kind == opening::scroll ? screen_model.scrolled : 0;
    for (int row = 0; row < screen_rows; ++row)
        for (int column = 0; column < screen_columns; ++column)
            p.base[row][column] = row + shift < screen_rows
                                      ? screen_model.shown[row + shift][column]
                                      : screen_cell{' ', 7};
    if (shift > 0) {
        // From column 1, a line feed lands in column 1 also where something turns it into CR LF.
        cost += screen_move_cursor(nullptr, t, 1, screen_rows, out);
        cost += shift;
        if (out != nullptr)
            out->append(static_cast<std::size_t>(shift), '\n');
    }
    return cost;
}

void frame_list_changes(screen_plan& p)
{
    p.changes.clear();
    p.mask = 0;
    p.sent_below = 0;
    for (int row = 1; row <= screen_rows; ++row)
        for (int column = 1; column <= screen_columns; ++column) {
            const screen_cell& want = screen_model.drawn[row - 1][column - 1];
            short& index = p.index[row - 1][column - 1];
            index = -1;
            if (screen_same_look(p.base[row - 1][column - 1], want))
                continue;
            index = static_cast<short>(p.changes.size());
            unsigned char glyph = screen_blank(want) ? static_cast<unsigned char>(' ') : want.glyph;
            p.changes.push_back(screen_change{column, row, glyph, want.color});
        }
}

// The bytes of one way to the drawing, appended where out is given.
int frame_plan_cost(plan_mode mode, opening kind, screen_plan& p, bool place_cursor, screen_term& t,
                    std::string* out)
{
    int cost = frame_open(kind, p, t, out);
    frame_list_changes(p);
    // Writing the last cell of the screen scrolls it on some terminals.
    if (p.index[screen_rows - 1][screen_columns - 1] >= 0)
        return impossible;
    screen_term finish{screen_model.column, screen_model.row, 0};
    std::size_t exact = mode == plan_mode::floor ? floor_exact_cells : exact_cells;
    if (p.changes.size() <= exact)
        return cost + screen_order_exact(p, t, place_cursor ? &finish : nullptr, out);
    if (mode == plan_mode::floor)
        return cost + screen_order_floor(p, t);
    cost += screen_order_runs(p, t, out);
    if (place_cursor)
        cost += screen_move_cursor(&p, t, finish.column, finish.row, out);
    return cost;
}

// A bound from below on the bytes of one way to the drawing, cheap to take, so that a way
// which cannot beat the best found so far is not searched at all.
int frame_plan_floor(opening kind, screen_plan& p, screen_term t)
{
    int cost = frame_open(kind, p, t, nullptr);
    frame_list_changes(p);
    return cost + screen_order_floor(p, t);
}

// The cheapest way over the openings, or impossible. Sending, each way is priced by writing it
// out and the cheapest one's bytes are kept in best_bytes, so no way is searched twice; this
// runs at every pause, and its time is taken from the caller's frame.
int plan_openings(plan_mode mode, bool place_cursor, screen_term& best_term,
                  std::string& best_bytes)
{
    static std::string candidate;
    int best_cost = impossible;
    best_bytes.clear();
    for (opening kind : {opening::none, opening::scroll, opening::clear}) {
        if (kind == opening::scroll && screen_model.scrolled == 0)
            continue;
        if (best_cost != impossible && frame_plan_floor(kind, plan, screen_model.term) >= best_cost)
            continue;
        screen_term t = screen_model.term;
        candidate.clear();
        std::string* out = mode == plan_mode::send ? &candidate : nullptr;
        int cost = frame_plan_cost(mode, kind, plan, place_cursor, t, out);
        if (cost < best_cost) {
            best_cost = cost;
            best_term = t;
            std::swap(best_bytes, candidate);
        }
    }
    return best_cost;
}

}  // namespace

void screen_plan_flush(std::string& out, bool place_cursor)
{
    static std::string best_bytes;
    screen_term best_term = screen_model.term;
    if (plan_openings(plan_mode::send, place_cursor, best_term, best_bytes) == impossible) {
        frame_plan_cost(plan_mode::send, opening::none, plan, place_cursor, screen_model.term,
                        &out);
    } else {
        out += best_bytes;
        screen_model.term = best_term;
    }
    std::memcpy(screen_model.shown, screen_model.drawn, sizeof screen_model.shown);
    screen_model.scrolled = 0;
}

std::size_t screen_plan_floor(bool place_cursor)
{
    screen_term best_term{};
    std::string no_bytes;
    return static_cast<std::size_t>(
        plan_openings(plan_mode::floor, place_cursor, best_term, no_bytes));
}
