#pragma once
// Splitting one input list among machines that do not talk to each other: each
// takes the paths whose hash falls in its part.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pictorix::cli {

// FNV-1a, 64 bits, over the bytes of `text`.
std::uint64_t Fnv1a64(std::string_view text);

struct Shard {
    int number = 1;  // 1 .. count
    int count = 1;

    // Whether the path with this key belongs to this part.
    bool takes(std::string_view shardKey) const;
};

// The value of an environment variable, or nullptr.
using EnvironmentLookup = std::function<const char*(const char* name)>;

// "K/N", or "auto": K and N from an array job of Slurm, a Kubernetes Indexed Job or
// AWS Batch in the environment (the last two need `shardCount`). Throws Error
// saying what is wrong.
Shard ParseShard(const std::string& text, std::optional<int> shardCount, const EnvironmentLookup& environment);

}  // namespace pictorix::cli
