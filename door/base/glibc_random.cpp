// The GNU C library's default generator behind rand and srand, under names of its own, so the door
// draws the same notes and styles from one seed on every C library (glibc_random.h).
// It is the additive feedback generator x[i] = x[i-3] + x[i-31], seeded by 16807 * x mod
// (2^31 - 1), with its first 310 outputs dropped; each draw is 0 to 2^31 - 1.
#include "door/base/glibc_random.h"

#include <cstdint>

namespace {

constexpr int random_degree = 31;
constexpr int random_separation = 3;

std::uint32_t random_state[random_degree];  // the last 31 values, a ring
int random_front = random_separation;       // where the next sum is stored
int random_rear = 0;                        // its other term
bool random_seeded = false;

std::uint32_t random_next()
{
    std::uint32_t value = random_state[random_front] += random_state[random_rear];
    random_front = (random_front + 1) % random_degree;
    random_rear = (random_rear + 1) % random_degree;
    return value >> 1;
}

}  // namespace

void glibc_srand(unsigned seed)
{
    std::int32_t word = seed == 0 ? 1 : static_cast<std::int32_t>(seed);
    random_state[0] = static_cast<std::uint32_t>(word);
    for (int i = 1; i < random_degree; ++i) {
        // 16807 * word mod (2^31 - 1) without overflow (Schrage's method), as glibc computes it.
        std::int32_t hi = word / 127773;
        std::int32_t lo = word % 127773;
        word = 16807 * lo - 2836 * hi;
        if (word < 0)
            word += 2147483647;
        random_state[i] = static_cast<std::uint32_t>(word);
    }
    random_front = random_separation;
    random_rear = 0;
    for (int i = 0; i < random_degree * 10; ++i)
        random_next();
    random_seeded = true;
}

int glibc_rand()
{
    // C's rule: draws before any srand are those of seed 1.
    if (!random_seeded)
        glibc_srand(1);
    return static_cast<int>(random_next());
}
