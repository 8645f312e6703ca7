// The hide and reveal operations: every failure in the order it can occur,
// what is written, and what is never written. The failure tables go through
// run_encryption and run_decryption, the window's way in, whose own checks
// come first; everything else calls hide_file and reveal_file.
#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "support/test_support.h"
#include "vault/app_adapters.h"
#include "vault/bits.h"
#include "vault/cipher.h"
#include "vault/frame.h"
#include "vault/hide.h"
#include "vault/payload.h"
#include "vault/picture/picture_load.h"
#include "vault/reveal.h"
#include "vault/vault_png.h"

using namespace orrelin;

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

void write_photo(const fs::path& path, std::uint32_t width, std::uint32_t height, std::uint32_t seed = 3) {
    const auto png = encode_vault_png(pattern_raster(width, height, seed));
    write_bytes(path, png);
}

// Writes a vault holding `sealed` as its frame, bypassing the hide's checks.
void write_crafted_vault(const fs::path& path, const std::vector<std::uint8_t>& frame, std::uint32_t side = 64) {
    RgbaRaster raster = pattern_raster(side, side);
    embed_bits(raster, frame);
    write_bytes(path, encode_vault_png(std::move(raster)));
}

// The system's words for a file that does not exist and for a folder opened
// as a file, as the engine passes them on.
Error missing_file() { return fail(ErrorCode::SYSTEM, missing_file_message()); }
Error folder_as_file() { return fail(ErrorCode::SYSTEM, folder_as_file_message()); }

std::vector<std::uint8_t> seal_for_test(std::string_view key_text, std::span<const std::uint8_t> plaintext) {
    return *seal_payload(derive_key(key_text), plaintext);
}

// A save dialog that answers from a script and remembers what it was asked.
struct ScriptedPrompt {
    std::optional<fs::path> answer;
    std::vector<std::string> asked;
    SaveLocationPrompt prompt() {
        return [this](const std::string& proposed) {
            asked.push_back(proposed);
            return answer;
        };
    }
};

class Operations : public ::testing::Test {
protected:
    TempDir dir;
    fs::path photo = dir / "beach.png";
    fs::path secret = dir / "plan.txt";
    fs::path vault = dir / "vault.png";
    std::vector<std::uint8_t> content = random_bytes(500, 42);

    void SetUp() override {
        write_photo(photo, 64, 64);
        write_bytes(secret, content);
    }

    static constexpr std::string_view KEY = "correct horse";

    // The window's state for a hide of the photo and the secret.
    VaultApp app() const {
        VaultApp a;
        a.key_text = KEY;
        a.image_path = photo;
        a.secret_path = secret;
        return a;
    }

    Result<> hide_to(const fs::path& out, std::string_view key = KEY) const {
        return hide_file(photo, secret, key, out);
    }

    // Each case changes the inputs of a hide that must then fail with its
    // error, code and text, and write nothing.
    struct HideFailure {
        std::string what;
        std::function<void(VaultApp&)> change;
        Error error;
    };
    void expect_hide_failures(const std::vector<HideFailure>& cases) const {
        for (const auto& c : cases) {
            VaultApp a = app();
            c.change(a);
            const auto before = snapshot(dir.path());
            const auto result = run_encryption(a, vault);
            ASSERT_FALSE(result.ok()) << c.what;
            EXPECT_EQ(result.error(), c.error) << c.what;
            EXPECT_EQ(snapshot(dir.path()), before) << c.what << ": something was written";
        }
    }

    // Reveals `from` under `key` into `out` through the prompt; the reveal's result.
    static Result<> reveal_into(const fs::path& from, std::string_view key, const fs::path& out,
                                ScriptedPrompt* seen = nullptr) {
        ScriptedPrompt local;
        ScriptedPrompt& p = seen ? *seen : local;
        p.answer = out;
        return reveal_file(from, key, p.prompt());
    }
};

}  // namespace

TEST_F(Operations, HideFailuresComeInOrderAndWriteNothing) {
    const std::vector<HideFailure> cases = {
        {"nothing chosen", [](VaultApp& a) { a.image_path.reset(), a.secret_path.reset(); },
         fail(ErrorCode::NO_PHOTO_SELECTED)},
        {"no secret", [](VaultApp& a) { a.secret_path.reset(); }, fail(ErrorCode::NO_SECRET_FILE_SELECTED)},
        {"secret is a root", [](VaultApp& a) { a.secret_path = "/"; }, fail(ErrorCode::FILE_NAME_ERROR)},
        {"secret ends in ..", [&](VaultApp& a) { a.secret_path = dir / ".."; }, fail(ErrorCode::FILE_NAME_ERROR)},
#ifndef _WIN32  // names are UTF-16 on Windows: a name that is not Unicode exists only on POSIX systems
        {"secret name not Unicode", [&](VaultApp& a) { a.secret_path = dir / "bad\xFF.txt"; },
         fail(ErrorCode::FILE_NAME_ERROR)},
#else  // NTFS takes names with an unpaired surrogate, which are not Unicode either
        {"secret name not Unicode", [&](VaultApp& a) { a.secret_path = dir.path() / L"bad\xD800.txt"; },
         fail(ErrorCode::FILE_NAME_ERROR)},
#endif
        {"name of 256 bytes", [&](VaultApp& a) { a.secret_path = dir / std::string(256, 'n'); },
         fail(ErrorCode::FILE_NAME_TOO_LONG)},
        {"secret vanished", [&](VaultApp& a) { a.secret_path = dir / "gone.txt"; }, missing_file()},
        {"secret is a folder", [&](VaultApp& a) { a.secret_path = dir.path(); }, folder_as_file()},
        {"photo vanished", [&](VaultApp& a) { a.image_path = dir / "gone.png"; }, missing_file()},
        {"photo of unknown format", [&](VaultApp& a) { a.image_path = dir / "plan.txt"; },
         fail(ErrorCode::UNKNOWN_PICTURE_EXTENSION, ".txt")},
        {"photo without extension", [&](VaultApp& a) {
             fs::copy_file(photo, dir / "photo");
             a.image_path = dir / "photo";
         }, fail(ErrorCode::NO_PICTURE_EXTENSION)},
        {"photo too small", [&](VaultApp& a) {
             write_photo(dir / "tiny.png", 20, 20);
             a.image_path = dir / "tiny.png";
         }, fail(ErrorCode::SECRET_TOO_LARGE, 529, 150)},
    };
    expect_hide_failures(cases);
}

TEST_F(Operations, ASecretTooLargeMeetsEveryEarlierFailureFirst) {
    // The secret is refused for its size before it is read, from the photo's
    // header; every failure that comes before loading the photo still comes
    // first, and every photo that fails before its pixels fails as it always
    // did, whatever the secret's size.
    write_bytes(secret, random_bytes(4000, 9));  // 4029 bytes of frame; the 64 x 64 photo holds 1536
    const std::vector<std::uint8_t> png = read_bytes(photo);
    const auto photo_copy = [&](const std::string& name, std::vector<std::uint8_t> bytes) {
        write_bytes(dir / name, bytes);
        return dir / name;
    };
    std::vector<std::uint8_t> no_signature = png;
    no_signature[1] ^= 0xFF;
    std::vector<std::uint8_t> pixels_damaged = png;  // the last byte of the image data chunk's CRC
    pixels_damaged[pixels_damaged.size() - 13] ^= 0xFF;
    const fs::path bomb = source_dir() / "tests" / "fuzz" / "bombs" / "png-30000x30000.png";
    const auto loaded_bomb = load_raster(bomb);
    ASSERT_FALSE(loaded_bomb.ok());
    const Error bomb_error = loaded_bomb.error();
    ASSERT_EQ(bomb_error.code, ErrorCode::PICTURE);
    ASSERT_NE(bomb_error.message.find("more than the 512 MiB limit"), std::string::npos) << bomb_error;
    ASSERT_FALSE(load_raster(photo_copy("pixels.png", pixels_damaged)).ok());

    const std::vector<HideFailure> cases = {
        {"name of 256 bytes", [&](VaultApp& a) { a.secret_path = dir / std::string(256, 'n'); },
         fail(ErrorCode::FILE_NAME_TOO_LONG)},
        {"secret vanished", [&](VaultApp& a) { a.secret_path = dir / "gone.txt"; }, missing_file()},
        {"secret is a folder", [&](VaultApp& a) { a.secret_path = dir.path(); }, folder_as_file()},
        {"photo vanished", [&](VaultApp& a) { a.image_path = dir / "gone.png"; }, missing_file()},
        {"photo of unknown format", [&](VaultApp& a) { a.image_path = photo_copy("photo.txt", png); },
         fail(ErrorCode::UNKNOWN_PICTURE_EXTENSION, ".txt")},
        {"photo without extension", [&](VaultApp& a) { a.image_path = photo_copy("photo", png); },
         fail(ErrorCode::NO_PICTURE_EXTENSION)},
        {"PNG under a JPEG name", [&](VaultApp& a) { a.image_path = photo_copy("photo.jpg", png); },
         fail(ErrorCode::PICTURE_OF_ANOTHER_FORMAT, "a PNG", "a JPEG", "png")},
        {"photo's signature damaged", [&](VaultApp& a) { a.image_path = photo_copy("no-signature.png", no_signature); },
         fail(ErrorCode::PICTURE, "PNG picture is damaged: Not a PNG file")},
        {"photo past the decode ceiling", [&](VaultApp& a) { a.image_path = bomb; }, bomb_error},
        // The header is all the early check reads: a photo whose pixels are
        // damaged is refused for the secret's size before they are seen.
        {"photo's pixels damaged", [&](VaultApp& a) { a.image_path = photo_copy("pixels.png", pixels_damaged); },
         fail(ErrorCode::SECRET_TOO_LARGE, 4029, 1536)},
        {"photo sound", [](VaultApp&) {}, fail(ErrorCode::SECRET_TOO_LARGE, 4029, 1536)},
    };
    expect_hide_failures(cases);
}

TEST(FrameSize, IsTheSizeOfTheFrameTheHideBuilds) {
    const SecureBytes key = derive_key("k");
    for (const std::size_t name_bytes : {0u, 1u, 255u}) {
        for (const std::size_t content_bytes : {0u, 1u, 16u, 1000u}) {
            const std::string name(name_bytes, 'n');
            const auto sealed = seal_payload(key, build_payload(name, random_bytes(content_bytes)));
            ASSERT_TRUE(sealed.has_value());
            EXPECT_EQ(frame_bytes_for(VaultKind::STANDARD, name_bytes, content_bytes), build_frame(*sealed).size())
                << name_bytes << "-byte name, " << content_bytes << " bytes of content";
        }
    }
}

TEST_F(Operations, HideWritesAnExactVaultAndLeavesTheAppAlone) {
    const VaultApp a = app();
    ASSERT_TRUE(run_encryption(a, vault).ok());
    EXPECT_EQ(a.key_text, "correct horse");
    EXPECT_EQ(a.status, "SYSTEM READY");

    // The vault differs from the photo only in the low bits of the frame's slots.
    const auto original = load_raster(photo);
    const auto made = load_raster(vault);
    ASSERT_TRUE(original.ok() && made.ok());
    ASSERT_EQ(made->width, original->width);
    const std::uint64_t frame_slots = 8 * (21 + 8 + content.size());
    for (std::size_t i = 0; i < made->pixels.size(); ++i) {
        const std::uint64_t slot = i / 4 * 3 + i % 4;
        const bool carries = i % 4 != 3 && slot < frame_slots;
        ASSERT_EQ(made->pixels[i] | (carries ? 1 : 0), original->pixels[i] | (carries ? 1 : 0)) << "sample " << i;
    }

    // The same inputs give the same bytes, through the window's way in or
    // not; a .jpg name still gives PNG content.
    ASSERT_TRUE(hide_to(dir / "again.jpg").ok());
    EXPECT_EQ(read_bytes(vault), read_bytes(dir / "again.jpg"));
    EXPECT_EQ(sniff_format(read_bytes(dir / "again.jpg")), PictureFormat::PNG);

    // The window's way back reads the vault and the key of its state.
    VaultApp revealing = app();
    revealing.image_path = vault;
    ScriptedPrompt seen;
    seen.answer = dir / "revealed";
    ASSERT_TRUE(run_decryption(revealing, seen.prompt()).ok());
    EXPECT_EQ(seen.asked, std::vector<std::string>{"plan.txt"});
    EXPECT_EQ(read_bytes(dir / "revealed"), content);
    EXPECT_EQ(revealing.status, "SYSTEM READY");
}

TEST_F(Operations, VaultPngHasExactlyTheFormatsChunksAndFilters) {
    ASSERT_TRUE(hide_to(vault).ok());
    const auto png = read_bytes(vault);
    std::vector<std::string> chunks;
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::size_t length = std::size_t{png[at]} << 24 | std::size_t{png[at + 1]} << 16 |
                                   std::size_t{png[at + 2]} << 8 | png[at + 3];
        chunks.emplace_back(reinterpret_cast<const char*>(&png[at + 4]), 4);
        if (chunks.back() == "IHDR") {
            const std::uint8_t* h = &png[at + 8];
            EXPECT_EQ(std::vector<int>({h[8], h[9], h[10], h[11], h[12]}), std::vector<int>({8, 6, 0, 0, 0}));
        }
        at += 12 + length;
    }
    EXPECT_EQ(chunks, std::vector<std::string>({"IHDR", "IDAT", "IEND"}));
    // Filter type 0 on every row, and deflate at its highest level (FLEVEL 3).
#ifndef _WIN32  // checked with the host's python3, which a Windows test cannot run
    EXPECT_EQ(run_command("python3 -c \"import zlib,sys;d=open(sys.argv[1],'rb').read();"
                          "i=d.index(b'IDAT');n=int.from_bytes(d[i-4:i],'big');z=d[i+4:i+4+n];"
                          "assert z[1]>>6==3;r=zlib.decompress(z);w=64*4+1;"
                          "assert len(r)==64*w and all(r[y*w]==0 for y in range(64))\" " + vault.string()),
              0);
#endif
}

TEST_F(Operations, PhotoAsItsOwnDestinationIsReplacedByTheVault) {
    ASSERT_TRUE(hide_to(photo).ok());
    fs::path out = dir / "out.txt";
    ASSERT_TRUE(reveal_into(photo, KEY, out).ok());
    EXPECT_EQ(read_bytes(out), content);
}

TEST_F(Operations, RevealFailuresComeInOrderAndNeverAskWhereToSave) {
    ASSERT_TRUE(hide_to(vault).ok());
    write_photo(dir / "ten.png", 10, 1);
    write_photo(dir / "eleven.png", 11, 1);
    // A photo whose first carried bytes give a length far past its end.
    write_crafted_vault(dir / "ordinary.png", {0xFF, 0xFF, 0xFF, 0x7F});
    // Sealed properly, but with a name that is not UTF-8 and with plaintexts the hide never makes.
    const std::vector<std::uint8_t> bad_name = {4, 'a', 'b', 'c', 0xFF, 'x'};
    write_crafted_vault(dir / "bad-name.png", build_frame(seal_for_test("k", bad_name)));
    write_crafted_vault(dir / "incomplete.png", build_frame(seal_for_test("k", {{3, 'a', 0xE2, 0x82}})));
    write_crafted_vault(dir / "empty-plain.png", build_frame(seal_for_test("k", {})));
    write_crafted_vault(dir / "long-name.png", build_frame(seal_for_test("k", {{9, 'a', 'b'}})));
    fs::copy_file(vault, dir / "vault.jpg");

    struct Case {
        std::optional<fs::path> image;
        std::string key;
        Error error;
    };
    const std::vector<Case> cases = {
        {std::nullopt, "correct horse", fail(ErrorCode::NO_VAULT_IMAGE_LOADED)},
        {dir / "missing.png", "correct horse", missing_file()},
        {dir / "vault.jpg", "correct horse", fail(ErrorCode::PICTURE_OF_ANOTHER_FORMAT, "a PNG", "a JPEG", "png")},
        // Not a vault: the picture holds no frame that fits.
        {dir / "ten.png", "correct horse", fail(ErrorCode::IMAGE_TOO_SMALL)},
        {dir / "ordinary.png", "correct horse", fail(ErrorCode::FRAME_PAST_END)},
        {dir / "eleven.png", "correct horse", fail(ErrorCode::FRAME_PAST_END)},
        // A vault, and another key.
        {vault, "wrong horse", fail(ErrorCode::WRONG_KEY)},
        {vault, "", fail(ErrorCode::WRONG_KEY)},
        {vault, "correct horse ", fail(ErrorCode::WRONG_KEY)},
        // Opened under the key, holding what the hide never writes.
        {dir / "bad-name.png", "k", fail(ErrorCode::STORED_NAME_INVALID_UTF8, 1, 3)},
        {dir / "incomplete.png", "k", fail(ErrorCode::STORED_NAME_INCOMPLETE_UTF8, 1)},
        {dir / "empty-plain.png", "k", fail(ErrorCode::PAYLOAD_INVALID)},
        {dir / "long-name.png", "k", fail(ErrorCode::PAYLOAD_INVALID)},
    };
    for (const auto& c : cases) {
        VaultApp a;
        a.key_text = c.key;
        a.image_path = c.image;
        ScriptedPrompt prompt;
        prompt.answer = dir / "revealed";
        const auto before = snapshot(dir.path());
        const auto result = run_decryption(a, prompt.prompt());
        ASSERT_FALSE(result.ok()) << c.error;
        EXPECT_EQ(result.error(), c.error);
        EXPECT_TRUE(prompt.asked.empty()) << c.error;
        EXPECT_EQ(snapshot(dir.path()), before) << c.error;
    }
}

TEST_F(Operations, RevealProposesTheStoredNameAndWritesTheContent) {
    ASSERT_TRUE(hide_to(vault).ok());
    ScriptedPrompt cancelled;
    const auto first = reveal_file(vault, KEY, cancelled.prompt());
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().code, ErrorCode::SAVE_CANCELLED);
    EXPECT_EQ(cancelled.asked, std::vector<std::string>{"plan.txt"});
    EXPECT_FALSE(fs::exists(dir / "plan (2).txt"));

    // A second run asks again; an existing file is replaced.
    write_text(dir / "out.txt", "old content");
    ASSERT_TRUE(reveal_into(vault, KEY, dir / "out.txt").ok());
    EXPECT_EQ(read_bytes(dir / "out.txt"), content);

    // The vault's own path as destination.
    ASSERT_TRUE(reveal_into(vault, KEY, vault).ok());
    EXPECT_EQ(read_bytes(vault), content);
}

TEST_F(Operations, KeysAgreeingInTheirFirst32BytesOpenTheSameVault) {
    const std::string long_key = "0123456789abcdef0123456789abcdef-tail";
    ASSERT_TRUE(hide_to(vault, long_key).ok());
    ASSERT_TRUE(reveal_into(vault, "0123456789abcdef0123456789abcdef+other", dir / "out").ok());
    EXPECT_EQ(read_bytes(dir / "out"), content);
}

TEST_F(Operations, EmptySecretAndUnicodeNameRoundTrip) {
    const fs::path empty = dir.path() / u8"r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x93\xB7.bin";  // UTF-8 on every system
    write_bytes(empty, {});
    ASSERT_TRUE(hide_file(photo, empty, KEY, vault).ok());
    ScriptedPrompt seen;
    ASSERT_TRUE(reveal_into(vault, KEY, dir / "out", &seen).ok());
    EXPECT_EQ(seen.asked, std::vector<std::string>{"r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x93\xB7.bin"});
    EXPECT_TRUE(fs::exists(dir / "out"));
    EXPECT_EQ(fs::file_size(dir / "out"), 0u);

    // The frame is 21 + N bytes: a photo of exactly that capacity holds it.
    const std::size_t frame = 21 + std::string("r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x93\xB7.bin").size();
    const std::uint32_t pixels = static_cast<std::uint32_t>((frame * 8 + 2) / 3);
    write_photo(dir / "exact.png", pixels, 1);
    EXPECT_TRUE(hide_file(dir / "exact.png", empty, KEY, dir / "exact-vault.png").ok());
    write_photo(dir / "short.png", pixels - 3, 1);
    EXPECT_FALSE(hide_file(dir / "short.png", empty, KEY, dir / "short-vault.png").ok());
}

TEST_F(Operations, StoredNamesWithFolderPartsAreProposedAsPlainNames) {
    const std::string stored = "../../.ssh/authorized_keys";
    SecureBytes plaintext = build_payload(stored, content);
    write_crafted_vault(vault, build_frame(seal_for_test("k", plaintext)));
    ScriptedPrompt seen;
    ASSERT_TRUE(reveal_into(vault, "k", dir / "out", &seen).ok());
    EXPECT_EQ(seen.asked, std::vector<std::string>{"authorized_keys"});
}

TEST_F(Operations, PixelsAfterTheFrameMayChange) {
    ASSERT_TRUE(hide_to(vault).ok());
    auto raster = load_raster(vault);
    ASSERT_TRUE(raster.ok());
    const std::size_t frame_pixels = (8 * (21 + 8 + content.size()) + 2) / 3;
    for (std::size_t i = frame_pixels * 4; i < raster->pixels.size(); ++i) raster->pixels[i] ^= 0x5F;
    write_bytes(vault, encode_vault_png(std::move(raster).value()));
    ASSERT_TRUE(reveal_into(vault, KEY, dir / "out").ok());
    EXPECT_EQ(read_bytes(dir / "out"), content);
}
