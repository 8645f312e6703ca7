// OpenEXR pictures, read with OpenEXR's RGBA interface from the bytes in
// memory: every compression (none, RLE, ZIPS, ZIP, PIZ, PXR24, B44, B44A,
// DWAA, DWAB), scanline or tiled, RGB(A) or luminance/chroma, the first part
// of a multi-part file. The data window is the picture.
//
// Each half-float sample v becomes round(v * 255) after clamping to 0..1;
// NaN becomes 0. A file without alpha reads as alpha 1, so 255. Colours are
// kept as stored (OpenEXR stores them with alpha multiplied in).
//
// The header is read on its own first, and the decode ceiling checked from
// its data window, before OpenEXR sets up anything of the picture's size: the
// RGBA buffer (8 bytes a pixel), the chunk offset table, and its line or tile
// buffers. No thread is started: the reader is made with 0 threads.
#include <ImfChannelList.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>
#include <ImfTileDescription.h>
#include <ImfVersion.h>
#include <Iex.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/byte_order.h"
#include "vault/picture/decode/decoders.h"
#include "vault/picture/decode/limits.h"
#include "vault/picture/decode/working_memory.h"

namespace orrelin {

namespace {

// OpenEXR checks every header it reads (the other parts' too) against these.
// No picture within the decode ceiling is wider or taller than 2^16 pixels
// and still sensible; tiles above 4096 a side are unheard of.
constexpr int MAX_SIDE = 1 << 16;
constexpr int MAX_TILE_SIDE = 4096;

class MemoryStream final : public Imf::IStream {
public:
    explicit MemoryStream(FileBytes file) : Imf::IStream("picture"), file_(file) {}

    bool read(char c[], int n) override {
        if (n < 0 || position_ > file_.size() || static_cast<std::uint64_t>(n) > file_.size() - position_)
            throw Iex::InputExc("Unexpected end of file.");
        if (n > 0) std::memcpy(c, file_.data() + position_, static_cast<std::size_t>(n));
        position_ += static_cast<std::uint64_t>(n);
        return position_ < file_.size();
    }
    std::uint64_t tellg() override { return position_; }
    void seekg(std::uint64_t position) override { position_ = position; }  // a read past the end throws
    void clear() override {}

private:
    FileBytes file_;
    std::uint64_t position_ = 0;
};

// Scanlines a chunk of a scanline file holds, by compression.
std::uint64_t lines_per_chunk(Imf::Compression compression) {
    switch (compression) {
        case Imf::NO_COMPRESSION:
        case Imf::RLE_COMPRESSION:
        case Imf::ZIPS_COMPRESSION: return 1;
        case Imf::ZIP_COMPRESSION:
        case Imf::PXR24_COMPRESSION: return 16;
        case Imf::PIZ_COMPRESSION:
        case Imf::B44_COMPRESSION:
        case Imf::B44A_COMPRESSION:
        case Imf::DWAA_COMPRESSION: return 32;
        default: return 256;  // DWAB, and the most any compression takes
    }
}

// OpenEXR's working memory beside the raster and the RGBA buffer: the chunk
// offset table (8 bytes a chunk), a chunk's samples three or four times over
// (as read, decompressed, and the decompressor's own), for a tiled file a row
// of tiles in the buffer's form, and the luminance/chroma filter's lines.
std::uint64_t library_bytes(const Imf::Header& header, std::uint64_t width, std::uint64_t height) {
    std::uint64_t sample_bytes = 0;  // one pixel of every channel, as stored
    for (auto channel = header.channels().begin(); channel != header.channels().end(); ++channel)
        sample_bytes += channel.channel().type == Imf::HALF ? 2u : 4u;
    std::uint64_t bytes = 30 * width * 24;  // luminance/chroma lines
    if (header.hasTileDescription()) {
        const Imf::TileDescription& tile = header.tileDescription();
        const std::uint64_t tw = std::max(1u, tile.xSize), th = std::max(1u, tile.ySize);
        const std::uint64_t tiles = ((width + tw - 1) / tw) * ((height + th - 1) / th);
        const std::uint64_t levels = tile.mode == Imf::ONE_LEVEL ? 1 : tile.mode == Imf::MIPMAP_LEVELS ? 2 : 4;
        bytes += 8 * tiles * levels + 4 * tw * th * sample_bytes + width * th * 8;
    } else {
        const std::uint64_t lines = lines_per_chunk(header.compression());
        bytes += 8 * (height / lines + 1) + 4 * width * lines * sample_bytes;
    }
    return bytes;
}

std::uint8_t to_byte(float v) {
    if (!(v > 0.0f)) return 0;  // NaN too
    if (v >= 1.0f) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

// OpenEXR allocates attribute values at the sizes the header states before
// it reads them (an unknown type's value, a string, the strings of a string
// vector, a preview's pixels), and its readers of the other types read what
// the type takes whatever the stated size. So every header is walked here
// first, as OpenEXR will read it, and refused unless each attribute's stated
// size is exactly what its type reads and ends within the file. A header is
// attributes (a name and a type, each ended by a zero byte, a 32-bit size,
// the value) ended by a zero byte; a multi-part file's list of headers ends
// with an empty one.
class HeaderWalk {
public:
    explicit HeaderWalk(FileBytes file) : file_(file) {}

    bool headers_fit(bool multipart) {
        at_ = 8;  // past the signature and the version
        do {
            while (at_ < file_.size() && file_[at_] != 0)
                if (!attribute_fits()) return false;
            if (at_++ >= file_.size()) return false;  // the header's end
        } while (multipart && at_ < file_.size() && file_[at_] != 0);
        return !multipart || at_ < file_.size();
    }

private:
    // A zero-ended name of at most 255 bytes from `at`, within `end`; the
    // position past its zero, or 0.
    std::size_t past_name(std::size_t at, std::size_t end) const {
        const std::size_t limit = std::min(end, at + 256);
        const void* zero = at < limit ? std::memchr(file_.data() + at, 0, limit - at) : nullptr;
        return zero ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - file_.data()) + 1 : 0;
    }
    std::uint32_t le32(std::size_t at) const { return load_le32(file_.data() + at); }

    bool attribute_fits() {
        const std::size_t type = past_name(at_, file_.size());
        const std::size_t size_at = type ? past_name(type, file_.size()) : 0;
        if (size_at == 0 || file_.size() - size_at < 4) return false;
        const std::string_view type_name(reinterpret_cast<const char*>(file_.data() + type), size_at - 1 - type);
        const std::uint64_t size = le32(size_at);
        const std::size_t value = size_at + 4;
        if (size > file_.size() - value) return false;  // a negative size too
        at_ = value + static_cast<std::size_t>(size);
        return value_fits(type_name, value, at_);
    }

    // Whether OpenEXR's reader of `type` reads exactly the bytes from `value` to `end`.
    bool value_fits(std::string_view type, std::size_t value, std::size_t end) const {
        static constexpr std::pair<std::string_view, std::size_t> FIXED[] = {
            {"box2i", 16}, {"box2f", 16}, {"chromaticities", 32}, {"compression", 1}, {"deepImageState", 1},
            {"double", 8}, {"envmap", 1}, {"float", 4}, {"int", 4}, {"keycode", 28}, {"lineOrder", 1},
            {"m33f", 36}, {"m33d", 72}, {"m44f", 64}, {"m44d", 128}, {"rational", 8}, {"tiledesc", 9},
            {"timecode", 8}, {"v2i", 8}, {"v2f", 8}, {"v2d", 16}, {"v3i", 12}, {"v3f", 12}, {"v3d", 24},
        };
        for (const auto& [name, bytes] : FIXED)
            if (type == name) return end - value == bytes;
        if (type == "chlist") {  // channels: a name, then 16 bytes; an empty name ends the list
            std::size_t at = value;
            while (at < end && file_[at] != 0) {
                at = past_name(at, end);
                if (at == 0 || end - at < 16) return false;
                at += 16;
            }
            return at + 1 == end;
        }
        if (type == "stringvector") {  // strings, each after its 32-bit length
            for (std::size_t at = value; at != end;) {
                if (end - at < 4 || le32(at) > end - at - 4) return false;
                at += 4 + le32(at);
            }
            return true;
        }
        if (type == "preview")  // width, height, then 4 bytes a pixel
            return end - value >= 8 && std::uint64_t{le32(value)} * le32(value + 4) * 4 == end - value - 8;
        if (type == "floatvector") return (end - value) % 4 == 0;
        return true;  // strings, ID manifests and unknown types read the stated size
    }

    FileBytes file_;
    std::size_t at_ = 0;
};

// The data window of the first part, and its size.
struct Window {
    Imath::Box2i box;
    std::uint64_t width = 0, height = 0;
};

// Reads and checks the headers and checks the decode ceiling: the start that
// decode_exr and probe_exr share. OpenEXR throws on what it cannot read.
Result<Window> read_window(FileBytes file) {
    Imf::Header::setMaxImageSize(MAX_SIDE, MAX_SIDE);
    Imf::Header::setMaxTileSize(MAX_TILE_SIDE, MAX_TILE_SIDE);
    MemoryStream stream(file);
    char start[8];
    stream.read(start, 8);
    if (!Imf::isImfMagic(start)) return fail("OpenEXR picture is damaged: it does not start with the OpenEXR signature");
    int version = 0;
    for (int i = 3; i >= 0; --i) version = (version << 8) | static_cast<unsigned char>(start[4 + i]);
    if (Imf::getVersion(version) != Imf::EXR_VERSION || !Imf::supportsFlags(Imf::getFlags(version)))
        return fail("OpenEXR picture is of a version this program cannot read");
    if (!HeaderWalk(file).headers_fit(Imf::isMultiPart(version)))
        return fail("OpenEXR picture is damaged: a header attribute runs past the end of the file");
    Imf::Header header;
    header.readFrom(stream, version);

    const Imath::Box2i window = header.dataWindow();
    const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
    const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
    if (width <= 0 || height <= 0) return fail("OpenEXR picture is damaged: its data window is empty or inverted");
    const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
    if (auto error = check_decode_size("OpenEXR", w, h, sizeof(Imf::Rgba) + share_per_pixel(library_bytes(header, w, h), w, h)))
        return *error;
    return Window{window, w, h};
}

Result<PictureSize> read_size(FileBytes file) {
    auto window = read_window(file);
    if (!window) return std::move(window).error();
    return PictureSize{static_cast<std::uint32_t>(window->width), static_cast<std::uint32_t>(window->height)};
}

Result<RgbaRaster> read_picture(FileBytes file) {
    auto found = read_window(file);
    if (!found) return std::move(found).error();
    const Imath::Box2i window = found->box;
    const std::uint64_t w = found->width, h = found->height;
    const auto width = static_cast<std::int64_t>(w);

    MemoryStream stream(file);
    Imf::RgbaInputFile input(stream, 0);
    if (input.dataWindow() != window) return fail("OpenEXR picture is damaged: its headers disagree");

    std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(w * h));
    // OpenEXR addresses the buffer by picture coordinates: pixel (x, y) is at
    // base + x + y * width, so base points before the buffer when the window
    // does not start at (0, 0). The offset is taken in integers.
    const std::intptr_t origin = static_cast<std::intptr_t>(window.min.x) + static_cast<std::intptr_t>(window.min.y) * width;
    auto* base = reinterpret_cast<Imf::Rgba*>(reinterpret_cast<std::intptr_t>(pixels.data()) -
                                              origin * static_cast<std::intptr_t>(sizeof(Imf::Rgba)));
    input.setFrameBuffer(base, 1, static_cast<std::size_t>(w));
    input.readPixels(window.min.y, window.max.y);

    RgbaRaster raster(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h));
    std::uint8_t* out = raster.pixels.data();
    for (const Imf::Rgba& p : pixels) {
        *out++ = to_byte(p.r);
        *out++ = to_byte(p.g);
        *out++ = to_byte(p.b);
        *out++ = to_byte(p.a);
    }
    return raster;
}

// OpenEXR's exceptions turned into errors.
template <class T>
Result<T> guarded(Result<T> (*read)(FileBytes), FileBytes file) {
    try {
        return read(file);
    } catch (const std::bad_alloc&) {
        return fail("OpenEXR picture cannot be read: out of memory");
    } catch (const std::exception& e) {
        return fail(std::string("OpenEXR picture is damaged: ") + e.what());
    }
}

}  // namespace

Result<PictureSize> probe_exr(FileBytes file) { return guarded(read_size, file); }

Result<RgbaRaster> decode_exr(FileBytes file) { return guarded(read_picture, file); }

}  // namespace orrelin
