#include "vault/hide.h"

#include <optional>
#include <string>

#include "platform/files.h"
#include "vault/bits.h"
#include "vault/cipher.h"
#include "vault/file_names.h"
#include "vault/frame.h"
#include "vault/payload.h"
#include "vault/picture_load.h"
#include "vault/vault_png.h"

namespace {

// A frame cut short by the picture's end could never be revealed.
std::optional<Error> check_fits(std::uint64_t frame_bytes, std::uint64_t width, std::uint64_t height) {
    const std::uint64_t holds = raster_capacity(width, height);
    if (frame_bytes <= holds) return std::nullopt;
    return fail("Secret File Too Large For Photo (needs " + std::to_string(frame_bytes) + " bytes, photo holds " +
                std::to_string(holds) + ")");
}

}  // namespace

std::uint64_t frame_bytes_for(std::uint64_t name_bytes, std::uint64_t content_bytes) {
    return FRAME_PREFIX_BYTES + 1 + name_bytes + content_bytes + TAG_BYTES;
}

Result<> hide_file(const std::filesystem::path& photo_path, const std::filesystem::path& secret_path,
                   std::string_view key_text, const std::filesystem::path& destination) {
    // The vault stores the secret's own file name, without any folder.
    const auto name = plain_file_name(secret_path);
    if (!name) return fail("File Name Error");
    if (name->size() > MAX_NAME_BYTES) return fail("File Name Too Long");

    auto secret_file = platform::InputFile::open(secret_path);
    if (!secret_file) return std::move(secret_file).error();

    // A secret that cannot fit is refused before any of it is read, when the
    // file system tells its size and the photo's header the picture's. When
    // either cannot be told, the run goes on, and every other failure comes
    // where it always comes; the check after loading catches the rest.
    if (const auto content_bytes = secret_file->size()) {
        if (const auto photo = probe_raster_size(photo_path)) {
            if (auto too_large = check_fits(frame_bytes_for(name->size(), *content_bytes), photo->width, photo->height))
                return *too_large;
        }
    }

    auto content = secret_file->read_all();
    if (!content) return std::move(content).error();
    const SecureBytes secret(std::move(content).value());

    std::vector<std::uint8_t> frame;
    {
        const SecureBytes plaintext = build_payload(*name, secret.span());
        const SecureBytes key = derive_key(key_text);
        const auto sealed = seal_payload(key, plaintext);
        if (!sealed) return fail("Encryption Failed");
        frame = build_frame(*sealed);
    }

    auto photo = load_raster(photo_path);
    if (!photo) return std::move(photo).error();
    // Checked again on what was read and decoded: either file may have changed.
    if (auto too_large = check_fits(frame.size(), photo->width, photo->height)) return *too_large;

    embed_bits(*photo, frame);
    return store_vault_png(std::move(photo).value(), destination);
}
