// Tests of the octree quantiser that reduces direct-colour pictures to a palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "pictureio/codecs/codec.h"
#include "pictureio/codecs/octree.h"
#include "test_util.h"

namespace pictorix {
namespace {

// ---------------------------------------------------------------------------
// Helpers

template <class Fn>
std::string ErrorOf(Fn&& fn) {
    try {
        fn();
    } catch (const Error& e) {
        return e.what();
    }
    return "(no error)";
}

// Small deterministic pseudo-random numbers.
struct Lcg {
    std::uint32_t state;
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
};

// ---------------------------------------------------------------------------
// Octree quantiser

TEST(Octree, KeepsEveryColourWhenThereAreAtMostTheLimit) {
    for (int colours : {1, 2, 17, 255, 256}) {
        SCOPED_TRACE(colours);
        octree::Quantiser q(256);
        std::set<Color> added;
        for (int i = 0; i < colours; ++i) {
            const Color c = RGB((i * 71) & 0xFF, (i * 13 + 1) & 0xFF, (i * 5) & 0xFF);
            added.insert(c);
            for (int k = 0; k <= i % 3; ++k) q.add(c);
        }
        const Palette p = q.palette();
        EXPECT_EQ(std::set<Color>(p.begin(), p.end()), added);
        EXPECT_EQ(p.size(), added.size());
    }
}

TEST(Octree, NeverHoldsMoreLeavesThanAllowed) {
    for (int limit : {1, 2, 16, 256}) {
        SCOPED_TRACE(limit);
        octree::Quantiser q(limit);
        Lcg rng{42};
        for (int i = 0; i < 20000; ++i) {
            q.add(rng.next() & 0xFFFFFF);
            ASSERT_LE(q.leafCount(), limit);
        }
        EXPECT_LE(q.palette().size(), std::size_t(limit));
        EXPECT_GE(q.palette().size(), 1u);
    }
}

TEST(Octree, LeavesAreAverageColours) {
    // With one leaf allowed, its colour is the average of all pixels: 3 pixels of 10
    // and 1 of 11 give 10.25, rounded to 10.
    octree::Quantiser q(1);
    for (int i = 0; i < 3; ++i) q.add(RGB(10, 20, 30));
    q.add(RGB(11, 21, 31));
    EXPECT_EQ(q.palette(), Palette{RGB(10, 20, 30)});
    // Halves go to the even neighbour: (10 + 11) / 2 = 10.5 -> 10, (21 + 22) / 2 -> 22.
    octree::Quantiser h(1);
    h.add(RGB(10, 21, 0));
    h.add(RGB(11, 22, 1));
    EXPECT_EQ(h.palette(), Palette{RGB(10, 22, 0)});
}

TEST(Octree, RareColoursGiveWayFirst) {
    // 256 frequent colours and a few rare ones near them: the frequent ones stay exact.
    octree::Quantiser q(256);
    std::vector<Color> frequent;
    for (int i = 0; i < 256; ++i) frequent.push_back(RGB(i, 255 - i, (i * 7) & 0xFF));
    for (int round = 0; round < 10; ++round)
        for (Color c : frequent) q.add(c);
    q.add(RGB(3, 250, 20));
    q.add(RGB(100, 154, 190));
    const Palette p = q.palette();
    ASSERT_LE(p.size(), 256u);
    int exact = 0;
    for (Color c : frequent) exact += std::find(p.begin(), p.end(), c) != p.end();
    EXPECT_GE(exact, 253);
}

TEST(Octree, NearestMapperAgreesWithFullSearch) {
    Palette palette;
    Lcg rng{7};
    for (int i = 0; i < 200; ++i) palette.push_back(rng.next() & 0xFFFFFF);
    palette.push_back(palette[5]);  // a duplicate: the lower index must win
    octree::NearestMapper map(palette, int(palette.size()));
    for (int i = 0; i < 50000; ++i) {
        const Color c = rng.next() & 0xFFFFFF;
        ASSERT_EQ(map(c), NearestPaletteIndex(palette, c)) << std::hex << c;
    }
    // Only the first `count` entries take part.
    octree::NearestMapper firstTwo(Palette{kBlack, kWhite, RGB(200, 0, 0)}, 2);
    EXPECT_EQ(firstTwo(RGB(200, 0, 0)), 0);
}

}  // namespace
}  // namespace pictorix
