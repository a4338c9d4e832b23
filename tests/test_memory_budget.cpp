// The memory budget of a run: the budget's waiting rules, the estimate of a file's
// working memory from its header, decoders that refuse pictures larger than the
// budget (a crafted progressive JPEG), and pictorix-batch's --memory.
#include <gtest/gtest.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>
#include <jpeglib.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "core/error.h"
#include "core/file_util.h"
#include "core/memory_policy.h"
#include "engine/memory_budget.h"
#include "pictureio/codecs/jpeg.h"
#include "pictureio/declared_size.h"
#include "pictureio/picture_io.h"
#include "test_util.h"

using namespace pictorix;
using namespace pictorix::test;

namespace {

// 1 << 20 = 1048576 fits in int before widening, so the budgets below are written as whole MiB,
// e.g. 1000 * kMiB = 1048576000 bytes.
constexpr std::uint64_t kMiB = 1 << 20;

// Sets the process's picture memory budget for one test.
class BudgetScope {
public:
    // Saves the budget in force and sets the new one; the destructor puts the old one back, so the
    // process budget is restored even when an ASSERT leaves the test early.
    explicit BudgetScope(std::uint64_t bytes) : before_(PictureMemoryBudget()) { SetPictureMemoryBudget(bytes); }
    ~BudgetScope() { SetPictureMemoryBudget(before_); }

private:
    // The budget read at construction, set again on destruction.
    std::uint64_t before_;
};

// A 16 x 16 grey picture, arithmetic-coded and progressive, whose frame header then
// claims `side` x `side`: a few hundred bytes that make a decoder keep the
// coefficients of the whole claimed picture (arithmetic coding has no lower bound on
// the bits per block, so the length check of Huffman files does not stop it).
ByteVector CraftedProgressiveJpeg(int side) {
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = 16;
    c.image_height = 16;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // Arithmetic coding and the sampling factors are set after jpeg_set_defaults, which would
    // otherwise reset them.
    c.arith_code = TRUE;
    // Every component at factor 1 (4:4:4), so a decoder needs full-size coefficient planes for all
    // three components of the claimed picture.
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    // One flat grey row of 16 R,G,B samples, written for each of the 16 scanlines.
    std::vector<JSAMPLE> row(16 * 3, 128);
    while (c.next_scanline < 16) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    ByteVector file(out, out + size);
    std::free(out);
    jpeg_destroy_compress(&c);
    // Walks the segments after SOI: each is FF, a marker code, then a big-endian length that
    // counts itself but not the two marker bytes, so the next segment starts at at + 2 + length.
    // The bound keeps the width field, which ends at at + 8, inside the file.
    for (std::size_t at = 2; at + 9 < file.size();) {
        const std::uint8_t marker = file[at + 1];
        if (marker == 0xCA) {  // progressive, arithmetic
            // In a frame header, at + 4 is the precision, at + 5..6 the height and at + 7..8 the
            // width, big-endian; side 18000 = 0x4650 writes 0x46 then 0x50 into each.
            for (std::size_t field : {at + 5, at + 7}) {
                file[field] = static_cast<std::uint8_t>(side >> 8);
                file[field + 1] = static_cast<std::uint8_t>(side);
            }
            // Only the header changes; the scans still code 16 x 16, which keeps the file at a few
            // hundred bytes.
            return file;
        }
        at += 2 + (std::size_t(file[at + 2]) << 8 | file[at + 3]);
    }
    // Marks the test failed but still returns the file unchanged.
    ADD_FAILURE() << "no progressive arithmetic frame header";
    return file;
}

void WriteBytes(const std::string& path, const ByteVector& bytes) {
    WriteText(path, std::string(bytes.begin(), bytes.end()));
}

std::string BatchCommand(const TempDir& home, const std::string& args) {
    // Runs the batch executable with PICTORIX_HOME set for that one command, and stdin from
    // /dev/null so the command cannot wait for terminal input.
    return "PICTORIX_HOME=" + Quote(home.path()) + " " + Quote(PICTORIX_BATCH_EXE) + " " + args + " </dev/null";
}

}  // namespace

TEST(MemoryBudget, RequestsThatFitRunTogetherAndOthersWaitForRoom) {
    MemoryBudget budget(100);
    // 40 + 60 = 100 fills the budget exactly, so both are shared grants.
    const MemoryBudget::Grant a = budget.acquire(40), b = budget.acquire(60);
    EXPECT_FALSE(a.alone);
    EXPECT_FALSE(b.alone);

    // 30 more fit only once `a` is given back: the waiter must see the release.
    std::atomic<bool> released{false}, sawRelease{false};
    std::thread waiter([&] {
        const MemoryBudget::Grant c = budget.acquire(30);
        sawRelease = released.load();
        budget.release(c);
    });
    // Set before release(a): an acquire(30) that returns only after the release reads true, while
    // one that returned early, with 130 of 100 held, can read false.
    released = true;
    budget.release(a);
    waiter.join();
    EXPECT_TRUE(sawRelease);
    budget.release(b);
}

TEST(MemoryBudget, ARequestLargerThanTheBudgetRunsAloneOnceNothingElseIsHeld) {
    MemoryBudget budget(100);
    const MemoryBudget::Grant small = budget.acquire(10);
    std::atomic<bool> smallReleased{false}, largeSawSmallReleased{false};
    std::atomic<bool> largeHeld{false}, largeReleased{false}, laterSawLargeReleased{false};
    std::thread large([&] {
        // 500 exceeds the budget of 100, so the grant must wait until `small` is released and then
        // run alone.
        const MemoryBudget::Grant g = budget.acquire(500);
        EXPECT_TRUE(g.alone);
        largeSawSmallReleased = smallReleased.load();
        largeHeld = true;
        // Give the request below time to be made while this one holds everything.
        for (int i = 0; i < 1000; ++i) std::this_thread::yield();
        largeReleased = true;
        budget.release(g);
    });
    smallReleased = true;
    budget.release(small);
    while (!largeHeld) std::this_thread::yield();
    // Even 1 byte must wait while the lone grant holds everything, so this acquire returns only
    // after largeReleased is set.
    const MemoryBudget::Grant later = budget.acquire(1);
    laterSawLargeReleased = largeReleased.load();
    budget.release(later);
    large.join();
    EXPECT_TRUE(largeSawSmallReleased);
    EXPECT_TRUE(laterSawLargeReleased);
}

TEST(MemoryBudget, ManyWorkersWithAnySizesNeverDeadlockOrExceedTheBudget) {
    for (int workers = 1; workers <= 6; ++workers) {
        MemoryBudget budget(1000);
        // Counters rise after acquire and fall before release, so they never exceed what the
        // budget has granted; `held` is the bytes and `holders` the number of grants outstanding.
        std::atomic<std::uint64_t> held{0};
        std::atomic<int> holders{0};
        std::atomic<bool> exceeded{false};
        std::vector<std::thread> threads;
        for (int w = 0; w < workers; ++w)
            threads.emplace_back([&, w] {
                // A seed per worker and worker count gives different but repeatable request
                // sequences.
                std::mt19937 random(static_cast<unsigned>(w * 7919 + workers));
                for (int i = 0; i < 300; ++i) {
                    // Now and then a request larger than the whole budget.
                    const std::uint64_t bytes = random() % 10 == 0 ? 1500 : random() % 700 + 1;
                    const MemoryBudget::Grant g = budget.acquire(bytes);
                    const std::uint64_t now = held += bytes;
                    const int with = ++holders;
                    // A lone grant must be the only holder; shared grants must total at most 1000,
                    // e.g. 700 and 400 overlapping give 1100 and set `exceeded`.
                    if (g.alone ? with != 1 : now > 1000) exceeded = true;
                    held -= bytes;
                    --holders;
                    budget.release(g);
                }
            });
        for (std::thread& t : threads) t.join();
        EXPECT_FALSE(exceeded) << workers << " workers";
    }
}

TEST(MemoryBudget, HeadersDeclareTheSizesTheEstimateStartsFrom) {
    TempDir dir;
    const Bitmap picture = Gradient(300, 200);
    struct Case {
        const char* name;
        FormatOptions options;
        bool decoderBuffers;
    };
    FormatOptions jpeg, progressive, png, tiff;
    jpeg.format = 1;
    progressive.format = 1;
    progressive.progressiveJpeg = true;
    png.format = 2;
    tiff.format = 4;
    // Progressive JPEG and TIFF are expected to declare decoder buffers beyond the picture;
    // baseline JPEG and PNG to declare none.
    for (const Case& c : {Case{"a.jpg", jpeg, false}, Case{"b.jpg", progressive, true}, Case{"c.png", png, false},
                          Case{"d.tif", tiff, true}}) {
        SCOPED_TRACE(c.name);
        SavePicture(dir.file(c.name), picture, c.options);
        const auto declared = DeclaredPictureOfFile(dir.file(c.name));
        ASSERT_TRUE(declared);
        EXPECT_EQ(declared->width, 300u);
        EXPECT_EQ(declared->height, 200u);
        EXPECT_GE(declared->pictureBytes, 300u * 200 * 3);
        EXPECT_EQ(declared->decoderBytes > 0, c.decoderBuffers);

        // Doubling the picture needs the source and the four times larger result at once.
        const std::uint64_t plain = EstimateWorkingMemory(dir.file(c.name), {});
        const std::uint64_t doubled =
            EstimateWorkingMemory(dir.file(c.name), {"resize;200;200;percents;percents;both"});
        EXPECT_GE(plain, 300u * 200 * 3);
        // Source 300 x 200 x 3 = 180000 bytes plus the 600 x 400 x 3 = 720000-byte result gives
        // 900000, five times the source.
        EXPECT_GE(doubled, 300u * 200 * 3 * 5);
    }
    WriteText(dir.file("e.xyz"), std::string(1000, 'x'));
    EXPECT_FALSE(DeclaredPictureOfFile(dir.file("e.xyz")));
    // A file of unknown format declares no picture, yet its estimate still counts at least its
    // 1000 bytes.
    EXPECT_GE(EstimateWorkingMemory(dir.file("e.xyz"), {}), 1000u);
}

TEST(MemoryBudget, ACraftedProgressiveJpegFailsBeforeItsDecoderAllocates) {
    // 18000 x 18000 in 4:4:4: 972 MB of picture and 1.9 GB of coefficients, claimed by
    // a file of a few hundred bytes.
    const ByteVector crafted = CraftedProgressiveJpeg(18000);
    ASSERT_LT(crafted.size(), 2000u);
    BudgetScope budget(1000 * kMiB);
    // 18000 x 18000 x 3 = 972000000 bytes of picture plus 2250 x 2250 blocks x 64 coefficients x 2
    // bytes x 3 components = 1944000000, together 2916000000 bytes / 1048576 = 2780.9, shown as
    // 2781 MiB.
    const std::string expected =
        "JPEG: a picture of 18000 x 18000 needs about 2781 MiB to decode, more than the memory budget of 1000 MiB";
    // The dispatch by file name and the JPEG reader alone must refuse with the same message.
    for (const bool throughTheDispatch : {true, false}) {
        Bitmap bitmap;
        try {
            if (throughTheDispatch)
                DecodePicture("crafted.jpg", crafted, bitmap);
            else
                jpeg::Read(crafted, bitmap);
            ADD_FAILURE() << "decoded";
        } catch (const Error& e) {
            EXPECT_EQ(e.what(), expected);
        }
    }

    // pictorix-batch names the file, writes nothing and exits 1.
    TempDir home, out;
    WriteBytes(home.file("crafted.jpg"), crafted);
    // --memory 1000 matches the budget used above, so the batch output must carry the same message
    // after the file's path.
    const CommandResult r = RunCommand(BatchCommand(
        home, "--memory 1000 --set dest.dest=2 --set dest.folder=" + Quote(out.folder()) + " " +
                  Quote(home.file("crafted.jpg"))));
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(home.file("crafted.jpg") + ": " + expected), std::string::npos) << r.output;
    EXPECT_TRUE(out.names().empty());
}

TEST(MemoryBudget, BatchRunsAPictureLargerThanTheBudgetAloneWithAWarningAndTheSameOutputs) {
    TempDir home, one, budgeted;
    const std::string actions = home.file("grow.acf");
    WriteText(actions, "resize;400;400;percents;percents;both\n");
    std::string files;
    for (int i = 0; i < 3; ++i) {
        const std::string name = home.file("p" + std::to_string(i) + ".png");
        FormatOptions png;
        png.format = 2;
        SavePicture(name, Gradient(150, 120, i), png);
        files += " " + Quote(name);
    }
    const std::string common = "--actions " + Quote(actions) + " --set format.format=2 --set dest.dest=2";
    // A run with one job and no --memory gives the reference outputs for the budgeted run below.
    const CommandResult plain =
        RunCommand(BatchCommand(home, common + " --jobs 1 --set dest.folder=" + Quote(one.folder()) + files));
    ASSERT_EQ(plain.status, 0) << plain.output;
    // Each picture decodes within 1 MiB but grows to 0.9 MB, kept beside its encoding.
    const CommandResult r = RunCommand(
        BatchCommand(home, common + " --jobs 2 --memory 1 --set dest.folder=" + Quote(budgeted.folder()) + files));
    ASSERT_EQ(r.status, 0) << r.output;
    // Only p1's warning is looked for; the run must still succeed with status 0.
    EXPECT_NE(r.output.find("p1.png: warning: needs about 2 MiB, more than the budget of 1 MiB: converted alone"),
              std::string::npos)
        << r.output;
    // Running alone must not change the outputs: the same names and the same contents as the
    // reference run.
    ASSERT_EQ(budgeted.names(), one.names());
    for (const std::string& name : one.names())
        EXPECT_EQ(ReadText(budgeted.file(name)), ReadText(one.file(name))) << name;
}

TEST(MemoryBudget, MemoryOptionsThatAreRefused) {
    TempDir home;
    struct Case {
        const char* value;
        std::string message;
    };
    const std::string notANumber = "the memory must be a whole number of MiB, not ";
    for (const Case& c : {Case{"0", "the memory must be 1 MiB or more"}, Case{"-5", notANumber + "-5"},
                          Case{"abc", notANumber + "abc"}, Case{"1.5", notANumber + "1.5"},
                          Case{"''", notANumber}}) {
        const CommandResult r = RunCommand(BatchCommand(home, std::string("--memory ") + c.value + " a.png"));
        // a.png is never created; status 2 and the --memory message must come from the value
        // alone.
        EXPECT_EQ(r.status, 2) << c.value << ": " << r.output;
        EXPECT_NE(r.output.find(std::string("--memory: ") + c.message), std::string::npos) << r.output;
    }
}
