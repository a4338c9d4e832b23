#pragma once
// The memory a run's workers share: each file's working memory is estimated before
// it is read, and a file that does not fit beside the ones being worked on waits.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace pictorix {

// The working memory of converting one file, roughly: the file's bytes and the
// decoded picture (the size its header declares, or the file's size times a factor
// for formats without a header probe), the decoder's own buffers, and the largest
// pair of pictures an action makes from the one before (source and result live
// together), up to the encoding.
std::uint64_t EstimateWorkingMemory(const std::string& path, const std::vector<std::string>& actions);

// A budget of bytes shared by threads. Requests are served in the order they come:
// a request that does not fit beside those being held waits, and later ones wait
// behind it, so a large picture is not passed over for ever. A request larger than
// the whole budget is served when nothing else is held, and holds everything.
class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t bytes) : budget_(bytes) {}

    std::uint64_t bytes() const { return budget_; }

    // What a request got; give it back with release.
    struct Grant {
        std::uint64_t bytes = 0;
        bool alone = false;  // larger than the budget: nothing else ran beside it
    };

    // Waits until `bytes` fit beside what is held (or nothing is held).
    Grant acquire(std::uint64_t bytes);
    void release(const Grant& grant);

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::uint64_t budget_;
    std::uint64_t held_ = 0;
    int holders_ = 0;
    std::uint64_t nextTicket_ = 0;  // the ticket the next request draws
    std::uint64_t serving_ = 0;     // the ticket whose turn it is
};

// The warning of a file that needs more than the whole budget.
std::string AloneWarning(std::uint64_t needed, std::uint64_t budget);

}  // namespace pictorix
