// Tests of the Dr. Halo probe: the format has no reader, so its pictures are never
// recognised.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "core/bitmap.h"
#include "core/error.h"
#include "pictureio/codecs/codec.h"
#include "pictureio/codecs/drhalo.h"
#include "reader_test_util.h"
#include "test_util.h"

namespace pictorix {
namespace {

const auto& kReaders = test::kRlaAutodeskPcdDrHaloPsp;

using test::Append;

using test::ErrorOf;

using test::ImageMagickRgb;

using test::PutAt;

using test::PutBE16;

using test::PutBE32;

using test::ReadBytes;

using test::ReaderNamed;

using test::Recognise;

using test::WriteBytes;

TEST(DrHaloProbe, AcceptanceTable) {
    const std::vector<test::ProbeCase> cases = {
        {"Dr. Halo never accepts", "Dr. Halo", {}, 1000, false},
    };
    test::ExpectProbeAnswers(kReaders, cases);
}

TEST(DrHaloProbe, PicturesAreNeverRecognised) {
    // A .cut file: width, height, a reserved word, then run-length rows.
    ByteVector cut;
    PutLE16(cut, 4);
    PutLE16(cut, 2);
    PutLE16(cut, 0);
    for (int y = 0; y < 2; ++y) {
        PutLE16(cut, 4);
        cut.insert(cut.end(), {0x84, 7, 0});
    }
    cut.resize(2000, 0);
    const ProbingReader& halo = ReaderNamed(kReaders, "Dr. Halo");
    EXPECT_FALSE(halo.accepts(cut, cut.size()));
    EXPECT_FALSE(halo.accepts({}, std::uint64_t(1) << 40));
    EXPECT_EQ(halo.read, nullptr);
    EXPECT_EQ(Recognise(kReaders, cut), nullptr);
}

}  // namespace
}  // namespace pictorix
