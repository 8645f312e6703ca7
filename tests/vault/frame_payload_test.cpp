// The frame around the sealed bytes and the VaultPayload record inside them.
#include <gtest/gtest.h>

#include <optional>

#include "support/test_support.h"
#include "vault/bits.h"
#include "vault/frame.h"
#include "vault/payload.h"

using namespace orrelin;

namespace {

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

}  // namespace

TEST(Frame, SizesOfAHundredByteFileWithAFiveByteName) {
    const auto content = testing_support::random_bytes(100);
    const SecureBytes plaintext = build_payload("a.txt", content);
    EXPECT_EQ(plaintext.size(), 106u);
    const std::vector<std::uint8_t> sealed(106 + 16, 0x5A);  // what sealing gives
    const auto frame = build_frame(sealed);
    ASSERT_EQ(frame.size(), 126u);
    EXPECT_EQ(bytes({frame[0], frame[1], frame[2], frame[3]}), bytes({0x7A, 0, 0, 0}));
    EXPECT_EQ(frame.size() * 8, 1008u);  // slots
    EXPECT_EQ(raster_capacity(336, 1), 126u);
    EXPECT_EQ(raster_capacity(335, 1), 125u);
}

TEST(Frame, ReadingTakesTheStoredLengthAndIgnoresTheRest) {
    struct Case {
        std::vector<std::uint8_t> carried;
        std::optional<ErrorCode> error;  // none: reads
        std::size_t sealed_size;
    };
    const std::vector<Case> cases = {
        {{}, ErrorCode::IMAGE_TOO_SMALL, 0},
        {bytes({1, 0, 0}), ErrorCode::IMAGE_TOO_SMALL, 0},
        {bytes({0, 0, 0, 0}), std::nullopt, 0},
        {bytes({1, 0, 0, 0}), ErrorCode::FRAME_PAST_END, 0},
        {bytes({2, 0, 0, 0, 9, 8, 7, 6}), std::nullopt, 2},
        {bytes({4, 0, 0, 0, 9, 8, 7, 6}), std::nullopt, 4},
        {bytes({5, 0, 0, 0, 9, 8, 7, 6}), ErrorCode::FRAME_PAST_END, 0},
        // 4 + 0xFFFFFFFF does not fit 32 bits: no wrap-around may let it pass.
        {bytes({0xFF, 0xFF, 0xFF, 0xFF, 1, 2}), ErrorCode::FRAME_PAST_END, 0},
        {bytes({0xFD, 0xFF, 0xFF, 0xFF, 1, 2}), ErrorCode::FRAME_PAST_END, 0},
    };
    for (const auto& c : cases) {
        const auto sealed = read_frame(c.carried);
        if (!c.error) {
            ASSERT_TRUE(sealed.ok()) << sealed.error().message;
            EXPECT_EQ(sealed->size(), c.sealed_size);
            if (c.sealed_size > 0) {
                EXPECT_EQ(sealed->data(), c.carried.data() + 4);
            }
        } else {
            ASSERT_FALSE(sealed.ok());
            EXPECT_EQ(sealed.error().code, *c.error);
        }
    }
}

TEST(Frame, TenPixelsHoldNoLengthElevenDo) {
    RgbaRaster ten(10, 1), eleven(11, 1), empty(0, 7);
    EXPECT_EQ(read_frame(extract_bits(ten)).error().code, ErrorCode::IMAGE_TOO_SMALL);
    EXPECT_EQ(read_frame(extract_bits(empty)).error().code, ErrorCode::IMAGE_TOO_SMALL);
    // All-zero low bits read as a length of 0 that fits.
    EXPECT_TRUE(read_frame(extract_bits(eleven)).ok());
}

TEST(Payload, BuildsAndReadsNameAndContent) {
    const auto content = testing_support::random_bytes(300);
    const std::string name = "r\xC3\xA9sum\xC3\xA9.pdf";  // name_length counts bytes, not characters
    const SecureBytes plaintext = build_payload(name, content);
    ASSERT_EQ(plaintext[0], name.size());
    const auto view = read_payload(plaintext);
    ASSERT_TRUE(view.ok());
    EXPECT_EQ(std::string(view->name.begin(), view->name.end()), name);
    EXPECT_EQ(std::vector<std::uint8_t>(view->content.begin(), view->content.end()), content);

    // An empty file with an empty name and the longest name.
    const SecureBytes bare = build_payload("", {});
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_TRUE(read_payload(bare)->content.empty());
    const std::string longest(255, 'n');
    EXPECT_EQ(read_payload(build_payload(longest, {}))->name.size(), 255u);
}

TEST(Payload, RefusesPlaintextsTheHideNeverMakes) {
    for (const auto& plaintext : {bytes({}), bytes({1}), bytes({5, 'a', 'b'}), bytes({255})}) {
        const auto view = read_payload(plaintext);
        ASSERT_FALSE(view.ok()) << plaintext.size();
        EXPECT_EQ(view.error().code, ErrorCode::PAYLOAD_INVALID);
    }
    const auto exact = read_payload(bytes({2, 'a', 'b'}));
    ASSERT_TRUE(exact.ok());
    EXPECT_TRUE(exact->content.empty());
}
