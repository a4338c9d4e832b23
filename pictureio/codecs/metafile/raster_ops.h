#pragma once
// Binary and ternary raster operations on colours.
#include <cstdint>

#include "core/bitmap.h"

namespace pictorix::metafile {

// Binary raster operation (R2_BLACK = 1 .. R2_WHITE = 16): code - 1 is the truth table
// over (pen bit, destination bit).
Color Rop2(int code, Color pen, Color dst);

// Ternary raster operation: bits 16..23 of the code are the truth table over
// (pattern, source, destination).
Color Rop3(unsigned table, Color pattern, Color source, Color dst);

bool Rop3UsesSource(unsigned table);

bool Rop3UsesPattern(unsigned table);

constexpr int kR2CopyPen = 13;

// COLORREF: the top byte marks palette-relative colours, which are taken as RGB.
Color ColorRef(std::uint32_t v);

}  // namespace pictorix::metafile
