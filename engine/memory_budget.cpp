#include "engine/memory_budget.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <numbers>
#include <optional>

#include "actions/action_kinds.h"
#include "actions/action_parameters.h"
#include "core/memory_policy.h"
#include "operations/resample.h"
#include "pictureio/declared_size.h"

namespace pictorix {

namespace {

// Formats without a header probe: a compressed picture is rarely more than this many
// times its file.
constexpr std::uint64_t kUnknownExpansion = 8;
constexpr std::uint64_t kBytesPerPixel = 3;

struct PictureSize {
    long long width = 0, height = 0;
    std::uint64_t bytes() const {
        return std::uint64_t(std::max(0LL, width)) * std::uint64_t(std::max(0LL, height)) * kBytesPerPixel;
    }
};

// The picture an action leaves, or nothing when it keeps the size. Rough on purpose:
// a field that does not parse leaves the size, the action fails on its own later.
std::optional<PictureSize> SizeAfter(ActionKind kind, const std::string& action, PictureSize size) {
    try {
        switch (kind) {
            case ActionKind::Resize: {
                const auto p = ParseResize(action);
                if (!p || size.width <= 0 || size.height <= 0) return std::nullopt;
                auto [w, h] = ResizeTargetSize(size.width, size.height, p->target);
                if (w < 0) w = h * size.width / size.height;
                if (h < 0) h = w * size.height / size.width;
                return PictureSize{w, h};
            }
            case ActionKind::CanvasSize: {
                const CanvasSizeParameters p = ParseCanvasSize(action);
                return PictureSize{p.width, p.height};
            }
            case ActionKind::Rotate: {
                const double a = ParseRotate(action).angle * std::numbers::pi / 180.0;
                const double c = std::fabs(std::cos(a)), s = std::fabs(std::sin(a));
                return PictureSize{static_cast<long long>(size.width * c + size.height * s) + 2,
                                   static_cast<long long>(size.width * s + size.height * c) + 2};
            }
            default:
                // Crops make smaller pictures; the others work on a copy at most.
                return size;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::uint64_t EstimateWorkingMemory(const std::string& path, const std::vector<std::string>& actions) {
    std::error_code ec;
    const std::uint64_t fileBytes = std::filesystem::file_size(path, ec);
    if (ec) return 0;  // the read reports it
    PictureSize size;
    std::uint64_t peak = 0;
    if (const std::optional<DeclaredPicture> declared = DeclaredPictureOfFile(path)) {
        size = {static_cast<long long>(std::min<std::uint64_t>(declared->width, 1u << 30)),
                static_cast<long long>(std::min<std::uint64_t>(declared->height, 1u << 30))};
        peak = fileBytes + declared->pictureBytes + declared->decoderBytes;
    } else {
        peak = fileBytes * (1 + kUnknownExpansion);
        // A square of that many bytes stands for its size.
        const auto side = static_cast<long long>(std::sqrt(double(fileBytes * kUnknownExpansion / kBytesPerPixel)));
        size = {side, side};
    }
    for (const std::string& action : actions) {
        const std::optional<ActionKind> kind = KindOfAction(action);
        if (!kind) continue;
        const std::optional<PictureSize> next = SizeAfter(*kind, action, size);
        if (!next) continue;
        peak = std::max(peak, size.bytes() + next->bytes());
        size = *next;
    }
    // The encoder's output, and a copy in another pixel format for some writers.
    return std::max(peak, size.bytes() * 2);
}

MemoryBudget::Grant MemoryBudget::acquire(std::uint64_t bytes) {
    std::unique_lock lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    Grant grant{bytes, bytes > budget_};
    changed_.wait(lock, [&] {
        return ticket == serving_ && (holders_ == 0 || (!grant.alone && held_ + bytes <= budget_));
    });
    held_ += bytes;
    ++holders_;
    ++serving_;
    changed_.notify_all();
    return grant;
}

void MemoryBudget::release(const Grant& grant) {
    std::lock_guard lock(mutex_);
    held_ -= grant.bytes;
    --holders_;
    changed_.notify_all();
}

std::string AloneWarning(std::uint64_t needed, std::uint64_t budget) {
    return "needs about " + std::to_string(InMiB(needed)) + " MiB, more than the budget of " +
           std::to_string(budget >> 20) + " MiB: converted alone";
}

}  // namespace pictorix
