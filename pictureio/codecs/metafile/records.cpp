/*
 * Builds the metafile readers' error text: a "WMF: " or "EMF: " prefix chosen by kind, thrown as
 * Error, and fixed-width hexadecimal numbers.
 */
#include "pictureio/codecs/metafile/records.h"

#include "core/error.h"

namespace pictorix::metafile {

const char* Prefix(Kind kind) { return kind == Kind::Wmf ? "WMF: " : "EMF: "; }

[[noreturn]] void Fail(Kind kind, const std::string& what) { throw Error(Prefix(kind) + what); }

// Hex(0xAB, 4) gives "0x00AB"; digits above `digits` are dropped.
std::string Hex(std::uint32_t v, int digits) {
    static const char* const kDigits = "0123456789ABCDEF";
    std::string s = "0x";
    for (int i = digits - 1; i >= 0; --i) s += kDigits[(v >> (4 * i)) & 0xF];
    return s;
}

}  // namespace pictorix::metafile
