// PNG and APNG pictures, read with libpng from the bytes in memory.
//
// An APNG is read as the PNG it also is: libpng reads the default image (the
// IDAT stream) and skips the animation's acTL, fcTL and fdAT chunks as
// unknown ancillary chunks.
//
// libpng reports errors by longjmp. Each stage that calls into it sets its
// own jump point and holds no object with a destructor, so a jump never
// skips one; the structs and the raster are owned by the caller.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "vault/picture/decode/binary.h"
#include "vault/picture/decode/decoders.h"
#include "vault/picture/decode/limits.h"
#include "vault/picture/decode/png_rows.h"
#include "vault/picture/decode/working_memory.h"

namespace orrelin {

namespace {

// Limits for files from strangers. The sides go up to what the format allows
// (2^31 - 1): the decode ceiling, checked from the header, decides what is
// too large. A chunk whose data libpng keeps (text, colour profile, unknown
// chunks it is asked to keep) may take 8 MiB at most, decompressed; at most
// 128 such chunks are kept, the rest are skipped.
constexpr png_uint_32 MAX_SIDE = 0x7FFFFFFF;
constexpr png_alloc_size_t MAX_CHUNK_BYTES = png_alloc_size_t{8} << 20;
constexpr png_uint_32 MAX_KEPT_CHUNKS = 128;

// libpng's buffers beside the raster: two rows (the current and the previous,
// at up to 8 bytes a pixel, for Adam7 on a width rounded up to 8) and the
// inflate window.
constexpr std::uint64_t row_buffer_bytes(std::uint64_t width) { return 2 * (8 * (width + 8) + 64) + (64 << 10); }

struct Source {
    FileBytes file;
    std::size_t position = 0;
    char message[256] = {};  // libpng's error text, kept when it jumps
};

void read_from_memory(png_structp png, png_bytep out, std::size_t count) {
    auto* source = static_cast<Source*>(png_get_io_ptr(png));
    if (count > source->file.size() - source->position) png_error(png, "the file ends too early");
    std::memcpy(out, source->file.data() + source->position, count);
    source->position += count;
}

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
    auto* source = static_cast<Source*>(png_get_error_ptr(png));
    std::snprintf(source->message, sizeof source->message, "%s", message);
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}  // warnings are not the user's business

class ReadStruct {
public:
    explicit ReadStruct(Source& source) {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, on_error, on_warning);
        if (png_ != nullptr) info_ = png_create_info_struct(png_);
    }
    ~ReadStruct() { png_destroy_read_struct(&png_, &info_, nullptr); }
    ReadStruct(const ReadStruct&) = delete;
    ReadStruct& operator=(const ReadStruct&) = delete;
    bool ok() const { return png_ != nullptr && info_ != nullptr; }
    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// Reads the signature and every chunk before the image data.
bool read_header(png_structp png, png_infop info, png_uint_32* width, png_uint_32* height) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_info(png, info);
    *width = png_get_image_width(png, info);
    *height = png_get_image_height(png, info);
    return true;
}

// Sets the conversion to 8-bit RGBA; gives the number of interlace passes.
int set_conversion(png_structp png, png_infop info) {
    const png_byte colour = png_get_color_type(png, info);
    png_set_expand(png);    // palette to RGB, grey below 8 bits to 8, tRNS to alpha
    png_set_scale_16(png);  // 16 bits to 8, rounded
    png_set_gray_to_rgb(png);
    if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && png_get_valid(png, info, PNG_INFO_tRNS) == 0)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);  // allocates libpng's row buffers
    if (png_get_rowbytes(png, info) != std::size_t{png_get_image_width(png, info)} * 4)
        png_error(png, "unexpected row size after conversion");
    return passes;
}

// Sets the conversion and reads every row straight into the raster, each
// reported to `progress`; false when it says to stop. An interlaced picture
// is read pass by pass into the same rows: libpng puts each pass's pixels in
// their places.
bool convert_and_read(png_structp png, png_infop info, RgbaRaster& raster, const Progress& progress) {
    const int passes = set_conversion(png, info);
    const std::uint64_t rows = std::uint64_t{raster.height} * static_cast<std::uint64_t>(passes);
    std::uint64_t done = 0;
    for (int pass = 0; pass < passes; ++pass)
        for (std::uint32_t y = 0; y < raster.height; ++y) {
            png_read_row(png, raster.row(y), nullptr);
            if (!progress.advance(++done, rows)) return false;
        }
    // The chunks after the image data are not read: the pixels are complete.
    return true;
}

// False when the pixels are damaged; `read` says whether they were all read.
bool read_pixels(png_structp png, png_infop info, RgbaRaster* raster, const Progress* progress, bool* read) {
    if (setjmp(png_jmpbuf(png))) return false;
    *read = convert_and_read(png, info, *raster, *progress);
    return true;
}

Error damaged(const Source& source) { return fail(binary::damaged("PNG", source.message)); }

void set_limits(png_structp png, Source& source) {
    png_set_read_fn(png, &source, read_from_memory);
    png_set_user_limits(png, MAX_SIDE, MAX_SIDE);
    png_set_chunk_malloc_max(png, MAX_CHUNK_BYTES);
    png_set_chunk_cache_max(png, MAX_KEPT_CHUNKS);
}

bool start_rows(png_structp png, png_infop info, int* passes) {
    if (setjmp(png_jmpbuf(png))) return false;
    *passes = set_conversion(png, info);
    return true;
}

bool read_one_row(png_structp png, std::uint8_t* row) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_read_row(png, row, nullptr);
    return true;
}

// Reads the header and checks the decode ceiling: the start that decode_png,
// PngRows and probe_png share.
Result<PictureSize> open_header(const ReadStruct& reader, Source& source) {
    if (!reader.ok()) return fail("PNG picture cannot be read: out of memory");
    set_limits(reader.png(), source);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    if (!read_header(reader.png(), reader.info(), &width, &height)) return damaged(source);
    if (auto too_big = check_decode_size("PNG", width, height, share_per_pixel(row_buffer_bytes(width), width, height)))
        return *too_big;
    return PictureSize{width, height};
}

}  // namespace

Result<PictureSize> probe_png(FileBytes file) {
    Source source{file};
    const ReadStruct reader(source);
    return open_header(reader, source);
}

Result<RgbaRaster> decode_png(FileBytes file) { return decode_png(file, Progress{}); }

Result<RgbaRaster> decode_png(FileBytes file, const Progress& progress) {
    Source source{file};
    const ReadStruct reader(source);
    const auto size = open_header(reader, source);
    if (!size) return size.error();

    RgbaRaster raster(size->width, size->height);
    bool read = false;
    if (!read_pixels(reader.png(), reader.info(), &raster, &progress, &read)) return damaged(source);
    if (!read) return run_stopped();
    return raster;
}

// The reader's state lives on the heap: libpng keeps a pointer to the Source.
struct PngRows::State {
    explicit State(FileBytes file) : source{file}, reader(source) {}
    Source source;
    ReadStruct reader;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int passes = 1;
};

PngRows::PngRows(std::unique_ptr<State> state) : state_(std::move(state)) {}
PngRows::PngRows(PngRows&&) noexcept = default;
PngRows& PngRows::operator=(PngRows&&) noexcept = default;
PngRows::~PngRows() = default;

Result<PngRows> PngRows::open(FileBytes file) {
    auto state = std::make_unique<State>(file);
    const auto size = open_header(state->reader, state->source);
    if (!size) return size.error();
    state->width = size->width;
    state->height = size->height;
    if (!start_rows(state->reader.png(), state->reader.info(), &state->passes)) return damaged(state->source);
    return PngRows(std::move(state));
}

std::uint32_t PngRows::width() const { return state_->width; }
std::uint32_t PngRows::height() const { return state_->height; }
bool PngRows::interlaced() const { return state_->passes > 1; }

Result<> PngRows::read_row(std::uint8_t* rgba) {
    if (!read_one_row(state_->reader.png(), rgba)) return damaged(state_->source);
    return Done{};
}

}  // namespace orrelin
