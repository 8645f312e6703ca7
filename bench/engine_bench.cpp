// The engine's phases, one benchmark each, on a synthetic photo of the size
// given by ORRELIN_BENCH_PIXELS (default 2 megapixels) and a 1 MiB secret
// (or what fits); and the refusal of a 1 GiB secret too large for the photo.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "vault/bits.h"
#include "vault/cipher.h"
#include "vault/frame.h"
#include "vault/hide.h"
#include "vault/payload.h"
#include "vault/picture/decode/decoders.h"
#include "vault/vault_png.h"

using namespace orrelin;

namespace fs = std::filesystem;

namespace {

std::uint32_t side() {
    const char* pixels = std::getenv("ORRELIN_BENCH_PIXELS");
    const double count = pixels ? std::atof(pixels) : 2e6;
    return static_cast<std::uint32_t>(std::sqrt(count));
}

// A smooth picture with some noise, compressing roughly like a photo.
RgbaRaster photo() {
    const std::uint32_t n = side();
    RgbaRaster raster(n, n);
    std::uint32_t noise = 12345;
    for (std::uint32_t y = 0; y < n; ++y) {
        std::uint8_t* row = raster.row(y);
        for (std::uint32_t x = 0; x < n; ++x) {
            noise = noise * 1664525u + 1013904223u;
            row[4 * x] = static_cast<std::uint8_t>((x + (noise >> 30)) & 0xFF);
            row[4 * x + 1] = static_cast<std::uint8_t>((y + (noise >> 28 & 3)) & 0xFF);
            row[4 * x + 2] = static_cast<std::uint8_t>(((x + y) / 2) & 0xFF);
            row[4 * x + 3] = 255;
        }
    }
    return raster;
}

std::vector<std::uint8_t> secret_frame(const RgbaRaster& raster) {
    const std::size_t fits = static_cast<std::size_t>(raster_capacity(raster.width, raster.height)) - 64;
    std::vector<std::uint8_t> content(std::min<std::size_t>(1 << 20, fits), 0x5A);
    const auto sealed = seal_payload(derive_key("benchmark key"), build_payload("secret.bin", content));
    return build_frame(*sealed);
}

RgbaRaster copy_of(const RgbaRaster& raster) {
    RgbaRaster copy(raster.width, raster.height);
    std::memcpy(copy.pixels.data(), raster.pixels.data(), raster.pixels.size());
    return copy;
}

void BM_embed(benchmark::State& state) {
    RgbaRaster raster = photo();
    const auto frame = secret_frame(raster);
    for (auto _ : state) embed_bits(raster, frame);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}

void BM_extract(benchmark::State& state) {
    const RgbaRaster raster = photo();
    for (auto _ : state) benchmark::DoNotOptimize(extract_bits(raster));
}

void BM_seal_1MiB(benchmark::State& state) {
    const std::vector<std::uint8_t> plaintext(1 << 20, 7);
    const auto key = derive_key("benchmark key");
    for (auto _ : state) benchmark::DoNotOptimize(seal_payload(key, plaintext));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(plaintext.size()));
}

void BM_encode_vault_png(benchmark::State& state) {
    const RgbaRaster raster = photo();
    for (auto _ : state) {
        state.PauseTiming();
        RgbaRaster copy = copy_of(raster);
        state.ResumeTiming();
        benchmark::DoNotOptimize(encode_vault_png(std::move(copy)));
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(raster.pixels.size()));
}

void BM_decode_vault_png(benchmark::State& state) {
    const auto png = encode_vault_png(photo());
    for (auto _ : state) benchmark::DoNotOptimize(decode_png(png));
}

// A folder of its own under the system's temporary folder, removed when done.
class ScratchDir {
public:
    ScratchDir() : path_(fs::temp_directory_path() / ("orrelin-bench-" + std::to_string(std::random_device()()))) {
        fs::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    fs::path operator/(const char* name) const { return path_ / name; }

private:
    fs::path path_;
};

// A whole hide of a 1 GiB secret (a sparse file) into the photo, which holds
// far less: refused from the secret's size and the photo's header.
void BM_refuse_1GiB_secret(benchmark::State& state) {
    ScratchDir dir;
    const fs::path photo_path = dir / "photo.png";
    const fs::path secret_path = dir / "secret.bin";
    {
        const auto png = encode_vault_png(photo());
        std::ofstream(photo_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        std::ofstream secret(secret_path, std::ios::binary);
    }
    fs::resize_file(secret_path, std::uint64_t{1} << 30);
    std::string unexpected;
    for (auto _ : state) {
        const Result<> refused = hide_file(photo_path, secret_path, "benchmark key", dir / "vault.png");
        if (!refused && refused.error().code == ErrorCode::SECRET_TOO_LARGE) continue;
        unexpected = refused ? "the hide succeeded" : refused.error().message;
        break;
    }
    if (!unexpected.empty()) state.SkipWithError(unexpected.c_str());
}

}  // namespace

BENCHMARK(BM_embed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_extract)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_seal_1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode_vault_png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_vault_png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_refuse_1GiB_secret)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
