#include "random.h"

namespace {
constexpr int32_t multiplier = 3877;
constexpr int32_t increment = 29573;
constexpr int32_t modulus = 139968;
// The largest state times the multiplier plus the increment still fits.
static_assert(int64_t(modulus - 1) * multiplier + increment <= INT32_MAX);
}  // namespace

int Random::nextInt() {
    state = (state * multiplier + increment) % modulus;
    return state;
}

float Random::nextFloat() { return float(double(nextInt()) / double(modulus - 1)); }
