#include "vault/reveal.h"

#include "platform/files.h"
#include "vault/cipher.h"
#include "vault/file_names.h"
#include "vault/frame_reader.h"
#include "vault/hardened_vault.h"
#include "vault/payload.h"
#include "vault/slot_reader.h"

namespace orrelin {

std::optional<std::filesystem::path> no_save_location(const std::string&) { return std::nullopt; }

namespace {

// The standard reading: loading the picture, taking the bytes its slots
// carry and reading the frame, decoding no more of the picture than the
// frame takes, then opening it.
Result<SecureBytes> open_standard(const PictureFile& file, std::string_view key_text, const Progress& progress) {
    const auto sealed = read_vault_frame(file, progress);
    if (!sealed) return sealed.error();
    auto plaintext = open_payload(derive_key(key_text), *sealed);
    if (!plaintext) return fail(ErrorCode::WRONG_KEY);
    return std::move(*plaintext);
}

// The failures after which the picture may still be a hardened vault: it
// loaded, but holds no standard frame that opens.
bool may_be_hardened(const Error& standard) {
    return standard.code == ErrorCode::IMAGE_TOO_SMALL || standard.code == ErrorCode::FRAME_PAST_END ||
           standard.code == ErrorCode::WRONG_KEY;
}

Result<SecureBytes> open_vault(const std::filesystem::path& vault, std::string_view key_text, const KeyCost& key_cost,
                               const Progress& progress) {
    auto file = PictureFile::open(vault);
    if (!file) return std::move(file).error();
    if (!progress.begin(RunStep::READING_VAULT)) return run_stopped();
    auto standard = open_standard(*file, key_text, progress);
    if (standard || !may_be_hardened(standard.error())) return standard;
    if (!progress.begin(RunStep::READING_VAULT)) return run_stopped();
    const auto slots = read_slot_bits(*file, progress);
    if (!slots && slots.error().code == ErrorCode::STOPPED) return slots.error();
    if (!slots || slots->count() / 8 < HARDENED_OVERHEAD_BYTES) return standard;
    auto hardened = read_hardened_vault(*slots, key_text, key_cost, progress);
    if (!hardened && hardened.error().code == ErrorCode::STOPPED) return hardened;
    if (!hardened) return standard;
    return hardened;
}

}  // namespace

Result<> reveal_file(const std::filesystem::path& vault, std::string_view key_text,
                     const SaveLocationPrompt& ask_save_location, ExistingFile existing, const KeyCost& key_cost,
                     const Progress& progress) {
    const auto plaintext = open_vault(vault, key_text, key_cost, progress);
    if (!plaintext) return plaintext.error();
    const auto payload = read_payload(plaintext->span());
    if (!payload) return payload.error();
    if (auto fault = utf8_error(payload->name)) return std::move(*fault);

    // The stored name is outside input: only a plain file name is proposed.
    const std::string stored(reinterpret_cast<const char*>(payload->name.data()), payload->name.size());
    const auto destination = ask_save_location(safe_file_name(stored));
    if (!destination) return fail(ErrorCode::SAVE_CANCELLED);
    // The window may have been closed while the dialog was open.
    if (!progress.begin(RunStep::SAVING_FILE)) return run_stopped();
    // A secret that was kept from others keeps them out where it lands.
    constexpr auto access = platform::NewFileAccess::OWNER_ONLY;
    if (existing == ExistingFile::REFUSE) return platform::create_new_file(*destination, payload->content, access);
    return platform::replace_file(*destination, payload->content, access);
}

}  // namespace orrelin
