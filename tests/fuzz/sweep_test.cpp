// Every decoder family against damaged copies of its own small pictures: each
// carrier of the family, and each regression file under crashers/<family>/,
// cut at every length of its first bytes (where the headers are) and at an
// even spread of lengths after them, and a few thousand seeded mutations of
// them. Each copy is handed to the decoder and its probe in a heap block of
// exactly its size, so that AddressSanitizer sees a read one byte past the end.
//
// Beside not crashing, each copy must give an honest answer: a failure has a
// message that names the family ("BMP picture ..."), and the probe fails with
// that message or, where the header was whole and only the pixels fail,
// succeeds; a success is a raster whose buffer matches its size, within the
// decode ceiling, of the size the probe gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"
#include "vault/picture/decode/decoders.h"
#include "vault/picture/decode/limits.h"
#include "vault/picture/picture_load.h"

using namespace orrelin;

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using Bytes = std::vector<std::uint8_t>;

// A row of the table of formats, the parameter of the sweep.
using Family = PictureFormatInfo;

// Bytes in a heap block of exactly their size: no spare capacity past the end.
class Exact {
public:
    explicit Exact(std::span<const std::uint8_t> bytes) : size_(bytes.size()), data_(new std::uint8_t[bytes.size()]) {
        if (size_ > 0) std::memcpy(data_.get(), bytes.data(), size_);
    }
    FileBytes bytes() const { return {data_.get(), size_}; }

private:
    std::size_t size_;
    std::unique_ptr<std::uint8_t[]> data_;
};

// What a message of the family starts with, before " picture": the format's
// name, or a member's, which is one of its extensions in capitals (the PNM
// decoder says which of PBM, PGM, PPM and PAM it read).
bool names_family(const Family& family, const std::string& message) {
    if (message.starts_with(std::string(family.name) + " picture")) return true;
    return std::any_of(family.extensions.begin(), family.extensions.end(), [&](std::string_view extension) {
        std::string member(extension);
        for (char& c : member) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return !member.empty() && message.starts_with(member + " picture");
    });
}

std::string describe(const Result<PictureSize>& size) {
    if (!size) return "fails: " + size.error().message;
    return std::to_string(size->width) + " x " + std::to_string(size->height);
}

// The family's decoder and probe on `bytes`, from an exactly-sized block.
testing::AssertionResult honest(const Family& family, std::span<const std::uint8_t> bytes) {
    const Exact copy(bytes);
    const Result<RgbaRaster> decoded = family.decode(copy.bytes());
    const Result<PictureSize> probed = family.probe(copy.bytes());
    if (!decoded) {
        const std::string& message = decoded.error().message;
        if (!names_family(family, message))
            return testing::AssertionFailure() << "fails with a message that does not name the format: \"" << message
                                               << "\"";
        if (!probed && probed.error().message != message)
            return testing::AssertionFailure() << "decoder fails: " << message << "; probe " << describe(probed);
        return testing::AssertionSuccess();
    }
    const std::uint64_t bytes_of_raster = raster_bytes(decoded->width, decoded->height);
    if (decoded->pixels.size() != bytes_of_raster)
        return testing::AssertionFailure() << "a raster of " << decoded->width << " x " << decoded->height << " holds "
                                           << decoded->pixels.size() << " bytes";
    if (bytes_of_raster > DECODE_MEMORY_LIMIT) return testing::AssertionFailure() << "a raster past the ceiling";
    if (!probed || *probed != PictureSize{decoded->width, decoded->height})
        return testing::AssertionFailure() << "decodes to " << decoded->width << " x " << decoded->height << ", probe "
                                           << describe(probed);
    return testing::AssertionSuccess();
}

struct Sample {
    std::string name;
    Bytes bytes;
    bool carrier;  // a carrier decodes whole; a regression file need not
};

std::vector<Sample> samples_of(const Family& family) {
    std::vector<Sample> samples;
    for (const fs::path& path : ts::files_in(ts::fixtures_dir() / "carriers"))
        if (format_for_path(path) == family.format)
            samples.push_back({path.filename().string(), ts::read_bytes(path), true});
    const fs::path crashers = ts::source_dir() / "tests" / "fuzz" / "crashers" / std::string(family.key);
    if (fs::is_directory(crashers))
        for (const fs::path& path : ts::files_in(crashers))
            samples.push_back({"crashers/" + path.filename().string(), ts::read_bytes(path), false});
    return samples;
}

// Every length up to WHOLE_CUTS, then CUTS_AFTER lengths spread evenly over the rest.
constexpr std::size_t WHOLE_CUTS = 160, CUTS_AFTER = 160;
// Mutated copies per family, spread over its samples.
constexpr int MUTATIONS = 2000;

std::vector<std::size_t> cut_lengths(std::size_t size) {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n < std::min(size, WHOLE_CUTS); ++n) lengths.push_back(n);
    if (size > WHOLE_CUTS) {
        const std::size_t rest = size - WHOLE_CUTS;
        for (std::size_t i = 0; i < CUTS_AFTER && i < rest; ++i)
            lengths.push_back(WHOLE_CUTS + rest * i / std::min(CUTS_AFTER, rest));
    }
    return lengths;
}

class DecoderSweep : public testing::TestWithParam<Family> {
protected:
    const Family& family() const { return GetParam(); }
};

TEST_P(DecoderSweep, HasCarriersThatDecodeWhole) {
    int carriers = 0;
    for (const Sample& sample : samples_of(family())) {
        if (!sample.carrier) continue;
        ++carriers;
        const Exact copy(sample.bytes);
        const Result<RgbaRaster> decoded = family().decode(copy.bytes());
        EXPECT_TRUE(decoded.ok()) << sample.name << ": " << decoded.error().message;
    }
    EXPECT_GT(carriers, 0);
}

TEST_P(DecoderSweep, CutCopiesGiveHonestAnswers) {
    for (const Sample& sample : samples_of(family())) {
        SCOPED_TRACE(sample.name);
        const std::span<const std::uint8_t> whole(sample.bytes);
        for (const std::size_t length : cut_lengths(whole.size()))
            ASSERT_TRUE(honest(family(), whole.first(length))) << "cut to " << length << " of " << whole.size();
    }
}

TEST_P(DecoderSweep, MutatedCopiesGiveHonestAnswers) {
    const std::vector<Sample> samples = samples_of(family());
    ASSERT_FALSE(samples.empty());
    std::mt19937 random(20261217);
    auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    constexpr std::uint8_t EDGES[] = {0x00, 0x01, 0x02, 0x03, 0x06, 0x7F, 0x80, 0xFE, 0xFF};
    for (int round = 0; round < MUTATIONS; ++round) {
        const Sample& sample = samples[static_cast<std::size_t>(round) % samples.size()];
        if (sample.bytes.empty()) continue;
        Bytes copy = sample.bytes;
        // One to four bytes, most often among the first 128 (the headers), set
        // to a value at an edge, a flipped bit or any value.
        const std::size_t changes = 1 + below(4);
        for (std::size_t c = 0; c < changes; ++c) {
            const std::size_t at = below(2) == 0 ? below(std::min<std::size_t>(copy.size(), 128)) : below(copy.size());
            switch (below(3)) {
            case 0: copy[at] = EDGES[below(std::size(EDGES))]; break;
            case 1: copy[at] = static_cast<std::uint8_t>(copy[at] ^ (1u << below(8))); break;
            default: copy[at] = static_cast<std::uint8_t>(below(256)); break;
            }
        }
        // Every fourth copy is cut as well, where a damaged header meets a short file.
        if (round % 4 == 3) copy.resize(below(copy.size() + 1));
        ASSERT_TRUE(honest(family(), copy)) << sample.name << ", mutation " << round;
    }
}

std::string family_name(const testing::TestParamInfo<Family>& info) { return std::string(info.param.key); }

INSTANTIATE_TEST_SUITE_P(Families, DecoderSweep, testing::ValuesIn(picture_formats().begin(), picture_formats().end()),
                         family_name);

}  // namespace
