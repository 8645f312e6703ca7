// The whole reveal past the cipher: the input is the plaintext, sealed under
// the fixed key into a vault PNG, revealed into a scratch file. The reveal
// must give exactly what the payload reader and the name checks say: the
// content under the safe form of the stored name, or their error.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "vault/bits.h"
#include "vault/cipher.h"
#include "vault/file_names.h"
#include "vault/frame.h"
#include "vault/payload.h"
#include "vault/reveal.h"
#include "vault/vault_png.h"

using namespace orrelin;

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::Input plaintext{data, size};
    const auto sealed = seal_payload(derive_key(fuzz::FIXED_KEY), plaintext);
    fuzz::require(sealed.has_value(), "sealing failed");
    const std::vector<std::uint8_t> frame = build_frame(*sealed);
    const std::uint32_t width = 16;  // carries 6 bytes a row
    RgbaRaster raster(width, static_cast<std::uint32_t>((frame.size() + 5) / 6));
    embed_bits(raster, frame);
    const fs::path vault = fuzz::scratch_dir() / "sealed.png";
    fuzz::put_file(vault, encode_vault_png(std::move(raster)));

    const fs::path revealed = fuzz::scratch_dir() / "revealed";
    std::string proposed;
    const auto result = reveal_file(vault, fuzz::FIXED_KEY, [&](const std::string& name) {
        proposed = name;
        return revealed;
    });

    const auto payload = read_payload(plaintext);
    if (!payload) {
        fuzz::require(!result.ok() && result.error() == payload.error(), "a bad payload not refused");
        return 0;
    }
    if (const auto fault = utf8_error(payload->name)) {
        fuzz::require(!result.ok() && result.error() == *fault, "a bad name not refused");
        return 0;
    }
    fuzz::require(result.ok(), "a good vault not revealed");
    fuzz::require(proposed == safe_file_name(std::string(payload->name.begin(), payload->name.end())),
                  "another name proposed");
    std::ifstream in(revealed, std::ios::binary);
    const std::vector<std::uint8_t> written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    fuzz::require(std::equal(written.begin(), written.end(), payload->content.begin(), payload->content.end()),
                  "the revealed file is not the content");
    fs::remove(revealed);
    return 0;
}
