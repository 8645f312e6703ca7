#include "vault/picture/picture_load.h"

#include <string>
#include <string_view>

#include "vault/file_names.h"

namespace orrelin {

namespace fs = std::filesystem;

namespace {

// A format's name after its article: "a PNG", "an ICO", "an OpenEXR" (every
// name of the table that starts with a vowel is said with one).
std::string with_article(std::string_view name) {
    const bool vowel = !name.empty() && std::string_view("AEIOUaeiou").find(name.front()) != std::string_view::npos;
    return (vowel ? "an " : "a ") + std::string(name);
}

}  // namespace

Error explain_failure(PictureFormat format, FileBytes file, Error failure) {
    const auto actual = sniff_format(file);
    if (!actual || *actual == format) return failure;
    return fail(ErrorCode::PICTURE_OF_ANOTHER_FORMAT, with_article(format_name(*actual)),
                with_article(format_name(format)), format_extension(*actual));
}

Error unsupported_format(const fs::path& path) {
    const std::string ext = display_path(path.extension());  // as the user sees it
    if (ext.empty()) return fail(ErrorCode::NO_PICTURE_EXTENSION);
    return fail(ErrorCode::UNKNOWN_PICTURE_EXTENSION, ext);
}

namespace {

// The rows as the decoder of PNG or JPEG reads them; any other picture
// reported as a whole, before and after.
Result<RgbaRaster> decode_reporting(PictureFormat format, FileBytes file, const Progress& progress) {
    if (format == PictureFormat::PNG) return decode_png(file, progress);
    if (format == PictureFormat::JPEG) return decode_jpeg(file, progress);
    if (!progress.advance(0, 1)) return run_stopped();
    Result<RgbaRaster> picture = format_info(format).decode(file);
    if (picture.ok() && !progress.advance(1, 1)) return run_stopped();
    return picture;
}

}  // namespace

Result<RgbaRaster> decode_picture(PictureFormat format, FileBytes file, const Progress& progress) {
    Result<RgbaRaster> picture = decode_reporting(format, file, progress);
    if (picture.ok() || picture.error().code == ErrorCode::STOPPED) return picture;
    return explain_failure(format, file, std::move(picture).error());
}

Result<RgbaRaster> load_raster(const fs::path& path) {
    auto file = PictureFile::open(path);
    if (!file) return std::move(file).error();
    return file->decode();
}

Result<PictureSize> probe_picture(PictureFormat format, FileBytes file) {
    Result<PictureSize> size = format_info(format).probe(file);
    if (size.ok()) return size;
    return explain_failure(format, file, std::move(size).error());
}

}  // namespace orrelin
