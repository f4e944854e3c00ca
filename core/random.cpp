#include "random.h"

namespace {
constexpr int32_t multiplier = 3877;
constexpr int32_t increment = 29573;
constexpr int32_t modulus = 139968;
// Any 32-bit state times the multiplier plus the increment fits in 64 bits.
static_assert(int64_t(INT32_MIN) * multiplier > INT64_MIN / 2 && int64_t(INT32_MAX) * multiplier + increment < INT64_MAX / 2);
}  // namespace

int Random::nextInt() {
    // In 64 bits, and the remainder taken upwards for a negative seed, so that
    // every seed steps into 0 .. modulus - 1; from a state already there (the
    // seeds up to 553895, the default 42 among them) this is the 32-bit step.
    const int64_t next = (int64_t(state) * multiplier + increment) % modulus;
    state = int32_t(next < 0 ? next + modulus : next);
    return state;
}

float Random::nextFloat() { return float(double(nextInt()) / double(modulus - 1)); }
