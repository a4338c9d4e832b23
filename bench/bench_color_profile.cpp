// The colour profile step of a run: a photograph in a wide-gamut profile brought to
// sRGB before it is written, at the size the JPEG half-size job writes (2000 x 1500
// from 12-megapixel photographs), and the same at full size.
#include <benchmark/benchmark.h>

#include <lcms2.h>

#include <cstdint>
#include <random>
#include <vector>

#include "core/bitmap.h"
#include "pictureio/color_profile.h"

namespace {

using pictorix::Bitmap;

// Adobe RGB (1998) primaries, D65 white and gamma 2.2, as cameras embed it.
const std::vector<std::uint8_t>& WideGamutProfile() {
    static const std::vector<std::uint8_t> bytes = [] {
        const cmsCIExyY white = {0.3127, 0.3290, 1.0};
        const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
        cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
        cmsToneCurve* curves[3] = {gamma, gamma, gamma};
        cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsUInt32Number size = 0;
        cmsSaveProfileToMem(profile, nullptr, &size);
        std::vector<std::uint8_t> out(size);
        cmsSaveProfileToMem(profile, out.data(), &size);
        cmsCloseProfile(profile);
        cmsFreeToneCurve(gamma);
        return out;
    }();
    return bytes;
}

Bitmap Photo(int width, int height) {
    Bitmap b(width, height, 24);
    std::mt19937 rng(11);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* p = b.row(y);
        for (int x = 0; x < width; ++x, p += 3) {
            p[0] = static_cast<std::uint8_t>(x / 8 + (rng() & 15));
            p[1] = static_cast<std::uint8_t>(y / 6 + (rng() & 15));
            p[2] = static_cast<std::uint8_t>((x ^ y) / 12 + (rng() & 15));
        }
    }
    return b;
}

// The transform is made at the first file and kept, as in a run of many files.
void BM_ConvertToSrgb(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = width * 3 / 4;
    const Bitmap photo = Photo(width, height);
    Bitmap b;
    pictorix::ConvertToSrgb(b = photo, WideGamutProfile());
    for (auto _ : state) {
        state.PauseTiming();
        b = photo;
        state.ResumeTiming();
        pictorix::ConvertToSrgb(b, WideGamutProfile());
        benchmark::DoNotOptimize(b.bits());
    }
    state.SetItemsProcessed(state.iterations() * width * height);
}
BENCHMARK(BM_ConvertToSrgb)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
