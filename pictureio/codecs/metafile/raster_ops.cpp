/*
 * Evaluates GDI raster operations bit by bit over 24-bit colours: each set bit of a truth table
 * selects one combination of operand bits, the selected terms are ORed, and the top byte is masked
 * off.
 */
#include "pictureio/codecs/metafile/raster_ops.h"

namespace pictorix::metafile {

Color Rop2(int code, Color pen, Color dst) {
    // R2_COPYPEN (13) gives table 12, bits 2 and 3: (pen & ~dst) | (pen & dst), which is the pen.
    const unsigned table = unsigned(code - 1) & 0xF;
    std::uint32_t r = 0;
    for (unsigned i = 0; i < 4; ++i)
        if ((table >> i) & 1) r |= ((i & 2) ? pen : ~pen) & ((i & 1) ? dst : ~dst);
    return r & 0x00FFFFFF;
}

// The most common codes skip the 8-term loop.
Color Rop3(unsigned table, Color pattern, Color source, Color dst) {
    switch (table) {
        case 0xCC: return source;
        case 0xF0: return pattern;
        case 0x00: return kBlack;
        case 0xFF: return kWhite;
        default: break;
    }
    std::uint32_t r = 0;
    for (unsigned i = 0; i < 8; ++i)
        if ((table >> i) & 1)
            r |= ((i & 4) ? pattern : ~pattern) & ((i & 2) ? source : ~source) & ((i & 1) ? dst : ~dst);
    return r & 0x00FFFFFF;
}

// True when some entries that differ only in their source bit have different results.
bool Rop3UsesSource(unsigned table) { return (((table >> 2) ^ table) & 0x33) != 0; }

bool Rop3UsesPattern(unsigned table) { return (((table >> 4) ^ table) & 0x0F) != 0; }

Color ColorRef(std::uint32_t v) { return v & 0x00FFFFFF; }

}  // namespace pictorix::metafile
