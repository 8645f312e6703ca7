#include "vault/reveal.h"

#include "platform/files.h"
#include "vault/cipher.h"
#include "vault/file_names.h"
#include "vault/frame_reader.h"
#include "vault/payload.h"

namespace orrelin {

std::optional<std::filesystem::path> no_save_location(const std::string&) { return std::nullopt; }

Result<> reveal_file(const std::filesystem::path& vault, std::string_view key_text,
                     const SaveLocationPrompt& ask_save_location, ExistingFile existing) {
    // Loading the picture, taking the bytes its slots carry and reading the
    // frame, decoding no more of the picture than the frame takes.
    const auto sealed = read_vault_frame(vault);
    if (!sealed) return sealed.error();

    const auto plaintext = open_payload(derive_key(key_text), *sealed);
    if (!plaintext) return fail(ErrorCode::WRONG_KEY);
    const auto payload = read_payload(plaintext->span());
    if (!payload) return payload.error();
    if (auto fault = utf8_error(payload->name)) return std::move(*fault);

    // The stored name is outside input: only a plain file name is proposed.
    const std::string stored(reinterpret_cast<const char*>(payload->name.data()), payload->name.size());
    const auto destination = ask_save_location(safe_file_name(stored));
    if (!destination) return fail(ErrorCode::SAVE_CANCELLED);
    // A secret that was kept from others keeps them out where it lands.
    constexpr auto access = platform::NewFileAccess::OWNER_ONLY;
    if (existing == ExistingFile::REFUSE) return platform::create_new_file(*destination, payload->content, access);
    return platform::replace_file(*destination, payload->content, access);
}

}  // namespace orrelin
