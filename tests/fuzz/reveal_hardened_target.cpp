// The reveal of a PNG file as a hardened vault under the fixed key of the
// seed vaults. The key is stretched at the cheap cost of the seed vaults
// (fuzz_support.h), so that an execution takes microseconds, not a second.
//
// The slots read row by row must be those of the whole decoded picture
// whenever the whole picture decodes. The reveal must give exactly what the
// two readings, the payload reader and the name checks say: a vault that
// opens, as a standard or a hardened vault, gives its content under the safe
// form of its stored name, or the payload's or the name's error; one that
// opens as neither gives the standard reading's error.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vault/cipher.h"
#include "vault/file_names.h"
#include "vault/frame_reader.h"
#include "vault/hardened_vault.h"
#include "vault/payload.h"
#include "vault/picture/picture_load.h"
#include "vault/reveal.h"
#include "vault/slot_reader.h"

using namespace orrelin;

namespace fs = std::filesystem;

namespace {

bool same_bits(const SlotBits& a, const SlotBits& b) {
    if (a.count() != b.count()) return false;
    for (std::uint64_t slot = 0; slot < a.count(); ++slot)
        if (a.bit(slot) != b.bit(slot)) return false;
    return true;
}

// The standard reading alone: the plaintext of the frame under the key, or
// its error.
Result<SecureBytes> open_standard(const fs::path& vault) {
    const auto sealed = read_vault_frame(vault);
    if (!sealed) return sealed.error();
    auto plaintext = open_payload(derive_key(fuzz::FIXED_KEY), *sealed);
    if (!plaintext) return fail(ErrorCode::WRONG_KEY);
    return std::move(*plaintext);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path vault = fuzz::scratch_dir() / "vault.png";
    fuzz::put_file(vault, {data, size});
    const fs::path revealed = fuzz::scratch_dir() / "revealed";
    std::string proposed;
    const auto result = reveal_file(
        vault, fuzz::FIXED_KEY,
        [&](const std::string& name) {
            proposed = name;
            return revealed;
        },
        ExistingFile::REPLACE, fuzz::FUZZ_KEY_COST);
    fuzz::require(fs::exists(revealed) == result.ok(), "a revealed file left by a failure, or none by a success");
    fuzz::require(result.ok() || !result.error().message.empty(), "a failure without a message");

    const auto file = PictureFile::open(vault);
    fuzz::require(file.ok(), "the scratch vault does not open");
    const auto slots = read_slot_bits(*file);
    if (const auto whole = decode_png({data, size})) {
        fuzz::require(slots.ok(), "row by row fails where the whole picture decodes");
        fuzz::require(same_bits(*slots, slot_bits_of(*whole)), "row by row and whole picture give other slots");
    }

    auto standard = open_standard(vault);
    std::optional<SecureBytes> plaintext;
    if (standard) {
        plaintext = std::move(*standard);
    } else if (slots) {
        if (auto hardened = read_hardened_vault(*slots, fuzz::FIXED_KEY, fuzz::FUZZ_KEY_COST))
            plaintext = std::move(*hardened);
    }
    if (!plaintext) {
        fuzz::require(!result.ok() && result.error() == standard.error(), "not the standard reading's error");
        return 0;
    }

    const auto payload = read_payload(plaintext->span());
    if (!payload) {
        fuzz::require(!result.ok() && result.error() == payload.error(), "a bad payload not refused");
        return 0;
    }
    if (const auto fault = utf8_error(payload->name)) {
        fuzz::require(!result.ok() && result.error() == *fault, "a bad name not refused");
        return 0;
    }
    fuzz::require(result.ok(), "a vault that opens not revealed");
    fuzz::require(proposed == safe_file_name(std::string(payload->name.begin(), payload->name.end())),
                  "another name proposed");
    std::ifstream in(revealed, std::ios::binary);
    const std::vector<std::uint8_t> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fuzz::require(std::equal(written.begin(), written.end(), payload->content.begin(), payload->content.end()),
                  "the revealed file is not the content");
    fs::remove(revealed);
    return 0;
}
