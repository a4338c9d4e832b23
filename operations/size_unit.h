#pragma once
// Sizes and offsets given either in pixels or as a percentage of a picture's side.

namespace pictorix {

enum class SizeUnit { Pixels, Percent };

// The value in pixels: a percentage of `side` truncates toward zero.
inline long long InPixels(long long value, SizeUnit unit, long long side) {
    return unit == SizeUnit::Percent ? value * side / 100 : value;
}

}  // namespace pictorix
