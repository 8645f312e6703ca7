// Argon2id key stretching against published known answers, and what the
// vault needs of it beyond them: every byte of the key text counts, the
// empty text too, and a cost the library refuses fails in its words.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"
#include "vault/hardened_key.h"

using namespace orrelin;

namespace {

using Bytes = std::vector<std::uint8_t>;

std::string from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) throw std::runtime_error("odd number of hex digits: " + std::string(hex));
    const auto digit = [&](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        throw std::runtime_error("not a hex digit in: " + std::string(hex));
    };
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes.push_back(static_cast<char>(digit(hex[i]) << 4 | digit(hex[i + 1])));
    return bytes;
}

Salt salt_of_hex(std::string_view hex) {
    const std::string bytes = from_hex(hex);
    if (bytes.size() != SALT_BYTES) throw std::runtime_error("not a salt of 16 bytes: " + std::string(hex));
    Salt salt{};
    std::copy(bytes.begin(), bytes.end(), salt.begin());
    return salt;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    for (const std::uint8_t b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 0xF]);
    }
    return hex;
}

// A derivation that must succeed; its bytes.
Bytes stretched(std::string_view key_text, const Salt& salt, const KeyCost& cost, std::size_t out_bytes) {
    const Result<SecureBytes> out = stretch_key(key_text, salt, cost, out_bytes);
    if (!out) throw std::runtime_error("stretch_key failed: " + testing_support::describe(out.error()));
    return Bytes(out->data(), out->data() + out->size());
}

// A table's case is named, and shown in a failure, by its own name.
template <class Case>
std::string case_name(const testing::TestParamInfo<Case>& param) {
    return param.param.name;
}
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A cost that takes a millisecond or so: 2 passes over 64 KiB.
constexpr KeyCost CHEAP_COST{2, std::size_t{64} << 10};

struct KnownAnswer {
    const char* name;
    std::string key_text;
    const char* salt_hex;
    std::uint32_t passes;
    std::size_t memory_bytes;
    const char* tag_hex;  // as many bytes as the derivation gives
};

// Argon2id v1.3 in one lane with 16-byte salts, from libsodium's
// test/default/pwhash_argon2id.c and .exp (1.0.18): the entries of tv() and
// tv2() whose memory is at most a few MiB (each salt is the first 16 bytes
// of the one given there, which is all the test reads of it), and two of
// tv3()'s encoded strings that verify, with the salt and the tag decoded
// from their base64. The memory limits are libsodium's bytes, which it
// takes in whole KiB.
std::vector<KnownAnswer> known_answers() {
    return {
        {"libsodium_tv_4",
         from_hex("4a857e2ee8aa9b6056f2424e84d24a72473378906ee04a46cb05311502d5250b82ad86b83c8f20a23dbb74f6da60b0b6ecff"
                  "d67134d45946ac8ebfb3064294bc097d43ced68642bfb8bbbdd0f50b30118f5e"),
         "39d82eef32010b8b79cc5ba88ed539fb", 3, 1432947,
         "08d8cd330c57e1b4643241d05bb468ba4ee4e932cd0858816be9ef15360b27bbd06a87130ee92222be267a29b81f5ae8fe8613324cfc"
         "4832dc49387fd0602f1c57b4d0f3855db94fb7e12eb05f9a484aed4a4307abf586cd3d55c809bc081541e00b682772fb2066504ff935"
         "b8ebc551a2083882f874bc0fae68e56848ae34c91097c3bf0cca8e75c0797eef3efde3f75e005815018db3cf7c109a812264c4de69dc"
         "b22322dbbcfa447f5b00ecd1b04a7be1569c8e556adb7bba48adf81d"},
        {"libsodium_tv_6", from_hex("b540beb016a5366524d4605156493f9874514a5aa58818cd0c6dfffaa9e90205f17b"),
         "44071f6d181561670bda728d43fb79b4", 1, 1631659,
         "7fb72409b0987f8190c3729710e98c3f80c5a8727d425fdcde7f3644d467fe973f5b5fee683bd3fce812cb9ae5e9921a2d06c2f1905e"
         "4e839692f2b934b682f11a2fe2b90482ea5dd234863516dba6f52dc0702d324ec77d860c2e181f84472bd7104fedce071ffa93c53094"
         "94ad51623d214447a7b2b1462dc7d5d55a1f6fd5b54ce024118d86f0c6489d16545aaa87b6689dad9f2fb47fda9894f8e12b87d978b4"
         "83ccd4cc5fd9595cdc7a818452f915ce2f7df95ec12b1c72e3788d473441d884f9748eb14703c21b45d82fd667b85f5b2d98c13303b3"
         "fe76285531a826b6fc0fe8e3dddecf"},
        {"libsodium_tv_7",
         from_hex("a14975c26c088755a8b715ff2528d647cd343987fcf4aa25e7194a8417fb2b4b3f7268da9f3182b4cfb22d138b2749d673a4"
                  "7ecc7525dd15a0a3c66046971784bb63d7eae24cc84f2631712075a10e10a96b0e0ee67c43e01c423cb9c44e5371017e9c49"
                  "6956b632158da3fe12addecb88912e6759bc37f9af2f45af72c5cae3b179ffb676a697de6ebe45cd4c16d4a9d642d29ddc01"
                  "86a0a48cb6cd62bfc3dd229d313b301560971e740e2cf1f99a9a090a5b283f35475057e96d7064e2e0fc81984591068d55a3"
                  "b4169f22cccb0745a2689407ea1901a0a766eb99"),
         "3d968b2752b8838431165059319f3ff8", 3, 1784128,
         "4e702bc5f891df884c6ddaa243aa846ce3c087fe930fef0f36b3c2be34164ccc295db509254743f18f947159c813bcd5dd8d94a3aec9"
         "3bbe57605d1fad1aef1112687c3d4ef1cb329d21f1632f626818d766915d886e8d819e4b0b9c9307f4b6afc081e13b0cf31db382ff1b"
         "f05a16aac7af696336d75e99f82163e0f371e1d25c4add808e215697ad3f779a51a462f8bf52610af21fc69dba6b072606f2dabca7d4"
         "ae1d91d919"},
        {"libsodium_tv2_0",
         from_hex("a347ae92bce9f80f6f595a4480fc9c2fe7e7d7148d371e9487d75f5c23008ffae065577a928febd9b1973a5a95073acdbeb6"
                  "a030cfc0d79caa2dc5cd011cef02c08da232d76d52dfbca38ca8dcbd665b17d1665f7cf5fe59772ec909733b24de97d6f58d"
                  "220b20c60d7c07ec1fd93c52c31020300c6c1facd77937a597c7a6"),
         "5541fbc995d5c197ba290346d2c559de", 4, 397645,
         "20e7ba6faa2c0a4b07f3ff38e15e252a069c2c62bac3f2785d311764d73e67fd713be342ee938e6df4de6af1a89a44b8589838864457"
         "bcfe3cf0f2d329b800ab9f5810b6325588eb4e0c56f99192b2cc76dc8194dc1097fe5ed12ac4214481c03c3597131ba164a56e7187e2"
         "da565a8cd529668e9a37faa58a1701c49a14edf7a50dec4143b456cba6d14c957bb655e99ce96bc506961216ef887a"},
        {"libsodium_tv2_1",
         from_hex("a347ae92bce9f80f6f595a4480fc9c2fe7e7d7148d371e9487d75f5c23008ffae065577a928febd9b1973a5a95073acdbeb6"
                  "a030cfc0d79caa2dc5cd011cef02c08da232d76d52dfbca38ca8dcbd665b17d1665f7cf5fe59772ec909733b24de97d6f58d"
                  "220b20c60d7c07ec1fd93c52c31020300c6c1facd77937a597c7a6"),
         "5541fbc995d5c197ba290346d2c559de", 3, 397645,
         "8fb6ed1862cdd2a399e10956c60dc9b2670338ea59c3414d0443216925ba24c6e89a17f3e56c12893dcbc9bc498e8308aea9627d9c9e"
         "47912d6342b631008719edfa2db364b97e60cf47a97ad9aa3b7f139d80ddda44f1ef2af881ce027a15644218cac6cc74751469ae56be"
         "0469fbc760825882b3e8abca55daaae5753575106cf867cd69932602c63ec880ad8811d9aa4870a9e0b39fef47c92e"},
        // $argon2id$v=19$m=4882,t=2,p=1$bA81arsiXysd3WbTRzmEOw$Nm8QBM+7RH1DXo9rvp5cwKEOOOfD2g6JuxlXihoNcpE
        {"libsodium_tv3_2_empty_key", "", "6c0f356abb225f2b1ddd66d34739843b", 2, std::size_t{4882} << 10,
         "366f1004cfbb447d435e8f6bbe9e5cc0a10e38e7c3da0e89bb19578a1a0d7291"},
        // $argon2id$v=19$m=4096,t=19,p=1$PkEgMTYtYnl0ZXMgc2FsdA$ltB/ue1kPtBMBGfsysMpPigE6hiNEKZ9vs8vLNVDQGA
        {"libsodium_tv3_4", "^T5H$JYt39n%K*j:W]!1s?vg!:jGi]Ax?..l7[p0v:1jHTpla9;]bUN;?bWyCbtqg ",
         "3e412031362d62797465732073616c74", 19, std::size_t{4096} << 10,
         "96d07fb9ed643ed04c0467eccac3293e2804ea188d10a67dbecf2f2cd5434060"},
    };
}

class KnownAnswers : public testing::TestWithParam<KnownAnswer> {};

TEST_P(KnownAnswers, StretchKeyGivesThePublishedTag) {
    const KnownAnswer& v = GetParam();
    const std::string expected = v.tag_hex;
    const Bytes out =
        stretched(v.key_text, salt_of_hex(v.salt_hex), KeyCost{v.passes, v.memory_bytes}, expected.size() / 2);
    EXPECT_EQ(to_hex(out), expected);
}

INSTANTIATE_TEST_SUITE_P(HardenedKey, KnownAnswers, testing::ValuesIn(known_answers()), case_name<KnownAnswer>);

// libsodium's answers come from libsodium. The reference implementation's
// (phc-winner-argon2, src/test.c, Argon2id at version 0x13) use an 8-byte
// salt, which stretch_key's 16-byte Salt cannot carry; the library checks
// them through its encoded form instead, so the library the programs link
// (the system's on Linux, the one built from its source on Windows) is
// shown to be the reference's Argon2id in one lane.
TEST(HardenedKey, TheLibraryAgreesWithTheReferenceImplementation) {
    ASSERT_GE(sodium_init(), 0);
    struct Case {
        const char* encoded;
        const char* key_text;
        int verdict;  // 0 for the key text the tag was made from
    };
    const Case cases[] = {
        // hashtest(version, 2, 8, 1, "password", "somesalt",
        // "9dfeb910e80bad0311fee20f9c0e2b12c17987b4cac90c2ef54d5b3021c68bfe", ...)
        {"$argon2id$v=19$m=256,t=2,p=1$c29tZXNhbHQ$nf65EOgLrQMR/uIPnA4rEsF5h7TKyQwu9U1bMCHGi/4", "password", 0},
        {"$argon2id$v=19$m=256,t=2,p=1$c29tZXNhbHQ$nf65EOgLrQMR/uIPnA4rEsF5h7TKyQwu9U1bMCHGi/4", "passwore", -1},
    };
    for (const Case& c : cases) {
        // The call reads a buffer of the encoded form's largest size.
        std::array<char, crypto_pwhash_argon2id_STRBYTES> encoded{};
        std::strncpy(encoded.data(), c.encoded, encoded.size() - 1);
        EXPECT_EQ(crypto_pwhash_argon2id_str_verify(encoded.data(), c.key_text, std::strlen(c.key_text)), c.verdict)
            << c.encoded << " with " << c.key_text;
    }
}

// Pairs of key texts that differ in one way a derivation could lose: each
// must be accepted, and the two must give different keys.
struct TextPair {
    const char* name;
    std::string first, second;
};

std::string long_text(char at_40) {
    std::string text(72, 'k');
    text[40] = at_40;
    return text;
}

class DistinctTexts : public testing::TestWithParam<TextPair> {};

TEST_P(DistinctTexts, GiveDistinctKeys) {
    const TextPair& p = GetParam();
    const Salt salt = salt_of_hex("000102030405060708090a0b0c0d0e0f");
    const Bytes first = stretched(p.first, salt, CHEAP_COST, 32);
    const Bytes second = stretched(p.second, salt, CHEAP_COST, 32);
    EXPECT_NE(to_hex(first), to_hex(second));
}

INSTANTIATE_TEST_SUITE_P(HardenedKey, DistinctTexts,
                         testing::Values(
                             // The empty text is a key like any other, not one byte of zero.
                             TextPair{"empty_and_one_zero_byte", "", std::string(1, '\0')},
                             TextPair{"empty_and_one_letter", "", "a"},
                             // Nothing is cut at a zero byte.
                             TextPair{"trailing_zero_byte", "key", std::string("key\0", 4)},
                             // Nor at 32 bytes, a key's size.
                             TextPair{"byte_40_of_72", long_text('k'), long_text('K')},
                             TextPair{"last_byte_of_300", std::string(300, 'k'), std::string(299, 'k') + 'K'}),
                         case_name<TextPair>);

// A cost outside libsodium's bounds (at least 8 KiB and one pass) and a key
// shorter than its 16 bytes: the library refuses with EINVAL, and the
// failure carries the system's words for it.
struct RefusedCost {
    const char* name;
    KeyCost cost;
    std::size_t out_bytes;
};

class RefusedCosts : public testing::TestWithParam<RefusedCost> {};

TEST_P(RefusedCosts, FailInTheSystemsWords) {
    const RefusedCost& r = GetParam();
    const Result<SecureBytes> out = stretch_key("key", Salt{}, r.cost, r.out_bytes);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error().code, ErrorCode::SYSTEM);
    EXPECT_FALSE(out.error().message.empty());
    EXPECT_EQ(out.error().message, std::strerror(EINVAL));
}

INSTANTIATE_TEST_SUITE_P(HardenedKey, RefusedCosts,
                         testing::Values(RefusedCost{"memory_of_4_KiB", KeyCost{3, std::size_t{4} << 10}, 32},
                                         RefusedCost{"no_pass", KeyCost{0, std::size_t{64} << 10}, 32},
                                         RefusedCost{"key_of_15_bytes", CHEAP_COST, 15}),
                         case_name<RefusedCost>);

// The program's own cost is within the library's bounds and its memory can
// be had, and it is the memory asked for that is used: the key differs from
// the one of the same passes over less.
TEST(HardenedKey, TheStandardCostDerivesItsOwnKey) {
    const Salt salt = salt_of_hex("f0e1d2c3b4a5968778695a4b3c2d1e0f");
    const Bytes standard = stretched("key text", salt, STANDARD_KEY_COST, 32);
    const Bytes smaller = stretched("key text", salt, KeyCost{STANDARD_KEY_COST.passes, std::size_t{1} << 20}, 32);
    EXPECT_EQ(standard.size(), 32U);
    EXPECT_NE(to_hex(standard), to_hex(smaller));
}

}  // namespace
