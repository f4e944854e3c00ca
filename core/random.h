// The benchmark's linear congruential generator. Its sequence is fixed by the
// seed (42 by default), so every run draws the same sprites.
#pragma once

#include <cstdint>

class Random {
public:
    Random() : state(42) {}
    explicit Random(int seed) : state(seed) {}

    void setSeed(int seed) { state = seed; }

    // The next state, 0 to 139967.
    int nextInt();
    // The next state divided by 139967: 0.0 to 1.0, both ends included.
    float nextFloat();

private:
    int32_t state;
};
