#include "vault/hide.h"

#include <optional>
#include <string>

#include "platform/files.h"
#include "vault/bits.h"
#include "vault/cipher.h"
#include "vault/file_names.h"
#include "vault/frame.h"
#include "vault/hardened_vault.h"
#include "vault/payload.h"
#include "vault/picture/decode/limits.h"
#include "vault/picture/picture_file.h"
#include "vault/vault_png.h"

namespace orrelin {

namespace {

// A frame cut short by the picture's end could never be revealed.
std::optional<Error> check_fits(std::uint64_t frame_bytes, std::uint64_t holds) {
    if (frame_bytes <= holds) return std::nullopt;
    return fail(ErrorCode::SECRET_TOO_LARGE, frame_bytes, holds);
}

// What the photo holds for a secret refused as too large: what its header
// told, and for a hardened vault what its pixels carry, which only a decode
// tells (a pixel of alpha 0 carries nothing). A photo that cannot be decoded
// gives its own failure, as loading it would.
Result<std::uint64_t> holds_for_refusal(VaultKind kind, std::uint64_t header_holds, const PictureFile& photo) {
    if (kind != VaultKind::HARDENED) return header_holds;
    const auto raster = photo.decode();
    if (!raster) return raster.error();
    return hardened_capacity(*raster);
}

// What the largest picture the decoders accept holds: one of as many pixels
// as a raster under the decode ceiling can have.
std::uint64_t most_any_photo_holds() { return raster_capacity(DECODE_MEMORY_LIMIT / raster_bytes(1, 1), 1); }

// The photo's pixels. Its file is let go on return, before the vault is
// written, which may replace it.
Result<RgbaRaster> decode_photo(Result<PictureFile> file, const Progress& progress) {
    if (!file) return std::move(file).error();
    if (!progress.begin(RunStep::READING_PHOTO)) return run_stopped();
    return file->decode(progress);
}

// The hardened vault is sealed before the photo is decoded, so that the
// derivation's memory is given back before the picture's is taken. The fit
// is checked again on the decoded picture, whose transparent pixels carry
// nothing.
Result<> hide_hardened(Result<PictureFile> photo_file, const std::string& name, const SecureBytes& secret,
                       std::string_view key_text, const VaultOptions& options,
                       const std::filesystem::path& destination, const Progress& progress) {
    Result<HardenedFrame> frame = fail(ErrorCode::ENCRYPTION_FAILED);
    // The derivation is one call of about a second: it is told before and
    // after, and nothing can be told inside it.
    if (!progress.begin(RunStep::DERIVING_KEY)) return run_stopped();
    {
        const SecureBytes plaintext = build_payload(name, secret.span());
        frame = seal_hardened_frame(plaintext, key_text, options.key_cost);
    }
    if (!frame) return std::move(frame).error();
    if (!progress.advance(1, 1)) return run_stopped();
    auto photo = decode_photo(std::move(photo_file), progress);
    if (!photo) return std::move(photo).error();
    if (!progress.begin(RunStep::HIDING_FILE)) return run_stopped();
    if (auto embedded = embed_hardened_frame(*photo, *frame, progress); !embedded) return embedded;
    return store_vault_png(std::move(photo).value(), destination, progress);
}

// The two inputs opened, and what the checks before reading found of them.
struct OpenedInputs {
    std::string name;  // the secret's own file name, without any folder
    platform::InputFile secret;
    Result<PictureFile> photo;
    Result<PictureSize> photo_size;
    std::uint64_t holds;  // what the photo holds, or what any photo holds when its header cannot be read
};

// The checks that come before anything is read: the secret's name, the
// secret opened, the photo opened and its header read, and a secret whose
// size is told against what the photo holds. A photo that cannot be opened
// or probed is not refused here: its own failure comes where loading it
// gives it, unless no photo could hold the secret.
Result<OpenedInputs> open_inputs(const std::filesystem::path& photo_path, const std::filesystem::path& secret_path,
                                 VaultKind kind, platform::Readable secret_readable) {
    const auto name = plain_file_name(secret_path);
    if (!name) return fail(ErrorCode::FILE_NAME_ERROR);
    if (name->size() > MAX_NAME_BYTES) return fail(ErrorCode::FILE_NAME_TOO_LONG);

    auto secret_file = platform::InputFile::open(secret_path, secret_readable);
    if (!secret_file) return std::move(secret_file).error();

    // A secret that cannot fit is refused before any of it is read, when the
    // file system tells its size and the photo's header the picture's. When
    // the photo's header cannot be read, the run goes on, and every other
    // failure comes where it always comes (the photo's own when it is
    // loaded); the check after loading catches the rest. The photo is opened
    // once: the header probed here and the pixels decoded later are the same
    // file's.
    Result<PictureFile> photo_file = PictureFile::open(photo_path);
    Result<PictureSize> photo_size = photo_file ? photo_file->probe() : photo_file.error();
    const std::uint64_t holds =
        photo_size ? raster_capacity(photo_size->width, photo_size->height) : most_any_photo_holds();
    if (const auto content_bytes = secret_file->size()) {
        const std::uint64_t frame_bytes = frame_bytes_for(kind, name->size(), *content_bytes);
        if (photo_size) {
            if (frame_bytes > holds) {
                const auto refused_holds = holds_for_refusal(kind, holds, *photo_file);
                if (!refused_holds) return refused_holds.error();
                return fail(ErrorCode::SECRET_TOO_LARGE, frame_bytes, *refused_holds);
            }
        } else if (frame_bytes > holds) {
            // No photo could hold it: reading it would only come to the
            // photo's own failure, which loading it gives.
            return photo_size.error();
        }
    }
    return OpenedInputs{*name, std::move(secret_file).value(), std::move(photo_file), std::move(photo_size), holds};
}

}  // namespace

std::uint64_t frame_bytes_for(VaultKind kind, std::uint64_t name_bytes, std::uint64_t content_bytes) {
    if (kind == VaultKind::HARDENED) return hardened_frame_bytes(name_bytes, content_bytes);
    return FRAME_PREFIX_BYTES + 1 + name_bytes + content_bytes + TAG_BYTES;
}

std::uint64_t content_capacity(VaultKind kind, std::uint64_t name_bytes, std::uint64_t holds) {
    const std::uint64_t overhead = frame_bytes_for(kind, name_bytes, 0);
    return holds > overhead ? holds - overhead : 0;
}

Result<> check_hide_inputs(const std::filesystem::path& photo_path, const std::filesystem::path& secret_path,
                           const VaultOptions& options) {
    auto inputs = open_inputs(photo_path, secret_path, options.kind, options.secret);
    if (!inputs) return std::move(inputs).error();
    if (!inputs->photo_size) return inputs->photo_size.error();
    return Done{};
}

Result<> hide_file(const std::filesystem::path& photo_path, const std::filesystem::path& secret_path,
                   std::string_view key_text, const std::filesystem::path& destination, const VaultOptions& options,
                   const Progress& progress) {
    const VaultKind kind = options.kind;
    auto inputs = open_inputs(photo_path, secret_path, kind, options.secret);
    if (!inputs) return std::move(inputs).error();
    const std::string& name = inputs->name;
    const std::uint64_t holds = inputs->holds;
    const Result<PictureSize>& photo_size = inputs->photo_size;
    Result<PictureFile>& photo_file = inputs->photo;
    platform::InputFile& secret_file = inputs->secret;

    // A secret whose size is not told (a pipe, a device), or a file that grew
    // since it was opened, is read no further than one byte past what the
    // photo can hold; past what any photo can hold when the photo's header
    // cannot be read. So no secret is read without end, whatever comes
    // through the pipe.
    const std::uint64_t limit = content_capacity(kind, name.size(), holds);
    auto content = secret_file.read_all(limit);
    if (!content) return std::move(content).error();
    const SecureBytes secret(std::move(content).value());
    if (secret.size() > limit) {
        // The photo's own failure comes first, as loading it would give it.
        if (!photo_size) return photo_size.error();
        const auto refused_holds = holds_for_refusal(kind, holds, *photo_file);
        if (!refused_holds) return refused_holds.error();
        return fail(ErrorCode::SECRET_TOO_LARGE_UNMEASURED, frame_bytes_for(kind, name.size(), limit), *refused_holds);
    }

    if (kind == VaultKind::HARDENED)
        return hide_hardened(std::move(photo_file), name, secret, key_text, options, destination, progress);

    std::vector<std::uint8_t> frame;
    {
        const SecureBytes plaintext = build_payload(name, secret.span());
        const SecureBytes key = derive_key(key_text);
        const auto sealed = seal_payload(key, plaintext);
        if (!sealed) return fail(ErrorCode::ENCRYPTION_FAILED);
        frame = build_frame(*sealed);
    }

    auto photo = decode_photo(std::move(photo_file), progress);
    if (!photo) return std::move(photo).error();
    // Checked again on what was read and decoded: either file may have changed.
    if (auto too_large = check_fits(frame.size(), raster_capacity(photo->width, photo->height))) return *too_large;

    if (!progress.begin(RunStep::HIDING_FILE)) return run_stopped();
    embed_bits(*photo, frame);
    return store_vault_png(std::move(photo).value(), destination, progress);
}

}  // namespace orrelin
