// A picture file opened for reading: the file, mapped once, and the format its
// name's extension chooses. A run opens each picture it reads once, and the
// same PictureFile serves the probe of its header and the decode of its
// pixels. Every read of it goes through read(), the one place where the
// mapping's status is checked.
#pragma once

#include <filesystem>
#include <utility>

#include "base/progress.h"
#include "base/result.h"
#include "platform/files.h"
#include "vault/picture/formats.h"

namespace orrelin {

class PictureFile {
public:
    // Maps the file, then chooses its format: a file that cannot be opened
    // fails with the system's error whatever its name, and one that can fails
    // as unsupported when its extension chooses no decoder.
    static Result<PictureFile> open(const std::filesystem::path& path);

    PictureFormat format() const { return format_; }

    // `reader` run on the file's bytes, and its result; or, when a page of the
    // file could not be read meanwhile (another program cut the file short, a
    // drive failed), the system's error for that page, whatever the reader
    // made of the zeros it read instead. `reader` gives a Result.
    template <class Reader>
    auto read(Reader&& reader) const -> decltype(std::forward<Reader>(reader)(FileBytes{})) {
        auto result = std::forward<Reader>(reader)(file_.bytes());
        auto status = file_.status();
        if (!status) return std::move(status).error();
        return result;
    }

    // The format's probe and decoder through read(), with the explanation of
    // a failure on bytes of another format (probe_picture, decode_picture).
    Result<PictureSize> probe() const;
    Result<RgbaRaster> decode(const Progress& progress = {}) const;

private:
    PictureFile(platform::MappedFile file, PictureFormat format) : file_(std::move(file)), format_(format) {}
    platform::MappedFile file_;
    PictureFormat format_;
};

}  // namespace orrelin
