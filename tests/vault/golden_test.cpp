// Vaults made by an earlier version of the engine still reveal.
#include <gtest/gtest.h>

#include "support/test_support.h"
#include "vault/frame_reader.h"
#include "vault/reveal.h"

using namespace orrelin;

namespace fs = std::filesystem;
using namespace testing_support;

TEST(GoldenVaults, RevealByteForByte) {
    struct Golden {
        const char* vault;
        std::string key, stored_name;
        const char* content;  // nullptr: an empty file
    };
    const Golden goldens[] = {
        {"note.png", "correct horse battery staple", "note.txt", "note.content"},
        {"empty-file.png", " ", "empty", nullptr},
        // Only the key's first 32 bytes count: another tail opens it too.
        {"long-key.png", "0123456789abcdef0123456789abcdef, any tail", "r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x93\xB7.bin",
         "long-key.content"},
    };
    const fs::path folder = source_dir() / "tests" / "vault" / "golden";
    for (const auto& g : goldens) {
        SCOPED_TRACE(g.vault);
        TempDir dir;
        std::string proposed;
        const auto result =
            reveal_file(folder / g.vault, g.key, [&](const std::string& name) -> std::optional<fs::path> {
                proposed = name;
                return dir / "out";
            });
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(proposed, g.stored_name);
        EXPECT_EQ(read_bytes(dir / "out"), g.content ? read_bytes(folder / g.content) : std::vector<std::uint8_t>{});

        const auto wrong = reveal_file(folder / g.vault, "not the key");
        ASSERT_FALSE(wrong.ok());
        EXPECT_EQ(wrong.error().code, ErrorCode::WRONG_KEY);
    }
}

// Hardened vaults, made by `orrelin-vault hide --hardened` at the standard
// cost of the key, which they open under (about a second each). Every byte
// of the key counts, so a key that differs past its 32nd byte does not open
// one; one photo has transparent pixels, which carry nothing, and pixels of
// partial alpha, which carry as opaque ones do. Under a wrong key a hardened
// vault gives what the standard reading gives: it holds no standard frame.
TEST(GoldenVaults, HardenedRevealByteForByte) {
    struct Golden {
        const char* vault;
        std::string key, stored_name;
        const char* content;  // nullptr: an empty file
        std::string wrong_key;
    };
    const std::string long_key =
        "\xD0\xBA\xD0\xBB\xD1\x8E\xD1\x87 \xE2\x80\x94 cl\xC3\xA9 \xE2\x80\x94 \xE9\x8D\xB5: "
        "a passphrase longer than thirty-two bytes";
    const Golden goldens[] = {
        {"hardened-note.png", "correct horse battery staple, hardened", "diary.txt", "hardened-note.content",
         "correct horse battery staple"},
        {"hardened-transparent.png", long_key, "carte d'\xC3\xA9t\xC3\xA9 \xE6\x9D\xB1\xE4\xBA\xAC.bin",
         "hardened-transparent.content", long_key + "!"},
        {"hardened-empty.png", " ", "empty", nullptr, "  "},
    };
    const fs::path folder = source_dir() / "tests" / "vault" / "golden";
    for (const auto& g : goldens) {
        SCOPED_TRACE(g.vault);
        TempDir dir;
        std::string proposed;
        const auto result =
            reveal_file(folder / g.vault, g.key, [&](const std::string& name) -> std::optional<fs::path> {
                proposed = name;
                return dir / "out";
            });
        ASSERT_TRUE(result.ok()) << result.error().message;
        EXPECT_EQ(proposed, g.stored_name);
        EXPECT_EQ(read_bytes(dir / "out"), g.content ? read_bytes(folder / g.content) : std::vector<std::uint8_t>{});

        const auto standard = read_vault_frame(folder / g.vault);
        ASSERT_FALSE(standard.ok()) << "a standard frame in a hardened vault";
        const auto wrong = reveal_file(folder / g.vault, g.wrong_key);
        ASSERT_FALSE(wrong.ok());
        EXPECT_EQ(wrong.error(), standard.error());
    }
}
