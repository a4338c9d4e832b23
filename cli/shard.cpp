/*
 * Decides which part of a shared input list this process handles. ParseShard takes "K/N" or
 * "auto". With auto, the lookup checks for a Slurm array task, then a Kubernetes Indexed Job, then
 * an AWS Batch array job, and turns that scheduler's index into a part number counted from 1.
 * Every result passes through Checked. Shard::takes then gives a key to part K when its 64-bit
 * FNV-1a hash modulo N equals K-1.
 */
#include "cli/shard.h"

#include <charconv>

#include "core/error.h"

namespace pictorix::cli {

namespace {

// A whole decimal number without sign or spaces, or nothing.
std::optional<long long> WholeNumber(std::string_view text) {
    long long value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a leading minus, so "-3" is rejected separately. Empty text is rejected,
    // a leading space fails to parse, and trailing characters such as "2x" leave end short of the
    // text's end. A value too large for long long fails with an error code.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || text[0] == '-') return std::nullopt;
    return value;
}

long long Variable(const EnvironmentLookup& environment, const char* name) {
    const char* value = environment(name);
    std::optional<long long> number = value ? WholeNumber(value) : std::nullopt;
    // The message tells an unset variable apart from one that is set but is not a whole number.
    if (!number) throw Error(std::string("--shard auto: ") + name + " is " + (value ? "\"" + std::string(value) + "\", not a number" : "not set"));
    return *number;
}

Shard Checked(long long number, long long count, const std::string& source) {
    // These bounds keep both values inside int for the casts below. count of at least 1 also keeps
    // the modulo in takes from dividing by zero.
    if (count < 1 || count > 1000000) throw Error(source + ": the number of parts must be 1 to 1000000");
    if (number < 1 || number > count)
        throw Error(source + ": part " + std::to_string(number) + " is not between 1 and " + std::to_string(count));
    return {static_cast<int>(number), static_cast<int>(count)};
}

Shard FromSlurm(const EnvironmentLookup& environment, std::optional<int> shardCount) {
    const long long id = Variable(environment, "SLURM_ARRAY_TASK_ID");
    const long long count = Variable(environment, "SLURM_ARRAY_TASK_COUNT");
    // When SLURM_ARRAY_TASK_MIN is absent, the array is taken to start at 0.
    const long long min = environment("SLURM_ARRAY_TASK_MIN") ? Variable(environment, "SLURM_ARRAY_TASK_MIN") : 0;
    // Only an array of consecutive indices numbers its tasks 0 .. count-1 from its minimum.
    if (environment("SLURM_ARRAY_TASK_STEP") && Variable(environment, "SLURM_ARRAY_TASK_STEP") != 1)
        throw Error("--shard auto: the Slurm array has a step (SLURM_ARRAY_TASK_STEP is not 1); "
                    "use consecutive indices, e.g. --array=0-" + std::to_string(count - 1));
    // Example: --array=5-8 gives MIN 5, MAX 8 and COUNT 4. Since 8 - 5 + 1 = 4 the check passes,
    // and task 7 becomes part 7 - 5 + 1 = 3 of 4.
    if (environment("SLURM_ARRAY_TASK_MAX") && Variable(environment, "SLURM_ARRAY_TASK_MAX") - min + 1 != count)
        throw Error("--shard auto: the Slurm array has gaps (SLURM_ARRAY_TASK_MAX - SLURM_ARRAY_TASK_MIN + 1 is not "
                    "SLURM_ARRAY_TASK_COUNT); use consecutive indices");
    if (shardCount && *shardCount != count)
        throw Error("--shard auto: --shard-count " + std::to_string(*shardCount) +
                    " differs from SLURM_ARRAY_TASK_COUNT " + std::to_string(count));
    // An id below the minimum, or past the count, gives a part number that Checked rejects.
    return Checked(id - min + 1, count, "--shard auto (Slurm)");
}

Shard FromZeroBasedIndex(const EnvironmentLookup& environment, const char* variable, std::optional<int> shardCount,
                         const std::string& scheduler) {
    if (!shardCount) throw Error("--shard auto: " + scheduler + " (" + variable + ") needs --shard-count N");
    // These indices start at 0, so index 0 is part 1 of N. The count comes only from
    // --shard-count.
    return Checked(Variable(environment, variable) + 1, *shardCount, "--shard auto (" + scheduler + ")");
}

}  // namespace

std::uint64_t Fnv1a64(std::string_view text) {
    // FNV-1a's 64-bit offset basis and prime. Each byte is XOR-ed in before the multiply, and the
    // multiply wraps modulo 2^64.
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

bool Shard::takes(std::string_view shardKey) const {
    // Each key lands in exactly one of the N parts. Machines that split the same list agree on the
    // split as long as they hash the same key bytes.
    return Fnv1a64(shardKey) % static_cast<std::uint64_t>(count) == static_cast<std::uint64_t>(number - 1);
}

Shard ParseShard(const std::string& text, std::optional<int> shardCount, const EnvironmentLookup& environment) {
    if (text == "auto") {
        // The first variable found picks the scheduler, in the order Slurm, Kubernetes, AWS Batch.
        if (environment("SLURM_ARRAY_TASK_ID")) return FromSlurm(environment, shardCount);
        if (environment("JOB_COMPLETION_INDEX"))
            return FromZeroBasedIndex(environment, "JOB_COMPLETION_INDEX", shardCount, "Kubernetes Indexed Job");
        if (environment("AWS_BATCH_JOB_ARRAY_INDEX"))
            return FromZeroBasedIndex(environment, "AWS_BATCH_JOB_ARRAY_INDEX", shardCount, "AWS Batch array job");
        throw Error("--shard auto: no array job in the environment (SLURM_ARRAY_TASK_ID, JOB_COMPLETION_INDEX or "
                    "AWS_BATCH_JOB_ARRAY_INDEX); use --shard K/N");
    }
    const std::size_t slash = text.find('/');
    // With no slash, both values stay empty. With "2/8/1" the count fails, because "8/1" is not a
    // whole number.
    std::optional<long long> number = slash == std::string::npos ? std::nullopt : WholeNumber(std::string_view(text).substr(0, slash));
    std::optional<long long> count = slash == std::string::npos ? std::nullopt : WholeNumber(std::string_view(text).substr(slash + 1));
    if (!number || !count) throw Error("--shard " + text + ": expected K/N (e.g. 2/8) or auto");
    // --shard-count, when given, has to equal N.
    if (shardCount && *shardCount != *count)
        throw Error("--shard " + text + ": --shard-count " + std::to_string(*shardCount) + " differs from N");
    return Checked(*number, *count, "--shard " + text);
}

}  // namespace pictorix::cli
