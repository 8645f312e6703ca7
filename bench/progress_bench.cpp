// What reporting a run's progress costs, and how long the window would go
// without a frame: a hide of one photo, timed without a watcher and with one
// that does what the window shell's pulse does between frames (it reads the
// clock at every report and counts a frame once 100 ms have passed since the
// last), in alternation; and the vault's compression in pieces, joined, against
// one libdeflate call over the same scanlines, with the walk over the pieces'
// blocks timed on its own.
//
//   progress_bench PHOTO WORK_FOLDER REPEATS [hardened]
//
// Prints one Markdown table row per measure. The frames themselves are not
// drawn here: what one costs the window is the window bench's.
#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vault/deflate_pieces.h"
#include "vault/hide.h"
#include "vault/picture/picture_load.h"

using namespace orrelin;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct Watched {
    double seconds = 0.0;
    double longest_gap = 0.0;  // between two frames, the run's start and end counted as frames
    std::size_t frames = 0;
    std::size_t reports = 0;
    std::string gap_ends;  // the step whose report ended the longest gap, or the run's end
};

const char* step_name(RunStep step) {
    switch (step) {
    case RunStep::READING_PHOTO: return "reading photo";
    case RunStep::DERIVING_KEY: return "deriving key";
    case RunStep::HIDING_FILE: return "hiding file";
    case RunStep::WRITING_VAULT: return "writing vault";
    case RunStep::SAVING_VAULT: return "saving vault";
    case RunStep::READING_VAULT: return "reading vault";
    case RunStep::SAVING_FILE: return "saving file";
    }
    return "";
}

Watched watched_hide(const fs::path& photo, const fs::path& secret, const fs::path& vault, VaultKind kind) {
    Watched w;
    const Clock::time_point start = Clock::now();
    Clock::time_point last_frame = start;
    const Progress progress([&](RunStep step, double) {
        ++w.reports;
        const Clock::time_point now = Clock::now();
        if (now - last_frame >= std::chrono::milliseconds(100)) {
            const double gap = std::chrono::duration<double>(now - last_frame).count();
            if (gap > w.longest_gap) w.gap_ends = step_name(step);
            w.longest_gap = std::max(w.longest_gap, gap);
            last_frame = now;
            ++w.frames;
        }
        return true;
    });
    if (!hide_file(photo, secret, "bench key", vault, VaultOptions{.kind = kind}, progress).ok()) std::exit(1);
    // The frame after the run: the vault's file is written after the last report.
    if (seconds_since(last_frame) > w.longest_gap) w.gap_ends = "the file written";
    w.longest_gap = std::max(w.longest_gap, seconds_since(last_frame));
    w.seconds = seconds_since(start);
    return w;
}

double plain_hide(const fs::path& photo, const fs::path& secret, const fs::path& vault, VaultKind kind) {
    const Clock::time_point start = Clock::now();
    if (!hide_file(photo, secret, "bench key", vault, VaultOptions{.kind = kind}).ok()) std::exit(1);
    return seconds_since(start);
}

// The photo's pixels as the vault's scanlines: a filter byte before each row.
std::vector<std::uint8_t> scanlines_of(const fs::path& photo) {
    auto raster = load_raster(photo);
    if (!raster) std::exit(1);
    const std::size_t row = raster->row_bytes();
    std::vector<std::uint8_t> lines((row + 1) * raster->height);
    for (std::uint32_t y = 0; y < raster->height; ++y)
        std::copy_n(raster->row(y), row, lines.begin() + static_cast<std::ptrdiff_t>(y * (row + 1) + 1));
    return lines;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: progress_bench PHOTO WORK_FOLDER REPEATS [hardened]\n");
        return 2;
    }
    const fs::path photo = argv[1];
    const fs::path work = argv[2];
    const int repeats = std::max(1, std::atoi(argv[3]));
    const VaultKind kind = argc > 4 && std::string(argv[4]) == "hardened" ? VaultKind::HARDENED : VaultKind::STANDARD;
    fs::create_directories(work);
    const fs::path secret = work / "secret.bin";
    {
        std::ofstream out(secret, std::ios::binary);
        std::vector<char> bytes(1 << 20);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 2654435761u) >> 13);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    const fs::path vault = work / "vault.png";
    const char* kind_name = kind == VaultKind::HARDENED ? "hardened" : "standard";

    std::vector<double> plain;
    std::vector<double> watched;
    double longest_gap = 0.0;
    std::string gap_ends;
    std::size_t frames = 0;
    std::size_t reports = 0;
    for (int i = 0; i < repeats; ++i) {
        // In alternation, so that a change of the machine's load falls on both.
        plain.push_back(plain_hide(photo, secret, vault, kind));
        const Watched w = watched_hide(photo, secret, vault, kind);
        watched.push_back(w.seconds);
        if (w.longest_gap > longest_gap) gap_ends = w.gap_ends;
        longest_gap = std::max(longest_gap, w.longest_gap);
        frames = w.frames;
        reports = w.reports;
    }
    const double overhead = (median(watched) / median(plain) - 1.0) * 100.0;
    // What one report costs the run, timed on its own (the watcher as above,
    // a million reports), against the run: free of the machine's noise,
    // which the two medians are not.
    constexpr int REPORTS = 1000000;
    Clock::time_point last_frame = Clock::now();
    std::size_t counted = 0;
    const Progress timed([&](RunStep, double) {
        const Clock::time_point now = Clock::now();
        if (now - last_frame >= std::chrono::milliseconds(100)) {
            last_frame = now;
            ++counted;
        }
        return true;
    });
    const Clock::time_point reports_start = Clock::now();
    for (int i = 0; i < REPORTS; ++i) timed.advance(static_cast<std::uint64_t>(i), REPORTS);
    const double per_report = seconds_since(reports_start) / REPORTS;
    std::printf("| %s | %s hide | %.3f | %.3f | %+.1f %% | %zu | %.0f ns, %.3f %% | %zu | %.0f (ended by %s) |\n",
                photo.filename().string().c_str(), kind_name, median(plain), median(watched), overhead, reports,
                per_report * 1e9, per_report * static_cast<double>(reports) / median(plain) * 100.0, frames,
                longest_gap * 1000.0, gap_ends.c_str());

    if (kind == VaultKind::HARDENED) return 0;
    // The compression alone, both ways, and the walk over the pieces.
    const std::vector<std::uint8_t> lines = scanlines_of(photo);
    std::vector<double> one_call;
    std::vector<double> pieces;
    std::vector<double> walks;
    std::size_t one_size = 0;
    std::size_t pieces_size = 0;
    for (int i = 0; i < repeats; ++i) {
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(9);
        std::vector<std::uint8_t> out(libdeflate_zlib_compress_bound(compressor, lines.size()));
        Clock::time_point start = Clock::now();
        one_size = libdeflate_zlib_compress(compressor, lines.data(), lines.size(), out.data(), out.size());
        one_call.push_back(seconds_since(start));

        std::vector<std::uint8_t> joined(pieces_bound(lines.size()));
        start = Clock::now();
        pieces_size = deflate_in_pieces(lines, 9, joined).value_or(0);
        pieces.push_back(seconds_since(start));

        // Each piece compressed again on its own, its walk timed.
        double walk = 0.0;
        std::vector<std::uint8_t> raw(libdeflate_deflate_compress_bound(compressor, PIECE_BYTES));
        for (std::size_t at = 0; at < lines.size(); at += PIECE_BYTES) {
            const std::size_t length = std::min(PIECE_BYTES, lines.size() - at);
            const std::size_t size =
                libdeflate_deflate_compress(compressor, lines.data() + at, length, raw.data(), raw.size());
            start = Clock::now();
            if (!find_final_block({raw.data(), size})) return 1;
            walk += seconds_since(start);
        }
        walks.push_back(walk);
        libdeflate_free_compressor(compressor);
    }
    std::printf("\n| %s | one call | in pieces, joined | of which the walk | join's cost | size in pieces |\n",
                photo.filename().string().c_str());
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    std::printf("| %.1f MB of scanlines | %.3f s | %.3f s | %.3f s | %+.1f %% | %+.3f %% (%zu against %zu bytes) |\n",
                static_cast<double>(lines.size()) / 1e6, median(one_call), median(pieces), median(walks),
                (median(pieces) / median(one_call) - 1.0) * 100.0,
                (static_cast<double>(pieces_size) / static_cast<double>(one_size) - 1.0) * 100.0, pieces_size,
                one_size);
    return 0;
}
