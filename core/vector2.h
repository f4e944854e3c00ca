// A pair of floats for screen positions and sizes.
#pragma once

#include <cstddef>
#include <type_traits>

struct Vector2 {
    float x;
    float y;

    // Leaves both floats unset, like Color: arrays are allocated, then filled.
    Vector2() = default;
    Vector2(float x_, float y_) : x(x_), y(y_) {}
};

static_assert(sizeof(Vector2) == 8);
static_assert(std::is_trivially_default_constructible_v<Vector2> && std::is_trivially_copyable_v<Vector2>);
static_assert(offsetof(Vector2, x) == 0 && offsetof(Vector2, y) == 4);
