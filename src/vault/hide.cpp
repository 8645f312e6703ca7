#include "vault/hide.h"

#include <string>

#include "platform/files.h"
#include "vault/bits.h"
#include "vault/cipher.h"
#include "vault/file_names.h"
#include "vault/frame.h"
#include "vault/payload.h"
#include "vault/picture_load.h"
#include "vault/vault_png.h"

Result<> run_encryption(const VaultApp& app, const std::filesystem::path& destination) {
    if (!app.image_path) return fail("No Photo Selected");
    if (!app.secret_path) return fail("No Secret File Selected");

    // The vault stores the secret's own file name, without any folder.
    const auto name = plain_file_name(*app.secret_path);
    if (!name) return fail("File Name Error");
    if (name->size() > MAX_NAME_BYTES) return fail("File Name Too Long");

    auto content = platform::read_file(*app.secret_path);
    if (!content) return std::move(content).error();
    const SecureBytes secret(std::move(content).value());

    std::vector<std::uint8_t> frame;
    {
        const SecureBytes plaintext = build_payload(*name, secret.span());
        const SecureBytes key = derive_key(app.key_text);
        const auto sealed = seal_payload(key, plaintext);
        if (!sealed) return fail("Encryption Failed");
        frame = build_frame(*sealed);
    }

    auto photo = load_raster(*app.image_path);
    if (!photo) return std::move(photo).error();

    // A frame cut short by the picture's end could never be revealed.
    const std::uint64_t holds = raster_capacity(photo->width, photo->height);
    if (frame.size() > holds)
        return fail("Secret File Too Large For Photo (needs " + std::to_string(frame.size()) + " bytes, photo holds " +
                    std::to_string(holds) + ")");

    embed_bits(*photo, frame);
    return store_vault_png(std::move(photo).value(), destination);
}
