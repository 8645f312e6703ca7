// GIF pictures, read with giflib from the bytes in memory: the first frame
// only, laid on a canvas of the logical screen's size.
//
// giflib has no limits of its own, so the file is read record by record
// (never DGifSlurp, which decodes every frame into memory): extensions up to
// the first image descriptor, of which only the graphics control block
// counts (it names the transparent colour index), then the descriptor, then
// the frame's lines one at a time, each put straight onto the canvas. The
// canvas is checked against the decode ceiling before it is made.
//
// The canvas starts transparent (all samples zero): pixels outside the
// frame's rectangle, and pixels of the transparent index, stay so. The frame
// is clipped to the screen. A screen with a zero side (written by some tools)
// is taken as large as the frame's right and bottom edges. An interlaced
// frame's lines come in four passes: every 8th line from 0, every 8th from 4,
// every 4th from 2, every 2nd from 1. The frame's own colour table wins over
// the global one; an index past the table's end is opaque black.
#include <gif_lib.h>

#include <algorithm>
#include <array>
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
    std::size_t position = 0;
};

int read_from_memory(GifFileType* gif, GifByteType* out, int count) {
    auto* source = static_cast<Source*>(gif->UserData);
    const std::size_t wanted = count > 0 ? static_cast<std::size_t>(count) : 0;
    const std::size_t n = std::min(wanted, source->file.size() - source->position);
    if (n > 0) std::memcpy(out, source->file.data() + source->position, n);
    source->position += n;
    return static_cast<int>(n);  // giflib fails on a short read
}

struct GifCloser {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifFile = std::unique_ptr<GifFileType, GifCloser>;

Error damaged(int code) {
    const char* text = GifErrorString(code);
    return fail(binary::damaged("GIF", text != nullptr ? text : "unknown error"));
}

// giflib's LZW tables, a line of the frame (65535 pixels at most) and the
// order of its lines.
constexpr std::uint64_t LIBRARY_BYTES = (16 << 10) + 65536 + 65536 * 4;

struct Frame {
    GifImageDesc desc;
    int transparent = NO_TRANSPARENT_COLOR;
};

// Reads up to the first image descriptor, keeping the last graphics control
// block before it.
Result<Frame> find_first_frame(GifFileType* gif) {
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK) return damaged(gif->Error);
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) return damaged(gif->Error);
            return Frame{gif->Image, transparent};
        }
        if (type == TERMINATE_RECORD_TYPE) return fail("GIF picture has no frames");
        if (type != EXTENSION_RECORD_TYPE) return damaged(D_GIF_ERR_WRONG_RECORD);
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) != GIF_OK) return damaged(gif->Error);
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
            GraphicsControlBlock control{};
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) transparent = control.TransparentColor;
        }
        while (block != nullptr)
            if (DGifGetExtensionNext(gif, &block) != GIF_OK) return damaged(gif->Error);
    }
}

// The frame's colours as RGBA, 256 entries.
std::array<std::array<std::uint8_t, 4>, 256> palette_of(const ColorMapObject& map, int transparent) {
    std::array<std::array<std::uint8_t, 4>, 256> palette;
    palette.fill({0, 0, 0, 255});
    const int count = std::clamp(map.ColorCount, 0, 256);
    for (int i = 0; i < count; ++i) {
        const GifColorType& c = map.Colors[i];
        palette[static_cast<std::size_t>(i)] = {c.Red, c.Green, c.Blue, 255};
    }
    if (transparent >= 0 && transparent < 256) palette[static_cast<std::size_t>(transparent)] = {0, 0, 0, 0};
    return palette;
}

// The canvas row of each line of the frame, in the order the lines come.
std::vector<std::uint32_t> line_order(std::uint32_t height, bool interlaced) {
    std::vector<std::uint32_t> rows;
    rows.reserve(height);
    if (!interlaced) {
        for (std::uint32_t y = 0; y < height; ++y) rows.push_back(y);
        return rows;
    }
    constexpr std::uint32_t START[4] = {0, 4, 2, 1};
    constexpr std::uint32_t STEP[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (std::uint32_t y = START[pass]; y < height; y += STEP[pass]) rows.push_back(y);
    return rows;
}

// The file opened and read up to the first frame's pixels, with the canvas's
// size and the frame's colours.
struct Opened {
    GifFile gif;
    Frame frame;
    std::uint32_t width = 0, height = 0;
    const ColorMapObject* map = nullptr;
};

// Reads up to the first frame's pixels and checks the decode ceiling: the
// start that decode_gif and probe_gif share. `source` must outlive the result.
Result<Opened> open_first_frame(Source& source) {
    int code = D_GIF_SUCCEEDED;
    Opened opened{GifFile(DGifOpen(&source, read_from_memory, &code)), {}};
    GifFileType* gif = opened.gif.get();
    if (gif == nullptr) return damaged(code);

    auto found = find_first_frame(gif);
    if (!found) return std::move(found).error();
    opened.frame = *found;
    const GifImageDesc& desc = opened.frame.desc;
    std::int64_t width = gif->SWidth, height = gif->SHeight;
    if (width <= 0) width = std::int64_t{desc.Left} + desc.Width;
    if (height <= 0) height = std::int64_t{desc.Top} + desc.Height;
    const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
    if (auto error = check_decode_size("GIF", w, h, share_per_pixel(LIBRARY_BYTES, w, h))) return *error;
    opened.width = static_cast<std::uint32_t>(w);
    opened.height = static_cast<std::uint32_t>(h);

    opened.map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
    if (opened.map == nullptr) return fail("GIF picture is damaged: it has no colour table");
    return opened;
}

}  // namespace

Result<PictureSize> probe_gif(FileBytes file) {
    Source source{file};
    auto opened = open_first_frame(source);
    if (!opened) return std::move(opened).error();
    return PictureSize{opened->width, opened->height};
}

Result<RgbaRaster> decode_gif(FileBytes file) {
    Source source{file};
    auto opened = open_first_frame(source);
    if (!opened) return std::move(opened).error();
    GifFileType* gif = opened->gif.get();
    const Frame& frame = opened->frame;
    const std::int64_t left = frame.desc.Left, top = frame.desc.Top;
    const std::int64_t frame_width = frame.desc.Width, frame_height = frame.desc.Height;
    const std::int64_t width = opened->width, height = opened->height;
    const auto palette = palette_of(*opened->map, frame.transparent);

    RgbaRaster raster(opened->width, opened->height);
    if (frame_width <= 0 || frame_height <= 0) return raster;
    // Columns of the frame that fall on the canvas.
    const std::int64_t first_x = std::clamp<std::int64_t>(left, 0, width);
    const std::int64_t end_x = std::clamp<std::int64_t>(left + frame_width, 0, width);

    std::vector<GifPixelType> line(static_cast<std::size_t>(frame_width));
    for (const std::uint32_t row : line_order(static_cast<std::uint32_t>(frame_height), frame.desc.Interlace)) {
        if (DGifGetLine(gif, line.data(), frame.desc.Width) != GIF_OK) return damaged(gif->Error);
        const std::int64_t y = top + row;
        if (y >= height) continue;
        std::uint8_t* out = raster.row(static_cast<std::uint32_t>(y)) + first_x * 4;
        for (std::int64_t x = first_x; x < end_x; ++x, out += 4)
            std::memcpy(out, palette[line[static_cast<std::size_t>(x - left)]].data(), 4);
    }
    return raster;
}

}  // namespace orrelin
