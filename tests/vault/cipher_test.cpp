// AES-256-GCM against the NIST CAVP and Wycheproof vectors, and the vault's
// key and seal built on it.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <openssl/evp.h>
#endif

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/aes_gcm.h"
#include "support/test_support.h"
#include "vault/cipher.h"

using namespace orrelin;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes from_hex(std::string_view hex) {
    if (hex.size() % 2 != 0) throw std::runtime_error("odd number of hex digits: " + std::string(hex));
    const auto digit = [&](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
        throw std::runtime_error("not a hex digit in: " + std::string(hex));
    };
    Bytes bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(digit(hex[i]) << 4 | digit(hex[i + 1])));
    }
    return bytes;
}

Bytes concat(const Bytes& a, const Bytes& b) {
    Bytes joined = a;
    joined.insert(joined.end(), b.begin(), b.end());
    return joined;
}

Bytes to_bytes(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// One test vector: everything the two platform calls take and give.
struct GcmVector {
    std::string name;
    Bytes key, iv, aad, plaintext, ciphertext, tag;
    bool must_fail = false;
};

// Seals through the platform call; nothing when it fails.
std::optional<Bytes> platform_seal(const GcmVector& v) {
    if (v.key.size() != platform::AES256_KEY_BYTES || v.iv.size() != platform::GCM_NONCE_BYTES) return std::nullopt;
    Bytes sealed(v.plaintext.size() + platform::GCM_TAG_BYTES);
    if (!platform::aes256_gcm_seal(platform::Aes256Key(v.key.data(), platform::AES256_KEY_BYTES),
                                   platform::GcmNonce(v.iv.data(), platform::GCM_NONCE_BYTES), v.aad, v.plaintext,
                                   sealed)) {
        return std::nullopt;
    }
    return sealed;
}

// Opens through the platform call into a buffer filled with 0xA5 first, so a
// failed open can be seen to have wiped it.
bool platform_open(const GcmVector& v, Bytes& plaintext) {
    const Bytes sealed = concat(v.ciphertext, v.tag);
    plaintext.assign(v.ciphertext.size(), 0xA5);
    return v.key.size() == platform::AES256_KEY_BYTES && v.iv.size() == platform::GCM_NONCE_BYTES &&
           platform::aes256_gcm_open(platform::Aes256Key(v.key.data(), platform::AES256_KEY_BYTES),
                                     platform::GcmNonce(v.iv.data(), platform::GCM_NONCE_BYTES), v.aad, sealed,
                                     plaintext);
}

bool all_zero(const Bytes& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
}

// ---------------------------------------------------------------------------
// NIST CAVP response files: "[Name = value]" lines set the group, "Count = n"
// starts a case, "Field = hex" lines fill it, a bare "FAIL" line marks a case
// whose tag must not verify. Lines end in CR LF.
// Only the groups with a 96-bit IV and a 128-bit tag are kept.
std::vector<GcmVector> read_cavp(const std::string& path) {
    std::istringstream lines(read_text(path));
    std::vector<GcmVector> kept;
    GcmVector current;
    bool in_case = false;
    int key_bits = 0, iv_bits = 0, tag_bits = 0, plaintext_bits = 0, aad_bits = 0;
    const auto finish = [&] {
        if (in_case && key_bits == 256 && iv_bits == 96 && tag_bits == 128) kept.push_back(current);
        in_case = false;
    };
    std::string line;
    while (std::getline(lines, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line == "FAIL") {
            if (!in_case) throw std::runtime_error("FAIL outside a case in " + path);
            current.must_fail = true;
            continue;
        }
        if (line.front() == '[' && line.back() != ']') throw std::runtime_error("unclosed group line: " + line);
        const std::string_view inner =
            line.front() == '[' ? std::string_view(line).substr(1, line.size() - 2) : std::string_view(line);
        const std::size_t equals = inner.find('=');
        if (equals == std::string_view::npos) throw std::runtime_error("unexpected line in " + path + ": " + line);
        const std::string name = trimmed(inner.substr(0, equals));
        const std::string value = trimmed(inner.substr(equals + 1));
        if (line.front() == '[') {
            finish();
            const int number = std::stoi(value);
            if (name == "Keylen") key_bits = number;
            if (name == "IVlen") iv_bits = number;
            if (name == "Taglen") tag_bits = number;
            if (name == "PTlen") plaintext_bits = number;
            if (name == "AADlen") aad_bits = number;
            continue;
        }
        if (name == "Count") {
            finish();
            current = GcmVector{};
            current.name = "PTlen " + std::to_string(plaintext_bits) + " AADlen " + std::to_string(aad_bits) + " Count " + value;
            in_case = true;
        } else if (!in_case) {
            throw std::runtime_error("field outside a case: " + line);
        } else if (name == "Key") {
            current.key = from_hex(value);
        } else if (name == "IV") {
            current.iv = from_hex(value);
        } else if (name == "AAD") {
            current.aad = from_hex(value);
        } else if (name == "PT") {
            current.plaintext = from_hex(value);
        } else if (name == "CT") {
            current.ciphertext = from_hex(value);
        } else if (name == "Tag") {
            current.tag = from_hex(value);
        } else {
            throw std::runtime_error("unknown field: " + line);
        }
    }
    finish();
    return kept;
}

TEST(NistGcmVectors, EncryptCasesSealAndOpen) {
    const std::vector<GcmVector> cases = read_cavp(ORRELIN_NIST_GCM_DIR "/gcmEncryptExtIV256.rsp");
    ASSERT_EQ(cases.size(), 375u);
    for (const GcmVector& v : cases) {
        SCOPED_TRACE(v.name);
        ASSERT_EQ(v.tag.size(), platform::GCM_TAG_BYTES);
        EXPECT_EQ(platform_seal(v), concat(v.ciphertext, v.tag));
        Bytes opened;
        EXPECT_TRUE(platform_open(v, opened));
        EXPECT_EQ(opened, v.plaintext);
    }
}

TEST(NistGcmVectors, DecryptCasesOpenOrFail) {
    const std::vector<GcmVector> cases = read_cavp(ORRELIN_NIST_GCM_DIR "/gcmDecrypt256.rsp");
    ASSERT_EQ(cases.size(), 375u);
    ASSERT_EQ(std::count_if(cases.begin(), cases.end(), [](const GcmVector& v) { return v.must_fail; }), 191);
    for (const GcmVector& v : cases) {
        SCOPED_TRACE(v.name);
        Bytes opened;
        const bool ok = platform_open(v, opened);
        if (v.must_fail) {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(all_zero(opened)) << "a failed open left bytes behind";
        } else {
            EXPECT_TRUE(ok);
            EXPECT_EQ(opened, v.plaintext);
        }
    }
}

// ---------------------------------------------------------------------------
// A small JSON reader, enough for the Wycheproof file: objects, arrays,
// strings (simple escapes, \u below 0x80), numbers kept as their text,
// true, false, null.
struct Json {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    std::string text;  // a string's value, a number's digits, "true" or "false"
    std::vector<Json> items;  // array elements, or object values
    std::vector<std::string> keys;  // object keys, parallel to items

    const Json& operator[](std::string_view key) const {
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] == key) return items[i];
        }
        throw std::runtime_error("no member \"" + std::string(key) + "\"");
    }
    int number() const {
        if (kind != Kind::number) throw std::runtime_error("not a number");
        return std::stoi(text);
    }
};

class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    Json read_document() {
        Json value = read_value();
        skip_blanks();
        if (at_ != text_.size()) fail("text after the document");
        return value;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("JSON: " + what + " at offset " + std::to_string(at_));
    }
    void skip_blanks() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' || text_[at_] == '\t')) {
            ++at_;
        }
    }
    char next() {
        if (at_ >= text_.size()) fail("unexpected end");
        return text_[at_++];
    }
    void expect(char c) {
        if (next() != c) fail(std::string("expected '") + c + "'");
    }
    void expect_word(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) fail("expected " + std::string(word));
        at_ += word.size();
    }

    Json read_value() {
        skip_blanks();
        if (at_ >= text_.size()) fail("unexpected end");
        Json value;
        const char c = text_[at_];
        if (c == '{') {
            value.kind = Json::Kind::object;
            ++at_;
            read_list('}', [&] {
                skip_blanks();
                value.keys.push_back(read_string());
                skip_blanks();
                expect(':');
                value.items.push_back(read_value());
            });
        } else if (c == '[') {
            value.kind = Json::Kind::array;
            ++at_;
            read_list(']', [&] { value.items.push_back(read_value()); });
        } else if (c == '"') {
            value.kind = Json::Kind::string;
            value.text = read_string();
        } else if (c == 't' || c == 'f') {
            value.kind = Json::Kind::boolean;
            value.text = c == 't' ? "true" : "false";
            expect_word(value.text);
        } else if (c == 'n') {
            expect_word("null");
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            value.kind = Json::Kind::number;
            const std::size_t start = at_;
            while (at_ < text_.size() && std::string_view("+-.eE0123456789").find(text_[at_]) != std::string_view::npos) {
                ++at_;
            }
            value.text = std::string(text_.substr(start, at_ - start));
        } else {
            fail("unexpected character");
        }
        return value;
    }

    // Elements separated by commas up to `close`; the opening bracket is read.
    template <typename ReadElement>
    void read_list(char close, ReadElement read_element) {
        skip_blanks();
        if (at_ < text_.size() && text_[at_] == close) {
            ++at_;
            return;
        }
        for (;;) {
            read_element();
            skip_blanks();
            const char c = next();
            if (c == close) return;
            if (c != ',') fail("expected ',' or closing bracket");
        }
    }

    std::string read_string() {
        expect('"');
        std::string value;
        for (;;) {
            const char c = next();
            if (c == '"') return value;
            if (c != '\\') {
                value.push_back(c);
                continue;
            }
            const char escaped = next();
            switch (escaped) {
                case '"': case '\\': case '/': value.push_back(escaped); break;
                case 'b': value.push_back('\b'); break;
                case 'f': value.push_back('\f'); break;
                case 'n': value.push_back('\n'); break;
                case 'r': value.push_back('\r'); break;
                case 't': value.push_back('\t'); break;
                case 'u': {
                    if (at_ + 4 > text_.size()) fail("short \\u escape");
                    const unsigned long code = std::stoul(std::string(text_.substr(at_, 4)), nullptr, 16);
                    at_ += 4;
                    if (code >= 0x80) fail("\\u escape beyond ASCII");
                    value.push_back(static_cast<char>(code));
                    break;
                }
                default: fail("unknown escape");
            }
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

TEST(JsonReader, ReadsWhatTheVectorFileUses) {
    const Json doc = JsonReader(R"( {"a": [1, -20, {"s": "x\"y\\z\u0041"}], "t": true, "e": [], "n": null} )").read_document();
    ASSERT_EQ(doc["a"].items.size(), 3u);
    EXPECT_EQ(doc["a"].items[1].number(), -20);
    EXPECT_EQ(doc["a"].items[2]["s"].text, "x\"y\\zA");
    EXPECT_EQ(doc["t"].kind, Json::Kind::boolean);
    EXPECT_TRUE(doc["e"].items.empty());
    EXPECT_EQ(doc["n"].kind, Json::Kind::null);
    EXPECT_THROW(doc["missing"], std::runtime_error);
    for (const char* broken : {"[1, 2", "{\"a\" 1}", "[1] 2", "\"open", "[tru]"}) {
        EXPECT_THROW(JsonReader(broken).read_document(), std::runtime_error) << broken;
    }
}

TEST(WycheproofVectors, Aes256GcmWith96BitNonce) {
    const Json doc = JsonReader(read_text(ORRELIN_TEST_DATA "/wycheproof/aes_gcm_test.json")).read_document();
    int valid = 0, invalid = 0;
    for (const Json& group : doc["testGroups"].items) {
        if (group["keySize"].number() != 256 || group["ivSize"].number() != 96 || group["tagSize"].number() != 128) continue;
        for (const Json& test : group["tests"].items) {
            SCOPED_TRACE("tcId " + test["tcId"].text + ": " + test["comment"].text);
            GcmVector v;
            v.key = from_hex(test["key"].text);
            v.iv = from_hex(test["iv"].text);
            v.aad = from_hex(test["aad"].text);
            v.plaintext = from_hex(test["msg"].text);
            v.ciphertext = from_hex(test["ct"].text);
            v.tag = from_hex(test["tag"].text);
            const std::string& result = test["result"].text;
            Bytes opened;
            const bool ok = platform_open(v, opened);
            if (result == "valid") {
                ++valid;
                EXPECT_EQ(platform_seal(v), concat(v.ciphertext, v.tag));
                EXPECT_TRUE(ok);
                EXPECT_EQ(opened, v.plaintext);
            } else if (result == "invalid") {
                ++invalid;
                EXPECT_FALSE(ok);
                EXPECT_TRUE(all_zero(opened)) << "a failed open left bytes behind";
            } else {
                ADD_FAILURE() << "unexpected result \"" << result << "\"";
            }
        }
    }
    EXPECT_EQ(valid + invalid, 66);
    EXPECT_EQ(valid, 39);
}

#ifndef _WIN32  // OpenSSL takes long inputs in pieces; CNG takes each message in one call
// ---------------------------------------------------------------------------
// Inputs longer than one piece of the platform's update loop must give what a
// single call over the whole input gives.
Bytes one_call_seal(const GcmVector& v) {
    const std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(),
                                                                                   &EVP_CIPHER_CTX_free);
    Bytes sealed(v.plaintext.size() + platform::GCM_TAG_BYTES);
    int written = 0;
    const bool ok =
        context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, v.key.data(), v.iv.data()) == 1 &&
        EVP_EncryptUpdate(context.get(), nullptr, &written, v.aad.data(), static_cast<int>(v.aad.size())) == 1 &&
        EVP_EncryptUpdate(context.get(), sealed.data(), &written, v.plaintext.data(),
                          static_cast<int>(v.plaintext.size())) == 1 &&
        EVP_EncryptFinal_ex(context.get(), sealed.data() + written, &written) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + v.plaintext.size()) == 1;
    if (!ok) throw std::runtime_error("reference encryption failed");
    return sealed;
}

TEST(PlatformGcm, LongInputsMatchOneCall) {
    GcmVector v;
    v.key = testing_support::random_bytes(32, 3);
    v.iv = testing_support::random_bytes(12, 4);
    v.aad = testing_support::random_bytes((1u << 20) + 5, 5);
    v.plaintext = testing_support::random_bytes((5u << 19) + 37, 6);  // two and a half MiB and a bit
    const std::optional<Bytes> sealed = platform_seal(v);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_TRUE(*sealed == one_call_seal(v));
    v.ciphertext.assign(sealed->begin(), sealed->end() - 16);
    v.tag.assign(sealed->end() - 16, sealed->end());
    Bytes opened;
    EXPECT_TRUE(platform_open(v, opened));
    EXPECT_TRUE(opened == v.plaintext);
}
#endif

TEST(PlatformGcm, RefusesBuffersOfTheWrongSize) {
    const Bytes key(32, 1), nonce(12, 2), plaintext(10, 3);
    const platform::Aes256Key k(key.data(), 32);
    const platform::GcmNonce n(nonce.data(), 12);
    Bytes sealed(plaintext.size() + 16);
    ASSERT_TRUE(platform::aes256_gcm_seal(k, n, {}, plaintext, sealed));
    Bytes too_short(sealed.size() - 1), too_long(sealed.size() + 1);
    EXPECT_FALSE(platform::aes256_gcm_seal(k, n, {}, plaintext, too_short));
    EXPECT_FALSE(platform::aes256_gcm_seal(k, n, {}, plaintext, too_long));
    Bytes out(plaintext.size() + 1, 0xA5);
    EXPECT_FALSE(platform::aes256_gcm_open(k, n, {}, sealed, out));
    EXPECT_TRUE(all_zero(out));
    Bytes none;
    EXPECT_FALSE(platform::aes256_gcm_open(k, n, {}, std::span(sealed).first(15), none));
}

// ---------------------------------------------------------------------------
// The key is the text's first 32 bytes, as typed, padded with zeros.
struct KeyCase {
    const char* what;
    std::string_view text;
    const char* key_hex;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.what; }

class DeriveKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DeriveKey, CopiesTheFirst32BytesIntoZeros) {
    const KeyCase& c = GetParam();
    const SecureBytes key = derive_key(c.text);
    EXPECT_EQ(to_bytes(key), from_hex(c.key_hex));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, DeriveKey,
    ::testing::Values(
        KeyCase{"three_ascii", "Key", "4b65790000000000000000000000000000000000000000000000000000000000"},
        KeyCase{"case_kept", "key", "6b65790000000000000000000000000000000000000000000000000000000000"},
        KeyCase{"trailing_blank_counts", "Key ", "4b65792000000000000000000000000000000000000000000000000000000000"},
        KeyCase{"empty", "", "0000000000000000000000000000000000000000000000000000000000000000"},
        KeyCase{"forty_ascii", "0123456789abcdefghijklmnopqrstuvwxyzABCD",
                "303132333435363738396162636465666768696a6b6c6d6e6f70717273747576"},
        KeyCase{"first_32_of_forty", "0123456789abcdefghijklmnopqrstuv",
                "303132333435363738396162636465666768696a6b6c6d6e6f70717273747576"},
        KeyCase{"two_byte_character_cut", "0123456789abcdefghijklmnopqrstu\xc3\xa9",
                "303132333435363738396162636465666768696a6b6c6d6e6f707172737475c3"},
        KeyCase{"zero_byte_inside", std::string_view("a\0b", 3),
                "6100620000000000000000000000000000000000000000000000000000000000"}),
    [](const ::testing::TestParamInfo<KeyCase>& param) { return std::string(param.param.what); });

// ---------------------------------------------------------------------------
class SealPayload : public ::testing::Test {
protected:
    const SecureBytes key = derive_key("correct horse");
    const Bytes plaintext = testing_support::random_bytes(106, 11);
};

TEST_F(SealPayload, AddsTheTagAndOpensBack) {
    const std::optional<Bytes> sealed = seal_payload(key, plaintext);
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(sealed->size(), 122u);
    const std::optional<SecureBytes> opened = open_payload(key, *sealed);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(to_bytes(*opened), plaintext);

    const std::optional<Bytes> empty = seal_payload(key, {});
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->size(), 16u);
    const std::optional<SecureBytes> opened_empty = open_payload(key, *empty);
    ASSERT_TRUE(opened_empty.has_value());
    EXPECT_TRUE(opened_empty->empty());
}

TEST_F(SealPayload, SameInputSealsToSameBytes) {
    EXPECT_EQ(seal_payload(key, plaintext), seal_payload(key, plaintext));
    EXPECT_NE(seal_payload(key, plaintext), seal_payload(derive_key("correct horse "), plaintext));
}

// Computed independently: AES-256-GCM under the nonce "OrrelinVault" with no
// associated data. A vault sealed today must open with every later build.
TEST_F(SealPayload, KnownAnswers) {
    const Bytes name_and_content = {0x05, 'a', '.', 't', 'x', 't', 'h', 'i', '\n'};
    EXPECT_EQ(seal_payload(key, name_and_content), from_hex("ac039c73b450110f2e871843ffca94e30d7cc382fdaa425205"));
    EXPECT_EQ(seal_payload(derive_key(""), {}), from_hex("dd93c072a9ab34da26e0a6c6b4d1ceb9"));
}

TEST_F(SealPayload, OpeningFailsBelowATag) {
    const Bytes sealed = *seal_payload(key, {});
    for (std::size_t size = 0; size < 16; ++size) {
        EXPECT_FALSE(open_payload(key, std::span(sealed).first(size)).has_value()) << size << " bytes";
    }
}

TEST_F(SealPayload, OpeningFailsForEverySingleBitFlip) {
    const Bytes small = {0x01, 'x', 'o', 'k', '!'};
    const Bytes sealed = *seal_payload(key, small);
    ASSERT_EQ(sealed.size(), 21u);
    for (std::size_t bit = 0; bit < sealed.size() * 8; ++bit) {
        Bytes damaged = sealed;
        damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(open_payload(key, damaged).has_value()) << "bit " << bit;
    }
    EXPECT_TRUE(open_payload(key, sealed).has_value());
}

TEST_F(SealPayload, OpeningFailsUnderAnotherKey) {
    const Bytes sealed = *seal_payload(key, plaintext);
    for (std::string_view other : {"correct horsf", "correct horse ", "Correct horse", ""}) {
        EXPECT_FALSE(open_payload(derive_key(other), sealed).has_value()) << '"' << other << '"';
    }
}

TEST_F(SealPayload, EmptyKeyTextWorksLikeAnyOther) {
    const SecureBytes empty_key = derive_key("");
    const std::optional<Bytes> sealed = seal_payload(empty_key, plaintext);
    ASSERT_TRUE(sealed.has_value());
    const std::optional<SecureBytes> opened = open_payload(empty_key, *sealed);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(to_bytes(*opened), plaintext);
    EXPECT_FALSE(open_payload(key, *sealed).has_value());
}

TEST_F(SealPayload, KeysOfTheWrongSizeAreRefused) {
    const Bytes sealed = *seal_payload(key, plaintext);
    for (std::size_t size : {0u, 16u, 31u, 33u}) {
        const SecureBytes odd(size);
        EXPECT_FALSE(seal_payload(odd, plaintext).has_value()) << size;
        EXPECT_FALSE(open_payload(odd, sealed).has_value()) << size;
    }
}

TEST(VaultNonce, IsTwelvePrintableAsciiCharacters) {
    ASSERT_EQ(VAULT_NONCE.size(), 12u);
    for (std::uint8_t c : VAULT_NONCE) EXPECT_TRUE(c >= 0x20 && c <= 0x7e) << int{c};
}

}  // namespace
