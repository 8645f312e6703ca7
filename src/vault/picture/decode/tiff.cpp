// TIFF pictures, read with libtiff from the bytes in memory (the callbacks
// below read, seek and map the span; nothing is ever written): the first
// directory only.
//
// Two ways in, both straight into the raster:
// - Strips or tiles of 8 or 16 bits a sample, interleaved, grey (black or
//   white zero), RGB or 8-bit palette, with or without alpha, top-left
//   first: read a row or a tile at a time and converted here. 16-bit samples
//   are rounded to 8 bits; colours with unassociated alpha stay as stored,
//   associated alpha is divided out.
// - Everything else (separate planes, 1, 2 and 4-bit samples, YCbCr,
//   CMYK, Lab, other orientations...): libtiff's RGBA interface, which knows
//   them all. It takes the high byte of 16-bit samples, and gives RGB with
//   alpha multiplied into the colours, which is divided out again here.
//   It writes one 32-bit word a pixel with red in the low byte, so on a
//   little-endian machine it writes the raster's byte order directly.
//
// libtiff's allocations are capped (TIFFOpenOptionsSetMaxSingleMemAlloc) at
// the decode ceiling; the ceiling itself is checked from the directory,
// counting the row, strip or tile buffers each way keeps. Warnings are
// dropped and the first error's text is kept for the message.
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "vault/picture/decode/binary.h"
#include "vault/picture/decode/decoders.h"
#include "vault/picture/decode/limits.h"
#include "vault/picture/decode/working_memory.h"

namespace orrelin {

namespace {

struct Source {
    FileBytes file;
    std::uint64_t position = 0;
    char message[512] = {};  // the first error libtiff reported
};

Source& source_of(thandle_t handle) { return *static_cast<Source*>(handle); }

tmsize_t read_proc(thandle_t handle, void* out, tmsize_t size) {
    Source& source = source_of(handle);
    if (size <= 0 || source.position >= source.file.size()) return 0;
    const std::uint64_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(size), source.file.size() - source.position);
    std::memcpy(out, source.file.data() + source.position, n);
    source.position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
    Source& source = source_of(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = source.position;
    else if (whence == SEEK_END) base = source.file.size();
    else if (whence != SEEK_SET) return static_cast<toff_t>(-1);
    // libtiff passes a negative offset as a wrapped unsigned one.
    const std::uint64_t target = base + offset;
    if (static_cast<std::int64_t>(target) < 0) return static_cast<toff_t>(-1);
    source.position = target;
    return target;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return source_of(handle).file.size(); }

int map_proc(thandle_t handle, void** base, toff_t* size) {
    const Source& source = source_of(handle);
    // libtiff only reads through the map of a file opened for reading.
    *base = const_cast<std::uint8_t*>(source.file.data());
    *size = source.file.size();
    return 1;
}

void unmap_proc(thandle_t, void*, toff_t) {}

// `format` is libtiff's own, for `args`: the attribute says so to the compiler,
// which otherwise refuses a format that is not a literal (-Wformat=2).
[[gnu::format(printf, 4, 0)]] int on_error(TIFF*, void* user_data, const char* module, const char* format,
                                           va_list args) {
    Source& source = *static_cast<Source*>(user_data);
    if (source.message[0] != '\0') return 1;
    int used = 0;
    if (module != nullptr && module[0] != '\0') used = std::snprintf(source.message, sizeof source.message, "%s: ", module);
    used = std::max(used, 0);
    std::vsnprintf(source.message + used, sizeof source.message - static_cast<std::size_t>(used), format, args);
    return 1;  // handled: libtiff's global handler is not called
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct OptionsFreer {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

Error damaged(const Source& source) {
    return fail(binary::damaged("TIFF", source.message[0] != '\0' ? source.message : "its data cannot be read"));
}

// What the first directory says about the samples.
struct Layout {
    std::uint32_t width = 0, height = 0;
    std::uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, planar = PLANARCONFIG_CONTIG;
    std::uint16_t format = SAMPLEFORMAT_UINT, orientation = ORIENTATION_TOPLEFT, compression = COMPRESSION_NONE;
    std::uint16_t alpha = 0;  // EXTRASAMPLE_ASSOCALPHA, EXTRASAMPLE_UNASSALPHA or 0 for none
    bool tiled = false;
    bool photometric_given = false;  // without it, libtiff's RGBA interface guesses
};

Layout read_layout(TIFF* tiff) {
    Layout layout;
    TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &layout.width);
    TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &layout.height);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &layout.bits);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &layout.samples);
    layout.photometric_given = TIFFGetField(tiff, TIFFTAG_PHOTOMETRIC, &layout.photometric) != 0;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLEFORMAT, &layout.format);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ORIENTATION, &layout.orientation);
    TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &layout.compression);
    layout.tiled = TIFFIsTiled(tiff) != 0;
    // Which extra sample is alpha, the way libtiff's RGBA interface reads it:
    // an unspecified extra sample beside three colours counts as associated.
    std::uint16_t extras = 0;
    std::uint16_t* kinds = nullptr;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_EXTRASAMPLES, &extras, &kinds);
    if (extras >= 1 && kinds != nullptr) {
        if (kinds[0] == EXTRASAMPLE_ASSOCALPHA || kinds[0] == EXTRASAMPLE_UNASSALPHA) layout.alpha = kinds[0];
        else if (kinds[0] == EXTRASAMPLE_UNSPECIFIED && layout.samples > 3) layout.alpha = EXTRASAMPLE_ASSOCALPHA;
    } else if (layout.samples == 4 && layout.photometric == PHOTOMETRIC_RGB) {
        layout.alpha = EXTRASAMPLE_ASSOCALPHA;
    }
    return layout;
}

// Whether the samples are read and converted here rather than by libtiff's
// RGBA interface.
bool reads_samples(const Layout& layout) {
    const bool grey = layout.photometric == PHOTOMETRIC_MINISBLACK || layout.photometric == PHOTOMETRIC_MINISWHITE;
    const bool kind_ok = grey || (layout.photometric == PHOTOMETRIC_RGB && layout.samples >= 3) ||
                         (layout.photometric == PHOTOMETRIC_PALETTE && layout.bits == 8 && layout.samples == 1);
    return kind_ok && layout.photometric_given && (layout.bits == 8 || layout.bits == 16) &&
           layout.format == SAMPLEFORMAT_UINT && layout.orientation == ORIENTATION_TOPLEFT &&
           (layout.planar == PLANARCONFIG_CONTIG || layout.samples == 1) && layout.compression != COMPRESSION_OJPEG &&
           layout.compression != COMPRESSION_JPEG;
}

// A colour taken out of associated alpha, in samples of 0..top.
std::uint32_t divide_alpha(std::uint32_t colour, std::uint32_t alpha, std::uint32_t top) {
    if (alpha == 0) return 0;
    return std::min(top, (colour * top + alpha / 2) / alpha);
}

// Turns runs of interleaved samples, as libtiff decodes them, into RGBA.
class SampleConverter {
public:
    explicit SampleConverter(const Layout& layout) : layout_(layout) {
        top_ = layout.bits == 16 ? 65535 : 255;
        colours_ = layout.photometric == PHOTOMETRIC_RGB ? 3 : 1;
        has_alpha_ = layout.alpha != 0 && layout.samples > colours_;
        associated_ = layout.alpha == EXTRASAMPLE_ASSOCALPHA;
    }

    // The colour map of a palette picture, 8-bit or 16-bit: libtiff's own
    // test is whether any entry passes 255.
    bool read_palette(TIFF* tiff) {
        std::uint16_t* red = nullptr;
        std::uint16_t* green = nullptr;
        std::uint16_t* blue = nullptr;
        if (!TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue)) return false;
        bool wide = false;
        for (int i = 0; i < 256; ++i) wide = wide || red[i] > 255 || green[i] > 255 || blue[i] > 255;
        const auto eight = [wide](std::uint16_t v) { return wide ? scale_16_to_8(v) : static_cast<std::uint8_t>(v); };
        for (std::size_t i = 0; i < 256; ++i) palette_[i] = {eight(red[i]), eight(green[i]), eight(blue[i]), 255};
        return true;
    }

    // `count` pixels from `samples` (16-bit ones in the machine's order, as
    // libtiff gives them) to `out`.
    void convert(const std::uint8_t* samples, std::uint32_t count, std::uint8_t* out) const {
        const std::size_t step = layout_.samples;
        for (std::uint32_t x = 0; x < count; ++x, out += 4) {
            const std::size_t at = x * step;
            if (layout_.photometric == PHOTOMETRIC_PALETTE) {
                std::memcpy(out, palette_[samples[at]].data(), 4);
                continue;
            }
            const std::uint32_t alpha = has_alpha_ ? sample(samples, at + colours_) : top_;
            std::uint32_t c[3];
            for (std::size_t k = 0; k < 3; ++k) c[k] = sample(samples, at + (colours_ == 3 ? k : 0));
            if (layout_.photometric == PHOTOMETRIC_MINISWHITE) c[0] = c[1] = c[2] = top_ - c[0];
            if (associated_)
                for (std::uint32_t& v : c) v = divide_alpha(v, alpha, top_);
            out[0] = eight(c[0]);
            out[1] = eight(c[1]);
            out[2] = eight(c[2]);
            out[3] = eight(alpha);
        }
    }

private:
    std::uint32_t sample(const std::uint8_t* samples, std::size_t i) const {
        if (layout_.bits == 8) return samples[i];
        std::uint16_t v;
        std::memcpy(&v, samples + 2 * i, 2);
        return v;
    }
    std::uint8_t eight(std::uint32_t v) const {
        return layout_.bits == 8 ? static_cast<std::uint8_t>(v) : scale_16_to_8(v);
    }

    const Layout& layout_;
    std::uint32_t top_;
    std::size_t colours_;
    bool has_alpha_;
    bool associated_;
    std::array<std::array<std::uint8_t, 4>, 256> palette_{};
};

Result<RgbaRaster> read_samples(TIFF* tiff, const Layout& layout, Source& source) {
    SampleConverter converter(layout);
    if (layout.photometric == PHOTOMETRIC_PALETTE && !converter.read_palette(tiff))
        return fail("TIFF picture is damaged: it has no colour map");
    const std::uint64_t pixel_bytes = std::uint64_t{layout.samples} * (layout.bits / 8);
    RgbaRaster raster(layout.width, layout.height);

    if (!layout.tiled) {
        if (TIFFScanlineSize64(tiff) != layout.width * pixel_bytes) return damaged(source);
        std::vector<std::uint8_t> line(layout.width * pixel_bytes);
        for (std::uint32_t y = 0; y < layout.height; ++y) {
            if (TIFFReadScanline(tiff, line.data(), y, 0) < 0) return damaged(source);
            converter.convert(line.data(), layout.width, raster.row(y));
        }
        return raster;
    }

    std::uint32_t tile_width = 0, tile_height = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
    const std::uint64_t tile_bytes = std::uint64_t{tile_width} * tile_height * pixel_bytes;
    if (tile_width == 0 || tile_height == 0 || TIFFTileSize64(tiff) != tile_bytes) return damaged(source);
    std::vector<std::uint8_t> tile(tile_bytes);
    for (std::uint32_t y0 = 0; y0 < layout.height; y0 += tile_height) {
        for (std::uint32_t x0 = 0; x0 < layout.width; x0 += tile_width) {
            if (TIFFReadTile(tiff, tile.data(), x0, y0, 0, 0) < 0) return damaged(source);
            // Tiles on the right and bottom edges reach past the picture.
            const std::uint32_t columns = std::min(tile_width, layout.width - x0);
            const std::uint32_t rows = std::min(tile_height, layout.height - y0);
            for (std::uint32_t r = 0; r < rows; ++r)
                converter.convert(tile.data() + r * tile_width * pixel_bytes, columns, raster.row(y0 + r) + x0 * 4);
        }
    }
    return raster;
}

Result<RgbaRaster> read_through_rgba(TIFF* tiff, const Layout& layout, Source& source) {
    RgbaRaster raster(layout.width, layout.height);
    auto* words = reinterpret_cast<std::uint32_t*>(raster.pixels.data());
    if (!TIFFReadRGBAImageOriented(tiff, layout.width, layout.height, words, ORIENTATION_TOPLEFT, 1))
        return damaged(source);
    const std::size_t count = std::size_t{layout.width} * layout.height;
    if constexpr (std::endian::native == std::endian::big)
        for (std::size_t i = 0; i < count; ++i)
            words[i] = (words[i] >> 24) | ((words[i] >> 8) & 0xFF00) | ((words[i] << 8) & 0xFF0000) | (words[i] << 24);
    // RGB with alpha comes out with the alpha multiplied in, whether the file
    // stored it so or not (grey with alpha comes out as stored).
    if (layout.photometric == PHOTOMETRIC_RGB && layout.alpha != 0) {
        std::uint8_t* p = raster.pixels.data();
        for (std::size_t i = 0; i < count; ++i, p += 4)
            for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(divide_alpha(p[k], p[3], 255));
    }
    return raster;
}

// The bytes libtiff works with beside the raster: a row (or a strip or tile)
// of samples at a time, every plane of it, and a few tables.
std::uint64_t library_bytes(TIFF* tiff, const Layout& layout, bool own_samples) {
    constexpr std::uint64_t TABLES = 1 << 20;
    if (own_samples) return (layout.tiled ? TIFFTileSize64(tiff) : 2 * TIFFScanlineSize64(tiff)) + TABLES;
    const std::uint64_t planes = layout.planar == PLANARCONFIG_SEPARATE ? layout.samples : 1;
    const std::uint64_t block = layout.tiled ? TIFFTileSize64(tiff) : TIFFStripSize64(tiff);
    return planes * block + 2 * TIFFScanlineSize64(tiff) + TABLES;
}

// The first directory, read, with the way its samples will be read.
struct Opened {
    std::unique_ptr<TIFF, TiffCloser> tiff;
    Layout layout;
    bool own_samples = false;
};

// Opens the file, reads the first directory and checks the decode ceiling:
// the start that decode_tiff and probe_tiff share. `source` must outlive the
// result. A picture with a zero side needs no check: it is empty.
Result<Opened> open_directory(Source& source) {
    // Nothing of libtiff goes to the terminal, even from calls that know no handle.
    TIFFSetWarningHandler(nullptr);
    TIFFSetErrorHandler(nullptr);

    const std::unique_ptr<TIFFOpenOptions, OptionsFreer> options(TIFFOpenOptionsAlloc());
    if (!options) return fail("TIFF picture cannot be read: out of memory");
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(DECODE_MEMORY_LIMIT));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &source);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &source);
    Opened opened;
    opened.tiff.reset(TIFFClientOpenExt("", "r", &source, read_proc, write_proc, seek_proc, close_proc, size_proc,
                                        map_proc, unmap_proc, options.get()));
    if (!opened.tiff) return damaged(source);

    opened.layout = read_layout(opened.tiff.get());
    const Layout& layout = opened.layout;
    if (layout.width == 0 || layout.height == 0) return opened;
    opened.own_samples = reads_samples(layout);
    const std::uint64_t extra = library_bytes(opened.tiff.get(), layout, opened.own_samples);
    if (auto error = check_decode_size("TIFF", layout.width, layout.height,
                                       share_per_pixel(extra, layout.width, layout.height)))
        return *error;
    return opened;
}

}  // namespace

Result<PictureSize> probe_tiff(FileBytes file) {
    Source source{file};
    auto opened = open_directory(source);
    if (!opened) return std::move(opened).error();
    return PictureSize{opened->layout.width, opened->layout.height};
}

Result<RgbaRaster> decode_tiff(FileBytes file) {
    Source source{file};
    auto opened = open_directory(source);
    if (!opened) return std::move(opened).error();
    const Layout& layout = opened->layout;
    TIFF* tiff = opened->tiff.get();
    if (layout.width == 0 || layout.height == 0) return RgbaRaster(layout.width, layout.height);
    return opened->own_samples ? read_samples(tiff, layout, source) : read_through_rgba(tiff, layout, source);
}

}  // namespace orrelin
