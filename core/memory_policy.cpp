#include "core/memory_policy.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>  // defines __GLIBC__ with the C library's first header
#include <fstream>
#include <string>

#include "core/error.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif
#include <unistd.h>

namespace pictorix {

void KeepPictureMemory() {
#if defined(__GLIBC__)
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_MAX, 0);  // no block gets a mapping of its own
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
#if defined(MADV_HUGEPAGE)
    // The heap grows and stays with room for several large pictures, and that room is
    // offered to the kernel for huge pages: a 2 MiB page faulted in at once instead of
    // 512 small ones, and far fewer TLB misses on every pass over a picture. Untouched
    // room costs address space only.
    constexpr std::size_t kRoom = std::size_t(512) << 20, kHugePage = std::size_t(2) << 20;
    mallopt(M_TOP_PAD, static_cast<int>(kRoom));
    if (void* grow = std::malloc(kHugePage)) {
        const auto begin = (reinterpret_cast<std::uintptr_t>(grow) + kHugePage - 1) / kHugePage * kHugePage;
        const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        std::free(grow);
    }
#endif
#endif
}

std::uint64_t MachineMemory() {
#if defined(_SC_PHYS_PAGES) && defined(_SC_PAGESIZE)
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) return std::uint64_t(pages) * std::uint64_t(pageSize);
#endif
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    std::uint64_t kib = 0;
    while (meminfo >> key >> kib) {
        if (key == "MemTotal:") return kib * 1024;
        meminfo.ignore(256, '\n');
    }
    return 0;
}

std::uint64_t DefaultMemoryBudget() {
    const std::uint64_t machine = MachineMemory();
    return machine ? machine / 4 : std::uint64_t(1) << 30;
}

namespace {

// 0: not set yet, the default holds.
std::atomic<std::uint64_t> pictureMemoryBudget{0};

}  // namespace

void SetPictureMemoryBudget(std::uint64_t bytes) { pictureMemoryBudget = bytes; }

std::uint64_t PictureMemoryBudget() {
    const std::uint64_t budget = pictureMemoryBudget;
    return budget ? budget : DefaultMemoryBudget();
}

std::uint64_t InMiB(std::uint64_t bytes) { return (bytes + (1u << 20) - 1) >> 20; }

void CheckDecodingMemory(std::uint64_t bytes, std::uint64_t width, std::uint64_t height, const char* what) {
    const std::uint64_t budget = PictureMemoryBudget();
    if (bytes <= budget) return;
    throw Error(std::string(what) + ": a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                " needs about " + std::to_string(InMiB(bytes)) + " MiB to decode, more than the memory budget of " +
                std::to_string(budget >> 20) + " MiB");
}

}  // namespace pictorix
