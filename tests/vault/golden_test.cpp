// Vaults made by an earlier version of the engine still reveal.
#include <gtest/gtest.h>

#include "support/test_support.h"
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
