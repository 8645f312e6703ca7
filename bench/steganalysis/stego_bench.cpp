// How often each detector of detectors.h flags clean photos, standard vaults
// and hardened vaults. Every photo is decoded, and for each share of the
// kind's capacity (1, 5, 10, 25 and 50 %) a standard and a hardened vault of
// it is made in memory (random content under a short name); every detector
// scores the clean photo and each vault. A detector's threshold is set on
// the clean photos so that it flags at most 5 % of them, and the table gives
// the share of each kind it flags at that threshold.
//
// With a dozen photos a 5 % threshold can only be the highest clean score,
// so the same is done on many more samples too: each photo cut into tiles of
// SIDE x SIDE pixels, each tile a picture of its own (its own clean sample
// and its own vaults).
//
//   stego_bench [--tile SIDE] [--scores FILE] PHOTO...
//
// Prints Markdown to standard output, its progress to standard error; with
// --scores, every score as CSV besides. Exits with 1 when a vault it made
// does not open again (then the table would not be about vaults).
#include <algorithm>
#include <cerrno>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "steganalysis/detectors.h"
#include "vault/bits.h"
#include "vault/cipher.h"
#include "vault/frame.h"
#include "vault/hardened_vault.h"
#include "vault/hide.h"
#include "vault/payload.h"
#include "vault/picture/picture_file.h"

using namespace orrelin;
using namespace orrelin::steganalysis;

namespace {

constexpr std::string_view KEY_TEXT = "bench key";
constexpr std::string_view SECRET_NAME = "note.txt";
// The cost does not change where or how the hardened vault's bits are
// written, only how long the key takes: a cheap one keeps the run short.
constexpr KeyCost BENCH_KEY_COST{1, std::size_t{64} << 10};
constexpr std::array<double, 5> SHARES{0.01, 0.05, 0.10, 0.25, 0.50};
// The share of clean samples a threshold may flag, and the goal: hardened
// vaults at up to GOAL_SHARE of capacity flagged at most GOAL_POINTS points
// more often than clean photos.
constexpr double CLEAN_FLAGGED = 0.05;
constexpr double GOAL_SHARE = 0.10;
constexpr double GOAL_POINTS = 5.0;

struct Detector {
    const char* name;
    const char* column;  // in the CSV of scores
    double (*score)(const RgbaRaster&);
};

const std::array<Detector, 5> DETECTORS{{
    {"chi-square, first 1 % of slots", "chi_square_first",
     [](const RgbaRaster& raster) { return chi_square_first_slots(raster); }},
    {"chi-square, whole picture", "chi_square_whole", chi_square_whole},
    {"RS analysis", "rs", rs_estimate},
    {"sample pair analysis", "spa", spa_estimate},
    {"length that fits", "length_fits", length_fits},
}};

enum class Kind { CLEAN, STANDARD, HARDENED };

// Variant 0 is the clean sample, 1 to 5 the standard vaults, 6 to 10 the
// hardened ones, at SHARES in order.
constexpr std::size_t VARIANTS = 1 + 2 * SHARES.size();
Kind kind_of(std::size_t variant) {
    if (variant == 0) return Kind::CLEAN;
    return variant <= SHARES.size() ? Kind::STANDARD : Kind::HARDENED;
}
double share_of(std::size_t variant) { return SHARES[(variant - 1) % SHARES.size()]; }
std::string variant_name(std::size_t variant) {
    if (kind_of(variant) == Kind::CLEAN) return "clean";
    return std::string(kind_of(variant) == Kind::STANDARD ? "standard " : "hardened ") +
           std::to_string(static_cast<int>(std::lround(share_of(variant) * 100))) + " %";
}

using Scores = std::array<std::array<double, DETECTORS.size()>, VARIANTS>;

struct SampleSet {
    std::string title;
    std::vector<Scores> samples;
};

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "stego_bench: %s\n", message.c_str());
    std::exit(1);
}

RgbaRaster copy_of(const RgbaRaster& raster) {
    RgbaRaster copy(raster.width, raster.height);
    std::memcpy(copy.pixels.data(), raster.pixels.data(), raster.pixels.size());
    return copy;
}

RgbaRaster tile_of(const RgbaRaster& raster, std::uint32_t left, std::uint32_t top, std::uint32_t side) {
    RgbaRaster tile(side, side);
    for (std::uint32_t y = 0; y < side; ++y)
        std::memcpy(tile.row(y), raster.row(top + y) + std::size_t{left} * 4, tile.row_bytes());
    return tile;
}

// A payload whose vault takes `vault_bytes` of a picture (or the least a
// vault takes, when that is less): random content under SECRET_NAME.
SecureBytes payload_for(std::uint64_t vault_bytes, std::uint64_t overhead, std::mt19937_64& random) {
    std::vector<std::uint8_t> content(static_cast<std::size_t>(vault_bytes > overhead ? vault_bytes - overhead : 0));
    for (auto& byte : content) byte = static_cast<std::uint8_t>(random());
    return build_payload(SECRET_NAME, content);
}

// Writes a vault of `kind` at `share` of its capacity into `raster`; with
// `check`, reads it back and stops the run when it does not open.
void make_vault(RgbaRaster& raster, Kind kind, double share, bool check, std::mt19937_64& random) {
    if (kind == Kind::STANDARD) {
        const std::uint64_t holds = raster_capacity(raster.width, raster.height);
        const auto payload = payload_for(static_cast<std::uint64_t>(share * static_cast<double>(holds)),
                                         frame_bytes_for(VaultKind::STANDARD, SECRET_NAME.size(), 0), random);
        const SecureBytes key = derive_key(KEY_TEXT);
        const auto sealed = seal_payload(key, payload.span());
        if (!sealed) die("sealing a standard vault failed");
        const auto frame = build_frame(*sealed);
        if (frame.size() > holds) die("a standard vault does not fit its picture");
        embed_bits(raster, frame);
        if (check) {
            const auto carried = extract_bits(raster);
            const auto read = read_frame(carried);
            const auto opened = read ? open_payload(key, *read) : std::nullopt;
            if (!opened || !std::ranges::equal(opened->span(), payload.span())) die("a standard vault does not open");
        }
        return;
    }
    const std::uint64_t holds = hardened_capacity(raster);
    const auto payload = payload_for(static_cast<std::uint64_t>(share * static_cast<double>(holds)),
                                     hardened_frame_bytes(SECRET_NAME.size(), 0), random);
    if (auto written = write_hardened_vault(raster, payload.span(), KEY_TEXT, BENCH_KEY_COST); !written)
        die("writing a hardened vault failed: " + written.error().message);
    if (check) {
        const auto opened = read_hardened_vault(slot_bits_of(raster), KEY_TEXT, BENCH_KEY_COST);
        if (!opened || !std::ranges::equal(opened->span(), payload.span())) die("a hardened vault does not open");
    }
}

Scores score_sample(const RgbaRaster& clean, bool check, std::mt19937_64& random) {
    Scores scores{};
    for (std::size_t variant = 0; variant < VARIANTS; ++variant) {
        RgbaRaster raster = copy_of(clean);
        if (kind_of(variant) != Kind::CLEAN) make_vault(raster, kind_of(variant), share_of(variant), check, random);
        for (std::size_t d = 0; d < DETECTORS.size(); ++d) scores[variant][d] = DETECTORS[d].score(raster);
    }
    return scores;
}

// The threshold above which a score is flagged: the highest one that leaves
// at most CLEAN_FLAGGED of the clean scores above it.
double threshold_of(const SampleSet& set, std::size_t detector) {
    std::vector<double> clean;
    for (const auto& sample : set.samples) clean.push_back(sample[0][detector]);
    std::sort(clean.begin(), clean.end());
    const auto allowed = static_cast<std::size_t>(CLEAN_FLAGGED * static_cast<double>(clean.size()));
    return clean[clean.size() - 1 - allowed];
}

// Percent of the samples of `variant` flagged by `detector` at its threshold.
double flagged_percent(const SampleSet& set, std::size_t variant, std::size_t detector) {
    const double threshold = threshold_of(set, detector);
    const auto flagged =
        std::ranges::count_if(set.samples, [&](const Scores& s) { return s[variant][detector] > threshold; });
    return 100.0 * static_cast<double>(flagged) / static_cast<double>(set.samples.size());
}

// Whether the hardened vaults at SHARES[share] meet the goal in `set`.
bool meets_goal(const SampleSet& set, std::size_t share) {
    for (std::size_t d = 0; d < DETECTORS.size(); ++d)
        if (flagged_percent(set, 1 + SHARES.size() + share, d) > flagged_percent(set, 0, d) + GOAL_POINTS) return false;
    return true;
}

void print_table(const SampleSet& set) {
    std::printf("%s: %zu samples.\n\n| detector |", set.title.c_str(), set.samples.size());
    for (std::size_t variant = 0; variant < VARIANTS; ++variant) std::printf(" %s |", variant_name(variant).c_str());
    std::printf("\n|---|");
    for (std::size_t variant = 0; variant < VARIANTS; ++variant) std::printf("---:|");
    std::printf("\n");
    for (std::size_t d = 0; d < DETECTORS.size(); ++d) {
        std::printf("| %s |", DETECTORS[d].name);
        for (std::size_t variant = 0; variant < VARIANTS; ++variant)
            std::printf(" %.1f |", flagged_percent(set, variant, d));
        std::printf("\n");
    }
    std::printf("\nThresholds (flagged above):");
    for (std::size_t d = 0; d < DETECTORS.size(); ++d)
        std::printf("%s %s %.4g", d ? ";" : "", DETECTORS[d].name, threshold_of(set, d));
    // The length test's own rule is a fit, without a threshold set on clean photos.
    const auto length =
        static_cast<std::size_t>(std::ranges::find(DETECTORS, &length_fits, &Detector::score) - DETECTORS.begin());
    const auto fits = std::ranges::count_if(set.samples, [length](const Scores& s) { return s[0][length] > 0; });
    std::printf(". Clean samples whose first 32 low bits give a length that fits: %td of %zu.\n\n", fits,
                set.samples.size());
}

void write_scores(std::FILE* out, const SampleSet& set, const std::vector<std::string>& labels) {
    for (std::size_t i = 0; i < set.samples.size(); ++i)
        for (std::size_t variant = 0; variant < VARIANTS; ++variant) {
            std::fprintf(out, "%s,%s,%s", set.title.c_str(), labels[i].c_str(), variant_name(variant).c_str());
            for (double score : set.samples[i][variant]) std::fprintf(out, ",%.17g", score);
            std::fprintf(out, "\n");
        }
}

}  // namespace

int main(int argc, char** argv) {
    std::uint32_t side = 512;
    const char* scores_path = nullptr;
    std::vector<std::filesystem::path> photos;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--tile" && i + 1 < argc) {
            side = static_cast<std::uint32_t>(std::strtoul(argv[++i], nullptr, 10));
        } else if (arg == "--scores" && i + 1 < argc) {
            scores_path = argv[++i];
        } else {
            photos.emplace_back(arg);
        }
    }
    if (photos.empty() || side < 8) {
        std::fprintf(stderr, "usage: stego_bench [--tile SIDE] [--scores FILE] PHOTO...\n");
        return 2;
    }

    // The content's bytes are sealed before they are written, so how they
    // are drawn does not matter; a fixed seed keeps runs comparable.
    std::mt19937_64 random(20240601);
    SampleSet whole{"Whole photos", {}};
    SampleSet tiles{"Tiles of " + std::to_string(side) + " × " + std::to_string(side) + " pixels", {}};
    std::vector<std::string> whole_labels;
    std::vector<std::string> tile_labels;
    const auto start = std::chrono::steady_clock::now();
    std::string sizes;
    for (const auto& path : photos) {
        auto file = PictureFile::open(path);
        auto photo = file ? file->decode() : Result<RgbaRaster>(std::move(file).error());
        if (!photo) die(path.string() + ": " + photo.error().message);
        const std::string size = std::to_string(photo->width) + "×" + std::to_string(photo->height);
        sizes += (sizes.empty() ? "" : ", ") + size;

        // Every whole photo's vaults are read back: the tiles' are made the same way.
        whole.samples.push_back(score_sample(*photo, true, random));
        whole_labels.push_back(path.filename().string());
        std::size_t tile_count = 0;
        for (std::uint32_t top = 0; top + side <= photo->height; top += side)
            for (std::uint32_t left = 0; left + side <= photo->width; left += side, ++tile_count) {
                tiles.samples.push_back(score_sample(tile_of(*photo, left, top, side), false, random));
                tile_labels.push_back(path.filename().string() + "@" + std::to_string(left) + "+" +
                                      std::to_string(top));
            }
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        std::fprintf(stderr, "%s (%s, %zu tiles): done at %.1f s\n", path.string().c_str(), size.c_str(), tile_count,
                     elapsed.count());
    }

    std::printf(
        "Photos: %zu (%s). Each detector's threshold flags at most %.0f %% of the clean samples of its "
        "table; each cell is the %% of samples flagged.\n\n",
        photos.size(), sizes.c_str(), CLEAN_FLAGGED * 100);
    print_table(whole);
    print_table(tiles);

    // The largest share at which hardened vaults, and at every share below
    // it, are flagged no more than GOAL_POINTS above clean samples by every
    // detector: in each table, and in both.
    const auto largest_share = [](const auto& meets) {
        std::size_t met = 0;
        while (met < SHARES.size() && meets(met)) ++met;
        return met == 0 ? std::string("none") : std::to_string(std::lround(SHARES[met - 1] * 100)) + " %";
    };
    std::printf(
        "Largest share at which hardened vaults (and at every share below it) are flagged at most %.0f points "
        "above clean samples by every detector (goal: %.0f %%): %s of whole photos, %s of tiles, %s in both.\n",
        GOAL_POINTS, GOAL_SHARE * 100, largest_share([&](std::size_t i) { return meets_goal(whole, i); }).c_str(),
        largest_share([&](std::size_t i) { return meets_goal(tiles, i); }).c_str(),
        largest_share([&](std::size_t i) { return meets_goal(whole, i) && meets_goal(tiles, i); }).c_str());

    if (scores_path != nullptr) {
        std::FILE* out = std::fopen(scores_path, "w");
        if (out == nullptr) die(std::string(scores_path) + ": " + std::strerror(errno));
        std::fprintf(out, "set,sample,variant");
        for (const auto& detector : DETECTORS) std::fprintf(out, ",%s", detector.column);
        std::fprintf(out, "\n");
        write_scores(out, whole, whole_labels);
        write_scores(out, tiles, tile_labels);
        std::fclose(out);
    }
    return 0;
}
