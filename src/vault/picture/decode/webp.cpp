// WebP pictures, read with libwebp from the bytes in memory: lossy, lossless
// and either with alpha; of an animation, the first frame as it shows on the
// canvas (libwebp's animation decoder lays it on a transparent canvas).
//
// A still picture is decoded straight into the raster. For an animation the
// decoder keeps two canvases of its own, and the first one is copied out.
// Threads stay off (use_threads = 0), as everywhere in the program.
// libwebp allows 16383 pixels a side in a bitstream; an animation's canvas
// may be larger, up to 2^24 a side. The decode ceiling is checked from the
// headers before libwebp allocates anything of the picture's size.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <string>

#include "vault/picture/decode/binary.h"
#include "vault/picture/decode/decoders.h"
#include "vault/picture/decode/limits.h"
#include "vault/picture/decode/working_memory.h"

namespace orrelin {

namespace {

const char* status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OK: return "no error";
        case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
        case VP8_STATUS_SUSPENDED: return "decoding suspended";
        case VP8_STATUS_USER_ABORT: return "decoding aborted";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    }
    return "unknown error";
}

Error damaged(VP8StatusCode status) { return fail(binary::damaged("WebP", status_text(status))); }

// libwebp's memory beside the raster, per pixel. A lossless bitstream is
// decoded into a 32-bit buffer of its own; a lossy one with alpha keeps an
// alpha plane, and one more while that plane is lossless-coded; a lossy one
// without alpha keeps rows only. Rows: a few macroblock rows of YUV and the
// lossless decoder's cache of 16 rows.
std::uint64_t bitstream_bytes_per_pixel(const WebPBitstreamFeatures& features) {
    if (features.format == 1) return features.has_alpha ? 2 : 0;  // lossy
    return 5;                                                      // lossless, or not said
}
std::uint64_t row_bytes(std::uint64_t width) { return width * 64 * 4 + (64 << 10); }

// The animation decoder's two canvases, and the frame being decoded.
constexpr std::uint64_t ANIMATION_BYTES_PER_PIXEL = 8 + 5;

// Reads the headers and checks the decode ceiling, for a still picture or an
// animation's canvas: the start that decode_webp and probe_webp share.
Result<WebPBitstreamFeatures> read_features(FileBytes file) {
    if (file.empty()) return damaged(VP8_STATUS_NOT_ENOUGH_DATA);
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    if (status != VP8_STATUS_OK) return damaged(status);
    const auto w = static_cast<std::uint64_t>(features.width), h = static_cast<std::uint64_t>(features.height);
    const std::uint64_t extra = features.has_animation ? ANIMATION_BYTES_PER_PIXEL : bitstream_bytes_per_pixel(features);
    if (auto error = check_decode_size("WebP", w, h, extra + share_per_pixel(row_bytes(w), w, h))) return *error;
    return features;
}

Result<RgbaRaster> decode_still(FileBytes file, const WebPBitstreamFeatures& features) {
    RgbaRaster raster(static_cast<std::uint32_t>(features.width), static_cast<std::uint32_t>(features.height));

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return fail("WebP picture cannot be read: the library does not match");
    config.options.use_threads = 0;
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = raster.pixels.data();
    config.output.u.RGBA.stride = static_cast<int>(raster.row_bytes());
    config.output.u.RGBA.size = raster.pixels.size();
    const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return damaged(status);
    return raster;
}

struct AnimDecoderDeleter {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

Result<RgbaRaster> decode_first_frame(FileBytes file, const WebPBitstreamFeatures& features) {
    const auto w = static_cast<std::uint32_t>(features.width), h = static_cast<std::uint32_t>(features.height);
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return fail("WebP picture cannot be read: the library does not match");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const WebPData data{file.data(), file.size()};
    const std::unique_ptr<WebPAnimDecoder, AnimDecoderDeleter> decoder(WebPAnimDecoderNew(&data, &options));
    if (!decoder) return fail("WebP picture is damaged: the animation cannot be read");
    WebPAnimInfo info;
    if (!WebPAnimDecoderGetInfo(decoder.get(), &info)) return fail("WebP picture is damaged: the animation cannot be read");
    if (info.canvas_width != w || info.canvas_height != h) return fail("WebP picture is damaged: its canvas sizes disagree");
    if (!WebPAnimDecoderHasMoreFrames(decoder.get())) return fail("WebP picture has no frames");
    std::uint8_t* canvas = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp) || canvas == nullptr)
        return fail("WebP picture is damaged: its first frame cannot be decoded");

    RgbaRaster raster(w, h);
    if (raster.pixels.size() > 0) std::memcpy(raster.pixels.data(), canvas, raster.pixels.size());
    return raster;
}

}  // namespace

Result<PictureSize> probe_webp(FileBytes file) {
    auto features = read_features(file);
    if (!features) return std::move(features).error();
    return PictureSize{static_cast<std::uint32_t>(features->width), static_cast<std::uint32_t>(features->height)};
}

Result<RgbaRaster> decode_webp(FileBytes file) {
    auto features = read_features(file);
    if (!features) return std::move(features).error();
    if (features->has_animation) return decode_first_frame(file, *features);
    return decode_still(file, *features);
}

}  // namespace orrelin
