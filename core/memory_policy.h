#pragma once
// How the programs ask the C library to manage memory for pictures, and the memory
// budget pictures share.
#include <cstdint>

namespace pictorix {

// Call once at the start of a program, before its threads start. A picture of a few
// megapixels is larger than glibc's threshold for giving an allocation a mapping of
// its own, so each new picture, conversion or turn would be mapped afresh and its
// pages faulted in one at a time, which costs more than decoding it. Served from the
// heap, and with freed memory kept there, the next picture reuses the pages. All
// threads share one heap: a thread's own heap holds at most 64 MiB, so two pictures
// of a worker would not fit and would be mapped and unmapped every time. The workers
// allocate a few large blocks per picture, so they hardly ever wait for each other.
void KeepPictureMemory();

// The machine's physical memory in bytes (sysconf, else /proc/meminfo); 0 when
// neither tells.
std::uint64_t MachineMemory();

// A quarter of the machine's memory; 1 GiB when its size cannot be told.
std::uint64_t DefaultMemoryBudget();

// The memory pictures may take at once, in bytes: the workers of a run share it, and
// a decoder refuses a file whose decoding alone would need more (a crafted header
// must not make it allocate gigabytes). Process-wide; DefaultMemoryBudget() until set.
void SetPictureMemoryBudget(std::uint64_t bytes);
std::uint64_t PictureMemoryBudget();

// Throws Error("<what>: a picture of W x H needs about N MiB to decode, more than the
// memory budget of M MiB") when `bytes` exceed PictureMemoryBudget().
void CheckDecodingMemory(std::uint64_t bytes, std::uint64_t width, std::uint64_t height, const char* what);

// Whole MiB, rounded up, for messages.
std::uint64_t InMiB(std::uint64_t bytes);

}  // namespace pictorix
