// One decoder family, the format whose key is FUZZ_FORMAT_KEY (set by the
// build from the table of formats), called as load_raster calls it. A picture
// it gives has the size it says and fits the ceiling. The family's probe
// agrees: it gives the raster's size when the picture decodes, and when it
// fails, it fails with the decoder's error.
#include <algorithm>

#include "fuzz_support.h"
#include "vault/picture/decode/limits.h"
#include "vault/picture/picture_load.h"

using namespace orrelin;

namespace {

PictureFormat fuzzed_format() {
    const auto rows = picture_formats();
    const auto row =
        std::find_if(rows.begin(), rows.end(), [](const PictureFormatInfo& r) { return r.key == FUZZ_FORMAT_KEY; });
    fuzz::require(row != rows.end(), "the build names a format the table does not have");
    return row->format;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const PictureFormat format = fuzzed_format();
    const auto picture = decode_picture(format, {data, size});
    const auto probed = probe_picture(format, {data, size});
    if (!picture) {
        fuzz::require(!picture.error().message.empty(), "a failure without a message");
        fuzz::require(probed || probed.error() == picture.error(), "the probe fails otherwise than the decoder");
        return 0;
    }
    const std::uint64_t bytes = raster_bytes(picture->width, picture->height);
    fuzz::require(picture->pixels.size() == bytes, "the raster's buffer does not match its size");
    fuzz::require(bytes <= DECODE_MEMORY_LIMIT, "a picture past the decode ceiling");
    fuzz::require(probed && *probed == PictureSize{picture->width, picture->height},
                  "the probe's size is not the decoded one");
    return 0;
}
