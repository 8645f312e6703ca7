// The hardened vault: its slot order, its bits written by adding or taking
// away one, every carried bit guarded, and the hide and the reveal of it.
// Keys are stretched at a cheap cost: where and how the bits go does not
// depend on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "platform/aes_blocks.h"
#include "support/test_support.h"
#include "vault/bits.h"
#include "vault/cipher.h"
#include "vault/frame.h"
#include "vault/frame_reader.h"
#include "vault/hardened_vault.h"
#include "vault/hide.h"
#include "vault/payload.h"
#include "vault/reveal.h"
#include "vault/slot_order.h"
#include "vault/vault_png.h"

using namespace orrelin;
using namespace testing_support;
namespace fs = std::filesystem;

namespace {

constexpr KeyCost CHEAP{1, 64 << 10};
constexpr std::array<std::uint8_t, 16> SOME_KEY = {3, 1, 4, 1, 5, 9, 2, 6, 5, 3, 5, 8, 9, 7, 9, 3};

RgbaRaster opaque_raster(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 7) {
    RgbaRaster raster = pattern_raster(width, height, seed);
    for (std::size_t i = 3; i < raster.pixels.size(); i += 4) raster.pixels[i] = 255;
    return raster;
}

RgbaRaster copy_of(const RgbaRaster& raster) {
    RgbaRaster copy(raster.width, raster.height);
    std::copy_n(raster.pixels.data(), raster.pixels.size(), copy.pixels.data());
    return copy;
}

std::vector<std::uint8_t> payload_of(std::string_view name, std::size_t content_bytes) {
    const SecureBytes payload = build_payload(name, random_bytes(content_bytes, 11));
    return {payload.data(), payload.data() + payload.size()};
}

}  // namespace

// FIPS 197, appendix C.1: the order's round function is the platform's AES.
TEST(Aes128Blocks, GivesThePublishedAnswerOnEveryBlock) {
    std::array<std::uint8_t, 16> key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i);
    const std::array<std::uint8_t, 16> plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                                0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const std::array<std::uint8_t, 16> cipher = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                                                 0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    auto aes = platform::Aes128Blocks::create(key);
    ASSERT_TRUE(aes);
    std::vector<std::uint8_t> blocks;
    for (int i = 0; i < 3; ++i) blocks.insert(blocks.end(), plain.begin(), plain.end());
    ASSERT_TRUE(aes->encrypt(blocks));
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::equal(cipher.begin(), cipher.end(), blocks.begin() + 16 * i)) << "block " << i;
    }
    std::vector<std::uint8_t> not_whole(17);
    EXPECT_FALSE(aes->encrypt(not_whole));
}

// Every N gives a permutation of [0, N): around powers of two, where the
// network's domain changes, and where the walk is longest (just above one).
TEST(SlotOrder, IsAPermutationOfEveryCount) {
    for (const std::uint64_t count : {1u, 2u, 3u, 4u, 5u, 127u, 128u, 129u, 1000u, 4097u, 65536u}) {
        SCOPED_TRACE(count);
        const auto order = SlotOrder::create(SOME_KEY, count);
        ASSERT_TRUE(order);
        std::vector<std::uint64_t> places(count);
        for (std::uint64_t i = 0; i < count; ++i) places[i] = i;
        ASSERT_TRUE(order->map(places));
        std::vector<std::uint64_t> sorted = places;
        std::sort(sorted.begin(), sorted.end());
        for (std::uint64_t i = 0; i < count; ++i) ASSERT_EQ(sorted[i], i);
    }
}

// Another key gives another order; a batch gives what its places give one
// by one.
TEST(SlotOrder, DependsOnTheKeyAndNotOnTheBatch) {
    auto other_key = SOME_KEY;
    other_key[15] ^= 1;
    const auto a = SlotOrder::create(SOME_KEY, 100000);
    const auto b = SlotOrder::create(other_key, 100000);
    ASSERT_TRUE(a && b);
    std::vector<std::uint64_t> pa(1000), pb(1000);
    for (std::size_t i = 0; i < pa.size(); ++i) pa[i] = pb[i] = i;
    ASSERT_TRUE(a->map(pa));
    ASSERT_TRUE(b->map(pb));
    std::size_t same = 0;
    for (std::size_t i = 0; i < pa.size(); ++i) same += pa[i] == pb[i];
    EXPECT_LT(same, 5u);
    for (const std::size_t i : {0u, 1u, 517u, 999u}) {
        std::vector<std::uint64_t> one = {i};
        ASSERT_TRUE(a->map(one));
        EXPECT_EQ(one[0], pa[i]);
    }
    // Nothing of the order is the identity or a shift of it.
    std::size_t in_place = 0;
    for (std::size_t i = 0; i < pa.size(); ++i) in_place += pa[i] == i;
    EXPECT_LT(in_place, 5u);
}

TEST(HardenedVault, OpensUnderItsKeyOnly) {
    RgbaRaster raster = opaque_raster(64, 48);
    const auto payload = payload_of("plan.txt", 500);
    ASSERT_TRUE(write_hardened_vault(raster, payload, "the key", CHEAP).ok());
    const SlotBits slots = slot_bits_of(raster);
    const auto opened = read_hardened_vault(slots, "the key", CHEAP);
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), opened->data(), opened->data() + opened->size()));
    for (const std::string_view wrong : {"the key ", "The key", "", "the ke"}) {
        const auto refused = read_hardened_vault(slots, wrong, CHEAP);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code, ErrorCode::WRONG_KEY);
    }
    // The cost is part of the key.
    EXPECT_FALSE(read_hardened_vault(slots, "the key", KeyCost{2, 64 << 10}).ok());
}

// Every carried bit is guarded: flipping one slot at a time, the reading
// fails exactly on the frame's slots (the salt's change the key, the rest
// fail a tag) and opens the same payload on every other.
TEST(HardenedVault, EverySlotItCarriesIsGuarded) {
    RgbaRaster raster = opaque_raster(20, 16);  // 960 slots, 120 bytes
    const auto payload = payload_of("n", 30);
    ASSERT_TRUE(write_hardened_vault(raster, payload, "k", CHEAP).ok());
    const std::uint64_t frame_bits = 8 * hardened_frame_bytes(1, 30);
    std::uint64_t failing = 0;
    for (std::uint64_t slot = 0; slot < 960; ++slot) {
        RgbaRaster flipped = copy_of(raster);
        flipped.pixels[slot / 3 * 4 + slot % 3] ^= 1;
        const auto read = read_hardened_vault(slot_bits_of(flipped), "k", CHEAP);
        if (read.ok()) {
            ASSERT_TRUE(std::equal(payload.begin(), payload.end(), read->data(), read->data() + read->size()));
        } else {
            ASSERT_EQ(read.error().code, ErrorCode::WRONG_KEY);
            ++failing;
        }
    }
    EXPECT_EQ(failing, frame_bits);
}

// Only the low bits of red, green and blue change, by one, never past 0 or
// 255, and only in pixels whose alpha is not 0; about half the slots the
// frame takes change. A picture with transparent pixels holds less.
TEST(HardenedVault, WritesByAddingOrTakingAwayOne) {
    struct Case {
        const char* name;
        std::uint8_t fill;  // every sample this value; 0: the noise pattern
        bool transparent;   // every third pixel of alpha 0
    };
    for (const Case c : {Case{"noise", 0, false}, Case{"white", 255, false}, Case{"black", 1, false},
                         Case{"noise with holes", 0, true}}) {
        SCOPED_TRACE(c.name);
        RgbaRaster raster = opaque_raster(96, 64);
        const std::uint8_t value = c.fill == 1 ? 0 : c.fill;
        if (c.fill != 0) std::fill_n(raster.pixels.data(), raster.pixels.size(), value);
        std::uint64_t carrying = 0;
        for (std::size_t p = 0; p < raster.pixels.size() / 4; ++p) {
            std::uint8_t& alpha = raster.pixels[4 * p + 3];
            alpha = c.transparent && p % 3 == 0 ? 0 : 200;
            carrying += alpha != 0;
        }
        EXPECT_EQ(hardened_capacity(raster), 3 * carrying / 8);
        const RgbaRaster before = copy_of(raster);
        const auto payload = payload_of("f", static_cast<std::size_t>(hardened_capacity(raster) / 2));
        ASSERT_TRUE(write_hardened_vault(raster, payload, "k", CHEAP).ok());

        std::uint64_t changed = 0;
        for (std::size_t i = 0; i < raster.pixels.size(); ++i) {
            const int delta = raster.pixels[i] - before.pixels[i];
            if (i % 4 == 3 || before.pixels[i - i % 4 + 3] == 0) {
                ASSERT_EQ(delta, 0) << "sample " << i;
                continue;
            }
            ASSERT_LE(std::abs(delta), 1) << "sample " << i;
            changed += delta != 0;
        }
        const std::uint64_t frame_bits = 8 * hardened_frame_bytes(1, payload.size() - 2);
        if (c.fill == 0) {
            EXPECT_GT(changed, frame_bits * 4 / 10);
            EXPECT_LT(changed, frame_bits * 6 / 10);
        }
        const auto opened = read_hardened_vault(slot_bits_of(raster), "k", CHEAP);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(opened->size(), payload.size());
    }
}

// Two vaults of the same picture, payload and key share nothing but the
// picture: a new salt gives new keys, so other bits in other slots.
TEST(HardenedVault, TwoVaultsOfTheSameInputsShareNothing) {
    const RgbaRaster photo = opaque_raster(128, 128);
    RgbaRaster first = copy_of(photo);
    RgbaRaster second = copy_of(photo);
    const auto payload = payload_of("same.txt", 1000);
    ASSERT_TRUE(write_hardened_vault(first, payload, "same key", CHEAP).ok());
    ASSERT_TRUE(write_hardened_vault(second, payload, "same key", CHEAP).ok());
    std::uint64_t changed_first = 0, changed_both = 0;
    for (std::size_t i = 0; i < photo.pixels.size(); ++i) {
        const bool a = first.pixels[i] != photo.pixels[i];
        const bool b = second.pixels[i] != photo.pixels[i];
        changed_first += a;
        changed_both += a && b;
    }
    // Independent choices of about 1 in 12 samples each meet on about 1 in 12 of them.
    EXPECT_LT(changed_both, changed_first / 6);
    EXPECT_TRUE(read_hardened_vault(slot_bits_of(second), "same key", CHEAP).ok());
}

TEST(HardenedVault, RefusesWhatDoesNotFitAndLeavesThePicture) {
    RgbaRaster raster = opaque_raster(16, 16);  // 96 bytes
    const RgbaRaster before = copy_of(raster);
    const auto too_large = write_hardened_vault(raster, payload_of("a", 42), "k", CHEAP);  // 53 + 1 + 42 = 96 + 0
    ASSERT_TRUE(too_large.ok()) << "exactly what the picture holds fits";
    raster = copy_of(before);
    const auto refused = write_hardened_vault(raster, payload_of("a", 43), "k", CHEAP);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "Secret File Too Large For Photo (needs 97 bytes, photo holds 96)");
    EXPECT_TRUE(std::equal(raster.pixels.data(), raster.pixels.data() + raster.pixels.size(), before.pixels.data()));
    // Too few slots to be one at all.
    const auto tiny = read_hardened_vault(slot_bits_of(opaque_raster(8, 8)), "k", CHEAP);
    ASSERT_FALSE(tiny.ok());
    EXPECT_EQ(tiny.error().code, ErrorCode::WRONG_KEY);
}

// A photo that is itself a standard vault under the same key: its frame gets
// random bits where the hardened frame leaves it alone, so it opens no more,
// however small it is, wherever it lies (in transparent pixels too), and
// every sample still changes by one at most.
TEST(HardenedVault, AStandardVaultAsThePhotoOpensNoMore) {
    struct Case {
        const char* name;
        std::size_t old_content;   // the standard vault's content
        std::size_t new_content;   // the hardened vault's
        std::uint32_t clear_rows;  // rows of alpha 0 at the top
    };
    for (const Case c : {Case{"small under small", 40, 20, 0}, Case{"small under large", 40, 20000, 0},
                         Case{"large under small", 40000, 20, 0}, Case{"in transparent rows", 100, 20, 2}}) {
        SCOPED_TRACE(c.name);
        RgbaRaster raster = opaque_raster(400, 300);  // 45000 bytes in every pixel
        for (std::size_t p = 0; p < std::size_t{400} * c.clear_rows; ++p) raster.pixels[4 * p + 3] = 0;
        const auto old_payload = payload_of("old.txt", c.old_content);
        const auto sealed = seal_payload(derive_key("same key"), old_payload);
        ASSERT_TRUE(sealed);
        const std::vector<std::uint8_t> old_frame = build_frame(*sealed);
        embed_bits(raster, old_frame);
        const RgbaRaster before = copy_of(raster);

        ASSERT_TRUE(write_hardened_vault(raster, payload_of("new.txt", c.new_content), "same key", CHEAP).ok());
        const auto opened = read_hardened_vault(slot_bits_of(raster), "same key", CHEAP);
        ASSERT_TRUE(opened.ok());
        EXPECT_EQ(opened->size(), 1 + 7 + c.new_content);

        const std::vector<std::uint8_t> carried = extract_bits(raster);
        const auto frame = read_frame(carried);
        EXPECT_TRUE(!frame.ok() || !open_payload(derive_key("same key"), *frame)) << "the old vault still opens";
        std::uint64_t flipped = 0;
        for (std::size_t i = 0; i < raster.pixels.size(); ++i) {
            const int delta = raster.pixels[i] - before.pixels[i];
            ASSERT_LE(std::abs(delta), i % 4 == 3 ? 0 : 1) << "sample " << i;
        }
        for (std::size_t b = 0; b < 8 * old_frame.size(); ++b) {
            flipped += ((carried[b / 8] ^ old_frame[b / 8]) >> (b % 8) & 1) != 0;
        }
        // Random bits: about half of them differ from the old frame's.
        EXPECT_GT(flipped, 8 * old_frame.size() * 4 / 10);
        EXPECT_LT(flipped, 8 * old_frame.size() * 6 / 10);
    }
}

// Through the two operations: hide_file makes a PNG that the standard
// reading does not open and reveal_file does, from a PNG and from the same
// pixels in another format.
TEST(HardenedVault, HideAndRevealThroughTheOperations) {
    TempDir dir;
    const fs::path photo = dir / "photo.png";
    write_bytes(photo, encode_vault_png(opaque_raster(120, 80)));
    const fs::path secret = dir / "notes.txt";
    write_bytes(secret, random_bytes(2000, 5));
    const fs::path vault = dir / "vault.png";
    const VaultOptions hardened{.kind = VaultKind::HARDENED, .key_cost = CHEAP};
    ASSERT_TRUE(hide_file(photo, secret, "swordfish", vault, hardened).ok());

    const auto standard = read_vault_frame(vault);
    EXPECT_TRUE(!standard.ok() || !open_payload(derive_key("swordfish"), *standard)) << "not a standard vault";
    std::vector<fs::path> pictures = {vault};
#ifndef _WIN32
    // The same pixels as a BMP, made by ImageMagick (on Linux): read whole, not row by row.
    const fs::path bmp = dir / "vault.bmp";
    ASSERT_EQ(run_command("convert '" + vault.string() + "' 'BMP3:" + bmp.string() + "'"), 0);
    pictures.push_back(bmp);
#endif
    for (const fs::path& picture : pictures) {
        SCOPED_TRACE(picture.filename().string());
        std::string proposed;
        const auto revealed = reveal_file(
            picture, "swordfish",
            [&](const std::string& name) -> std::optional<fs::path> {
                proposed = name;
                return dir / "out";
            },
            ExistingFile::REPLACE, CHEAP);
        ASSERT_TRUE(revealed.ok()) << revealed.error().message;
        EXPECT_EQ(proposed, "notes.txt");
        EXPECT_EQ(read_bytes(dir / "out"), read_bytes(secret));
    }
    // Under a wrong key the vault answers as its photo does.
    const auto wrong = reveal_file(vault, "swordfish!", no_save_location, ExistingFile::REPLACE, CHEAP);
    const auto plain = reveal_file(photo, "swordfish!", no_save_location, ExistingFile::REPLACE, CHEAP);
    ASSERT_FALSE(wrong.ok());
    ASSERT_FALSE(plain.ok());
    EXPECT_EQ(wrong.error(), plain.error());
}

// A secret too large for a hardened vault is told what the photo's pixels
// of alpha other than 0 hold, whichever check refuses it: before the secret
// is read (its frame exceeds even what every pixel would hold), after the
// photo is decoded, or once a pipe has given more than fits.
TEST(HardenedVault, ASecretTooLargeIsToldWhatTheCarryingPixelsHold) {
    TempDir dir;
    RgbaRaster raster = opaque_raster(30, 30);  // 337 bytes in every pixel
    for (std::size_t p = 0; p < 450; ++p) raster.pixels[4 * p + 3] = 0;
    const fs::path photo = dir / "half.png";
    write_bytes(photo, encode_vault_png(std::move(raster)));  // 3 * 450 / 8 = 168 bytes in the rest
    const VaultOptions hardened{.kind = VaultKind::HARDENED, .key_cost = CHEAP};
    const auto message = [&](const fs::path& secret) {
        const auto refused = hide_file(photo, secret, "k", dir / "vault.png", hardened);
        return refused.ok() ? std::string("succeeded") : refused.error().message;
    };
    struct Case {
        std::size_t content;  // under the name "s"
        std::string file, pipe;
    };
    const Case cases[] = {
        {284, "Secret File Too Large For Photo (needs 338 bytes, photo holds 168)",
         "Secret File Too Large For Photo (needs more than 337 bytes, photo holds 168)"},
        {200, "Secret File Too Large For Photo (needs 254 bytes, photo holds 168)",
         "Secret File Too Large For Photo (needs 254 bytes, photo holds 168)"},
        {114, "succeeded", "succeeded"},  // 53 + 1 + 114 = 168
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const auto content = random_bytes(c.content, 3);
        write_bytes(dir / "s", content);
        EXPECT_EQ(message(dir / "s"), c.file);
        const auto checked = check_hide_inputs(photo, dir / "s", hardened);
        EXPECT_EQ(checked.ok() ? "" : checked.error().message, c.content == 284 ? c.file : "");
        fs::remove(dir / "s");
#ifndef _WIN32
        {
            const FedFifo fifo(dir / "s", content);
            EXPECT_EQ(message(dir / "s"), c.pipe);
        }
        fs::remove(dir / "s");
#endif
        EXPECT_EQ(fs::exists(dir / "vault.png"), c.file == "succeeded");
        fs::remove(dir / "vault.png");
    }
}

// A vault made from a vault under the same key reveals the new file, in
// both orders: the hardened hide makes the standard frame unreadable, and
// the standard hide writes its frame over the slots the reveal reads first.
TEST(HardenedVault, AVaultMadeFromAVaultRevealsTheNewFile) {
    const VaultOptions standard{.kind = VaultKind::STANDARD, .key_cost = CHEAP};
    const VaultOptions hardened{.kind = VaultKind::HARDENED, .key_cost = CHEAP};
    struct Case {
        const char* name;
        VaultOptions first, second;
    };
    for (const Case& c :
         {Case{"hardened over standard", standard, hardened}, Case{"standard over hardened", hardened, standard}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Small files in a large photo: the hardened frame's own bits would
        // seldom meet the standard one's.
        write_bytes(dir / "photo.png", encode_vault_png(opaque_raster(1000, 1000)));
        write_bytes(dir / "old.txt", random_bytes(20, 1));
        write_bytes(dir / "new.txt", random_bytes(10, 2));
        ASSERT_TRUE(hide_file(dir / "photo.png", dir / "old.txt", "one key", dir / "old.png", c.first).ok());
        ASSERT_TRUE(hide_file(dir / "old.png", dir / "new.txt", "one key", dir / "new.png", c.second).ok());
        std::string proposed;
        const auto revealed = reveal_file(
            dir / "new.png", "one key",
            [&](const std::string& name) -> std::optional<fs::path> {
                proposed = name;
                return dir / "out";
            },
            ExistingFile::REPLACE, CHEAP);
        ASSERT_TRUE(revealed.ok()) << revealed.error().message;
        EXPECT_EQ(proposed, "new.txt");
        EXPECT_EQ(read_bytes(dir / "out"), read_bytes(dir / "new.txt"));
    }
}

// The slots' bits, packed row by row, are the low bits of red, green and
// blue of the pixels whose alpha is not 0, in raster order: on widths whose
// rows end inside a word and across words, with transparent pixels.
TEST(SlotBits, AreTheLowBitsOfTheCarryingSamplesInOrder) {
    for (const std::uint32_t width : {1u, 7u, 21u, 22u, 64u, 100u}) {
        SCOPED_TRACE(width);
        RgbaRaster raster = pattern_raster(width, 13, width);
        std::vector<bool> expected;
        for (std::size_t p = 0; p < raster.pixels.size() / 4; ++p) {
            std::uint8_t* px = raster.pixels.data() + 4 * p;
            if (p % 5 == 2) px[3] = 0;
            if (px[3] == 0) continue;
            for (int c = 0; c < 3; ++c) expected.push_back((px[c] & 1) != 0);
        }
        const SlotBits bits = slot_bits_of(raster);
        ASSERT_EQ(bits.count(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(bits.bit(i), expected[i]) << "slot " << i;
    }
}
