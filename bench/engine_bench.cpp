// The engine's phases, one benchmark each, on a synthetic photo of the size
// given by ORRELIN_BENCH_PIXELS (default 2 megapixels) and a 1 MiB secret
// (or what fits).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "vault/bits.h"
#include "vault/cipher.h"
#include "vault/decode/decoders.h"
#include "vault/frame.h"
#include "vault/payload.h"
#include "vault/vault_png.h"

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

}  // namespace

BENCHMARK(BM_embed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_extract)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_seal_1MiB)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_encode_vault_png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_decode_vault_png)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
