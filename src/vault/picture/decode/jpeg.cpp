// JPEG pictures, read with libjpeg-turbo from the bytes in memory: baseline
// and progressive, grey, YCbCr, RGB, CMYK and YCCK.
//
// Colour pictures come out of the library as RGBA directly. CMYK and YCCK
// come out as CMYK (the library turns YCCK into CMYK) and are converted here,
// in place in the raster's rows, since both take 4 bytes a pixel. Files with
// an Adobe marker (those of ImageMagick and Photoshop) store CMYK inverted,
// 255 meaning no ink: then R = C * K / 255, and likewise G from M and B from Y.
// Otherwise R = (255 - C) * (255 - K) / 255.
//
// A photo whose EXIF data records an orientation other than "as stored"
// (orientation.h) comes out upright: its rows are read a strip at a time and
// placed turned or mirrored, so the raster is what every viewer shows.
//
// libjpeg reports errors by longjmp, like libpng: each stage sets its own
// jump point, and the structs it works on are plain C structs owned by the
// caller.
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vault/picture/decode/binary.h"
#include "vault/picture/decode/decoders.h"
#include "vault/picture/decode/limits.h"
#include "vault/picture/decode/orientation.h"
#include "vault/picture/decode/working_memory.h"

namespace orrelin {

namespace {

// A progressive file can hold any number of scans, each one a pass over the
// whole picture. libjpeg-turbo's advice for files from strangers is to count
// them with a progress monitor and stop; real files have a few dozen.
constexpr int MAX_SCANS = 1000;  // the message below names it

// Rows read at a time for a picture that is placed turned or mirrored.
constexpr std::uint32_t STRIP_ROWS = 16;

struct Decoder {
    jpeg_decompress_struct info = {};
    jpeg_error_mgr errors = {};
    jpeg_progress_mgr progress = {};
    std::jmp_buf jump = {};
    char message[JMSG_LENGTH_MAX + 64] = {};
    Orientation orientation = AS_STORED;
    // Set by the first EXIF segment, which is the photo's, and at the end of
    // the header: a segment between later scans changes nothing.
    bool orientation_fixed = false;
    // Told of the rows as they are read; the decode stops when it says so.
    const Progress* watcher = nullptr;
    bool stopped = false;
    bool reading_scans = false;  // within jpeg_start_decompress of a file of several scans
};

Decoder& decoder_of(j_common_ptr info) { return *static_cast<Decoder*>(info->client_data); }

[[noreturn]] void on_error(j_common_ptr info) {
    Decoder& decoder = decoder_of(info);
    (*info->err->format_message)(info, decoder.message);
    std::longjmp(decoder.jump, 1);
}

// Warnings are silent, except that the data ends early: libjpeg would
// fill the rest of the picture with grey, and we would rather say so.
void on_message(j_common_ptr info, int level) {
    if (level == -1 && info->err->msg_code == JWRN_JPEG_EOF) on_error(info);
}

// Stops with a message of ours.
[[noreturn]] void give_up(Decoder& decoder, const char* message) {
    std::snprintf(decoder.message, sizeof decoder.message, "%s", message);
    std::longjmp(decoder.jump, 1);
}

// Stops where the watcher says to.
void report_rows(Decoder& decoder, std::uint64_t part, std::uint64_t whole) {
    if (decoder.watcher != nullptr && !decoder.watcher->advance(part, whole)) {
        decoder.stopped = true;
        give_up(decoder, "stopped");
    }
}

// Called by the library as it works: for a file of several scans, every
// scan's rows as jpeg_start_decompress reads them in, which takes most of the
// decode; they are reported as the first half of it.
void on_progress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > MAX_SCANS) give_up(decoder_of(info), "it has more than 1000 scans");
    Decoder& decoder = decoder_of(info);
    const jpeg_progress_mgr& progress = *info->progress;
    // The library counts the rows of MCUs read in and raises its limit by a
    // picture's worth as the scans go on: an estimate, which only grows.
    if (decoder.reading_scans && progress.pass_limit > 0)
        report_rows(decoder, static_cast<std::uint64_t>(std::max(0L, progress.pass_counter)),
                    2 * static_cast<std::uint64_t>(progress.pass_limit));
}

// The reader of APP1 segments, in place of the library's, which skips them:
// the first that holds EXIF data gives the orientation, the rest are skipped.
// Nothing is copied; the file is in memory and the source's buffer holds all
// that is left of it.
boolean read_app1(j_decompress_ptr info) {
    jpeg_source_mgr& source = *info->src;
    if (source.bytes_in_buffer < 2) (*source.fill_input_buffer)(info);  // fails: the file ends here
    const unsigned length = load_be16(source.next_input_byte);
    source.next_input_byte += 2;
    source.bytes_in_buffer -= 2;
    // The length counts its own two bytes; a smaller one skips nothing, as
    // the library's own skipping does.
    const std::size_t content = length > 2 ? length - 2 : 0;
    if (content > source.bytes_in_buffer) {
        (*source.skip_input_data)(info, static_cast<long>(content));  // fails: the file ends inside
        return TRUE;
    }
    Decoder& decoder = decoder_of(reinterpret_cast<j_common_ptr>(info));
    if (!decoder.orientation_fixed) {
        const std::span<const std::uint8_t> segment(source.next_input_byte, content);
        decoder.orientation_fixed = segment.size() >= 4 && std::equal(segment.begin(), segment.begin() + 4, "Exif");
        decoder.orientation = exif_orientation(segment);
    }
    source.next_input_byte += content;
    source.bytes_in_buffer -= content;
    return TRUE;
}

bool is_cmyk(const jpeg_decompress_struct& info) {
    return info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
}

// The library's memory beside the raster. A file of several scans (every
// progressive one) keeps the coefficients of the whole picture, 128 bytes a
// block of 8 x 8 in each component, for blocks rounded up to whole MCUs.
// Row buffers of upsampling and colour conversion add a few rows of MCUs.
// A picture placed turned or mirrored adds a strip of its rows.
std::uint64_t library_bytes(j_decompress_ptr info, Orientation orientation) {
    std::uint64_t bytes = orientation == AS_STORED ? 0 : std::uint64_t{STRIP_ROWS} * info->output_width * 4;
    if (jpeg_has_multiple_scans(info)) {
        for (int c = 0; c < info->num_components; ++c) {
            const jpeg_component_info& component = info->comp_info[c];
            const std::uint64_t h = static_cast<std::uint64_t>(component.h_samp_factor);
            const std::uint64_t v = static_cast<std::uint64_t>(component.v_samp_factor);
            const std::uint64_t across = (component.width_in_blocks + h - 1) / h * h;
            const std::uint64_t down = (component.height_in_blocks + v - 1) / v * v;
            bytes += across * down * sizeof(JBLOCK);
        }
    }
    const std::uint64_t mcu_rows = static_cast<std::uint64_t>(info->max_v_samp_factor) * DCTSIZE;
    bytes += std::uint64_t{info->image_width + 16} * static_cast<std::uint64_t>(info->num_components) * mcu_rows * 4;
    return bytes;
}

void read_header_steps(Decoder& decoder, FileBytes file) {
    jpeg_create_decompress(&decoder.info);
    decoder.info.client_data = &decoder;
    decoder.progress.progress_monitor = on_progress;
    decoder.info.progress = &decoder.progress;
    jpeg_mem_src(&decoder.info, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_set_marker_processor(&decoder.info, JPEG_APP0 + 1, read_app1);
    jpeg_read_header(&decoder.info, TRUE);
    decoder.orientation_fixed = true;
    decoder.info.out_color_space = is_cmyk(decoder.info) ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_calc_output_dimensions(&decoder.info);
}

bool read_header(Decoder* decoder, FileBytes file) {
    if (setjmp(decoder->jump)) return false;
    read_header_steps(*decoder, file);
    return true;
}

void cmyk_to_rgba(std::uint8_t* row, std::uint32_t width, bool inverted) {
    // Rounded to nearest: (2 * a * b + 255) / 510 = a * b / 255.
    const auto times = [](unsigned a, unsigned b) { return static_cast<std::uint8_t>((2 * a * b + 255) / 510); };
    for (std::uint32_t x = 0; x < width; ++x, row += 4) {
        unsigned c = row[0], m = row[1], y = row[2], k = row[3];
        if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
        row[0] = times(c, k);
        row[1] = times(m, k);
        row[2] = times(y, k);
        row[3] = 255;
    }
}

// `strip` has room for STRIP_ROWS rows when the picture is placed turned
// or mirrored.
void read_pixel_steps(Decoder& decoder, RgbaRaster& raster, std::uint8_t* strip) {
    jpeg_decompress_struct& info = decoder.info;
    const bool scans = jpeg_has_multiple_scans(&info) != 0;
    decoder.reading_scans = scans;
    jpeg_start_decompress(&info);  // reads every scan of a progressive file
    decoder.reading_scans = false;
    // Rows are the whole decode of a file of one scan, the second half of one of several.
    const std::uint64_t all_rows = std::uint64_t{info.output_height} * (scans ? 2 : 1);
    const std::uint64_t rows_before = scans ? info.output_height : 0;
    const bool swapped = swaps_sides(decoder.orientation);
    if ((swapped ? info.output_height : info.output_width) != raster.width ||
        (swapped ? info.output_width : info.output_height) != raster.height || info.output_components != 4)
        give_up(decoder, "unexpected output size");
    const bool cmyk = info.out_color_space == JCS_CMYK;
    if (decoder.orientation == AS_STORED) {
        while (info.output_scanline < info.output_height) {
            JSAMPROW row = raster.row(info.output_scanline);
            jpeg_read_scanlines(&info, &row, 1);
            report_rows(decoder, rows_before + info.output_scanline, all_rows);
        }
        if (cmyk)
            for (std::uint32_t y = 0; y < raster.height; ++y)
                cmyk_to_rgba(raster.row(y), raster.width, info.saw_Adobe_marker);
        return;
    }
    const std::size_t row_bytes = std::size_t{info.output_width} * 4;
    JSAMPROW rows[STRIP_ROWS];
    for (std::uint32_t i = 0; i < STRIP_ROWS; ++i) rows[i] = strip + i * row_bytes;
    while (info.output_scanline < info.output_height) {
        const std::uint32_t first = info.output_scanline;
        const std::uint32_t want = std::min(STRIP_ROWS, info.output_height - first);
        std::uint32_t got = 0;
        while (got < want) got += jpeg_read_scanlines(&info, rows + got, want - got);
        if (cmyk)
            for (std::uint32_t i = 0; i < got; ++i) cmyk_to_rgba(rows[i], info.output_width, info.saw_Adobe_marker);
        place_rows(raster, decoder.orientation, info.output_width, info.output_height, first, strip, got);
        report_rows(decoder, rows_before + info.output_scanline, all_rows);
    }
    // The picture is complete: what follows its last scan is not read.
}

bool read_pixels(Decoder* decoder, RgbaRaster* raster, std::uint8_t* strip) {
    if (setjmp(decoder->jump)) return false;
    read_pixel_steps(*decoder, *raster, strip);
    return true;
}

class Destroyer {
public:
    explicit Destroyer(jpeg_decompress_struct& info) : info_(info) {}
    ~Destroyer() { jpeg_destroy_decompress(&info_); }  // safe on a struct whose creation failed
    Destroyer(const Destroyer&) = delete;
    Destroyer& operator=(const Destroyer&) = delete;

private:
    jpeg_decompress_struct& info_;
};

Error damaged(const Decoder& decoder) { return fail(binary::damaged("JPEG", decoder.message)); }

PictureSize upright_size(const Decoder& decoder) {
    const std::uint32_t width = decoder.info.output_width;
    const std::uint32_t height = decoder.info.output_height;
    if (swaps_sides(decoder.orientation)) return {height, width};
    return {width, height};
}

// Reads the header and checks the decode ceiling: the start that decode_jpeg
// and probe_jpeg share. The caller destroys the struct, whatever the outcome.
std::optional<Error> open_header(Decoder& decoder, FileBytes file) {
    decoder.info.err = jpeg_std_error(&decoder.errors);
    decoder.errors.error_exit = on_error;
    decoder.errors.emit_message = on_message;
    decoder.info.client_data = &decoder;
    if (!read_header(&decoder, file)) return damaged(decoder);
    const PictureSize size = upright_size(decoder);
    return check_decode_size(
        "JPEG", size.width, size.height,
        share_per_pixel(library_bytes(&decoder.info, decoder.orientation), size.width, size.height));
}

}  // namespace

Result<PictureSize> probe_jpeg(FileBytes file) {
    Decoder decoder;
    const Destroyer destroyer(decoder.info);
    if (auto error = open_header(decoder, file)) return *error;
    return upright_size(decoder);
}

Result<RgbaRaster> decode_jpeg(FileBytes file) { return decode_jpeg(file, Progress{}); }

Result<RgbaRaster> decode_jpeg(FileBytes file, const Progress& progress) {
    Decoder decoder;
    decoder.watcher = &progress;
    const Destroyer destroyer(decoder.info);
    if (auto error = open_header(decoder, file)) return *error;
    const PictureSize size = upright_size(decoder);
    // The library's own cap for its large buffers, should the count above
    // fall short: past it, it fails rather than spill to disk.
    decoder.info.mem->max_memory_to_use =
        static_cast<long>(DECODE_MEMORY_LIMIT - raster_bytes(size.width, size.height));

    RgbaRaster raster(size.width, size.height);
    std::vector<std::uint8_t> strip;
    if (decoder.orientation != AS_STORED) strip.resize(std::size_t{STRIP_ROWS} * decoder.info.output_width * 4);
    if (!read_pixels(&decoder, &raster, strip.data())) {
        if (decoder.stopped) return run_stopped();
        return damaged(decoder);
    }
    return raster;
}

}  // namespace orrelin
