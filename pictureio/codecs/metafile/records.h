#pragma once
// What the metafile modules share: the header constants, the bounds on the work a
// file may cause, and checked access to one record's bytes.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <string>

#include "pictureio/codecs/codec.h"
#include "pictureio/codecs/metafile/player.h"

namespace pictorix::metafile {

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kWmfHeaderSize = 18;

constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::uint32_t kEmrHeader = 1;
constexpr std::size_t kEmfMinHeaderSize = 88;
constexpr double kScreenDpi = 96;
constexpr double kPi = std::numbers::pi;

// Coordinates are clamped to this: far outside any canvas, yet exact in a double and
// safe to convert to a 64-bit integer.
constexpr double kFar = 1e9;

// Bounds on the work that one shape may cause, whatever the file says.
constexpr int kMaxCurveSegments = 1024;
constexpr std::size_t kMaxSavedStates = 65536;

const char* Prefix(Kind kind);

[[noreturn]] void Fail(Kind kind, const std::string& what);

std::string Hex(std::uint32_t v, int digits);

// One record's bytes, read through checked accessors: a field beyond the record's end
// means the file is damaged.
struct Record {
    Kind kind;
    ByteSpan data;       // WMF: the parameters after the 6-byte record header; EMF: the whole record
    std::size_t offset;  // in the file
    unsigned type;

    [[noreturn]] void damaged(const std::string& why = "its fields do not fit in it") const {
        Fail(kind, "record " + (kind == Kind::Wmf ? Hex(type, 4) : "type " + std::to_string(type)) + " at offset " +
                       std::to_string(offset) + " is damaged: " + why);
    }
    void need(std::uint64_t end) const {
        if (end > data.size()) damaged();
    }
    std::uint16_t u16(std::size_t at) const { need(std::uint64_t(at) + 2); return ReadLE16(data, at); }
    std::int16_t s16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const { need(std::uint64_t(at) + 4); return ReadLE32(data, at); }
    std::int32_t s32(std::size_t at) const { return static_cast<std::int32_t>(u32(at)); }
    float f32(std::size_t at) const { return std::bit_cast<float>(u32(at)); }
    ByteSpan bytes(std::uint64_t at, std::uint64_t count) const {
        need(at + count);
        return data.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(count));
    }
};

// Drawing work is bounded: a small hostile file could otherwise ask for millions of
// canvas-sized fills. Real pictures stay far below 1024 fills of the whole canvas.
class Budget {
public:
    Budget(Kind kind, std::uint64_t canvasPixels) : kind_(kind), limit_(1024 * canvasPixels + (1u << 24)) {}
    void spend(std::uint64_t operations) {
        used_ += operations;
        if (used_ > limit_)
            Fail(kind_, "the records ask for more drawing than a picture of this size needs (over " +
                            std::to_string(limit_) + " pixel operations); the file is damaged");
    }

private:
    Kind kind_;
    std::uint64_t used_ = 0;
    std::uint64_t limit_;
};

}  // namespace pictorix::metafile
