#include "vault/picture/picture_file.h"

#include "vault/picture/picture_load.h"

namespace orrelin {

Result<PictureFile> PictureFile::open(const std::filesystem::path& path) {
    auto file = platform::MappedFile::open(path);
    if (!file) return std::move(file).error();
    const auto format = format_for_path(path);
    if (!format) return unsupported_format(path);
    return PictureFile(std::move(file).value(), *format);
}

Result<PictureSize> PictureFile::probe() const {
    return read([this](FileBytes bytes) { return probe_picture(format_, bytes); });
}

Result<RgbaRaster> PictureFile::decode(const Progress& progress) const {
    return read([this, &progress](FileBytes bytes) { return decode_picture(format_, bytes, progress); });
}

}  // namespace orrelin
