// Writes a HEIC whose rotation lives in its container (an irot/imir transformation),
// which Debian's heif-enc cannot make: it puts the rotation into EXIF only.
//
//   make_rotated_heic OUTPUT ORIENTATION
//
// The picture is 64 x 32, its quarters red (top left), green (top right), blue (bottom
// left) and white (bottom right); ORIENTATION is the EXIF-style value (1..8) that
// libheif turns into the container's transformation.
#include <libheif/heif.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool Ok(const heif_error& error, const char* step) {
    if (error.code == heif_error_Ok) return true;
    std::fprintf(stderr, "%s: %s\n", step, error.message);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_rotated_heic OUTPUT ORIENTATION\n");
        return 2;
    }
    const int orientation = std::atoi(argv[2]);
    if (orientation < 1 || orientation > 8) return 2;
    heif_init(nullptr);
    constexpr int kWidth = 64, kHeight = 32;
    heif_image* image = nullptr;
    if (!Ok(heif_image_create(kWidth, kHeight, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image), "image") ||
        !Ok(heif_image_add_plane(image, heif_channel_interleaved, kWidth, kHeight, 8), "plane"))
        return 1;
    int stride = 0;
    unsigned char* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    static const unsigned char kQuarters[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const unsigned char* colour = kQuarters[(y >= kHeight / 2 ? 2 : 0) + (x >= kWidth / 2 ? 1 : 0)];
            for (int c = 0; c < 3; ++c) plane[y * stride + x * 3 + c] = colour[c];
        }
    heif_context* context = heif_context_alloc();
    heif_encoder* encoder = nullptr;
    if (!Ok(heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder), "encoder")) return 1;
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = static_cast<heif_orientation>(orientation);
    const bool written = Ok(heif_context_encode_image(context, image, encoder, options, nullptr), "encode") &&
                         Ok(heif_context_write_to_file(context, argv[1]), "write");
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    heif_image_release(image);
    heif_context_free(context);
    return written ? 0 : 1;
}
