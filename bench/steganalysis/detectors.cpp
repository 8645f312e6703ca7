#include "steganalysis/detectors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "vault/bits.h"

namespace orrelin::steganalysis {

namespace {

// A pair of values is judged only when its two counts add up to this: an
// expected count of 5 for each, the usual floor for the chi-square test.
constexpr std::uint64_t MIN_PAIR_SAMPLES = 10;

std::uint64_t slot_count(const RgbaRaster& raster) { return 3 * std::uint64_t{raster.width} * raster.height; }

std::uint8_t sample_of_slot(const RgbaRaster& raster, std::uint64_t slot) {
    return raster.pixels[static_cast<std::size_t>(slot / 3 * 4 + slot % 3)];
}

// The smaller in size of the real roots of a x^2 + b x + c, or where there
// is none, the real part of the two; 0 when the equation says nothing.
double smaller_root(double a, double b, double c) {
    if (std::abs(a) < 1e-12) return std::abs(b) < 1e-12 ? 0.0 : -c / b;
    const double discriminant = b * b - 4 * a * c;
    if (discriminant < 0) return -b / (2 * a);
    const double root = std::sqrt(discriminant);
    const double first = (-b + root) / (2 * a);
    const double second = (-b - root) / (2 * a);
    return std::abs(first) < std::abs(second) ? first : second;
}

// RS analysis' flipping functions: F1 swaps 2k and 2k + 1, F-1 swaps 2k - 1
// and 2k (so 0 becomes -1 and 255 becomes 256, which the discrimination
// function takes as they are).
int flip_positive(int value) { return value ^ 1; }
int flip_negative(int value) { return ((value + 1) ^ 1) - 1; }

// The discrimination function: how much a group of four samples varies.
int variation(int a, int b, int c, int d) { return std::abs(b - a) + std::abs(c - b) + std::abs(d - c); }

// Regular and singular groups under the mask M = [0 1 1 0] and under -M.
struct RsCounts {
    std::uint64_t regular = 0;
    std::uint64_t singular = 0;
    std::uint64_t regular_negative = 0;
    std::uint64_t singular_negative = 0;

    void take(int a, int b, int c, int d) {
        const int plain = variation(a, b, c, d);
        const int positive = variation(a, flip_positive(b), flip_positive(c), d);
        const int negative = variation(a, flip_negative(b), flip_negative(c), d);
        regular += positive > plain;
        singular += positive < plain;
        regular_negative += negative > plain;
        singular_negative += negative < plain;
    }
};

}  // namespace

double log_upper_gamma(double a, double x) {
    if (x <= 0) return 0.0;
    // Both expansions share the factor e^-x x^a / Gamma(a), kept as its logarithm
    // so that the far tails (logarithms of minus thousands) do not underflow.
    const double log_factor = -x + a * std::log(x) - std::lgamma(a);
    if (x < a + 1) {
        // The lower function P(a, x) by its series, and Q = 1 - P: here P is
        // at most about one half, so nothing is lost in the subtraction.
        double term = 1 / a;
        double sum = term;
        for (int n = 1; n < 100000 && term > sum * 1e-17; ++n) {
            term *= x / (a + n);
            sum += term;
        }
        return std::log1p(-std::exp(log_factor + std::log(sum)));
    }
    // Q(a, x) by its continued fraction, evaluated with the modified Lentz method.
    constexpr double tiny = 1e-300;
    double b = x + 1 - a;
    double c = 1 / tiny;
    double d = 1 / b;
    double fraction = d;
    for (int i = 1; i < 100000; ++i) {
        const double an = -i * (i - a);
        b += 2;
        d = an * d + b;
        if (std::abs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::abs(c) < tiny) c = tiny;
        d = 1 / d;
        const double step = d * c;
        fraction *= step;
        if (std::abs(step - 1) < 1e-16) break;
    }
    return log_factor + std::log(fraction);
}

double chi_square_log_p(const RgbaRaster& raster, std::uint64_t slots) {
    slots = std::min(slots, slot_count(raster));
    std::array<std::uint64_t, 256> counts{};
    for (std::uint64_t slot = 0; slot < slots; ++slot) ++counts[sample_of_slot(raster, slot)];

    double sum = 0;
    int pairs = 0;
    for (std::size_t k = 0; k < 128; ++k) {
        const std::uint64_t both = counts[2 * k] + counts[2 * k + 1];
        if (both < MIN_PAIR_SAMPLES) continue;
        const double expected = static_cast<double>(both) / 2;
        const double off = static_cast<double>(counts[2 * k]) - expected;
        sum += off * off / expected;
        ++pairs;
    }
    if (pairs == 0) return -std::numeric_limits<double>::infinity();
    // One pair alone is judged with one degree of freedom, not none: it is
    // as even as random bits leave it or it is not.
    const double freedom = std::max(1, pairs - 1);
    return log_upper_gamma(freedom / 2, sum / 2);
}

double chi_square_first_slots(const RgbaRaster& raster, double share) {
    const auto slots = static_cast<std::uint64_t>(share * static_cast<double>(slot_count(raster)));
    return chi_square_log_p(raster, std::max<std::uint64_t>(slots, 3));
}

double chi_square_whole(const RgbaRaster& raster) { return chi_square_log_p(raster, slot_count(raster)); }

double rs_estimate(const RgbaRaster& raster) {
    // The counts on the picture (at the unknown rate p / 2 of flipped bits)
    // and on the picture with every low bit flipped (at 1 - p / 2).
    RsCounts plain;
    RsCounts flipped;
    std::uint64_t groups = 0;
    for (std::uint32_t y = 0; y < raster.height; ++y) {
        const std::uint8_t* row = raster.row(y);
        for (std::uint32_t x = 0; x + 4 <= raster.width; x += 4) {
            const std::uint8_t* px = row + std::size_t{x} * 4;
            for (int colour = 0; colour < 3; ++colour) {
                const int a = px[colour], b = px[4 + colour], c = px[8 + colour], d = px[12 + colour];
                plain.take(a, b, c, d);
                flipped.take(a ^ 1, b ^ 1, c ^ 1, d ^ 1);
            }
            groups += 3;
        }
    }
    if (groups == 0) return 0.0;
    const auto share = [groups](std::uint64_t count) {
        return static_cast<double>(count) / static_cast<double>(groups);
    };
    const double d0 = share(plain.regular) - share(plain.singular);
    const double d1 = share(flipped.regular) - share(flipped.singular);
    const double n0 = share(plain.regular_negative) - share(plain.singular_negative);
    const double n1 = share(flipped.regular_negative) - share(flipped.singular_negative);
    // The published equation in z, the rate in the picture's own scale, from
    // which the share of samples carrying bits is z / (z - 1/2).
    const double z = smaller_root(2 * (d1 + d0), n0 - n1 - d1 - 3 * d0, d0 - n0);
    return std::abs(z - 0.5) < 1e-12 ? 1.0 : z / (z - 0.5);
}

double spa_estimate(const RgbaRaster& raster) {
    // Pairs (u, v) of neighbours: X holds those with v even and u < v or v
    // odd and u > v, Y those with v even and u > v or v odd and u < v, Z
    // those with u = v; W is the part of Y whose two values differ only in
    // the low bit. Random low bits move pairs between X and Y, which a natural
    // picture holds in equal numbers.
    std::uint64_t x_pairs = 0, y_pairs = 0, z_pairs = 0, w_pairs = 0, all_pairs = 0;
    for (std::uint32_t y = 0; y < raster.height; ++y) {
        const std::uint8_t* row = raster.row(y);
        for (std::uint32_t x = 0; x + 1 < raster.width; ++x) {
            const std::uint8_t* px = row + std::size_t{x} * 4;
            for (int colour = 0; colour < 3; ++colour) {
                const int u = px[colour], v = px[4 + colour];
                if (u == v) {
                    ++z_pairs;
                } else if (((v & 1) == 0) == (u < v)) {
                    ++x_pairs;
                } else {
                    ++y_pairs;
                    w_pairs += (u >> 1) == (v >> 1);
                }
            }
            all_pairs += 3;
        }
    }
    if (all_pairs == 0) return 0.0;
    const auto share = [all_pairs](std::uint64_t count) {
        return static_cast<double>(count) / static_cast<double>(all_pairs);
    };
    // (W + Z) / 2 p^2 + (2 X - P) p + Y - X = 0, its smaller root.
    return smaller_root((share(w_pairs) + share(z_pairs)) / 2, 2 * share(x_pairs) - 1, share(y_pairs) - share(x_pairs));
}

double length_fits(const RgbaRaster& raster) {
    if (slot_count(raster) < 32) return 0.0;
    std::uint64_t length = 0;
    for (std::uint64_t slot = 0; slot < 32; ++slot) length |= std::uint64_t{sample_of_slot(raster, slot) & 1u} << slot;
    return 4 + length <= raster_capacity(raster.width, raster.height) ? 1.0 : 0.0;
}

}  // namespace orrelin::steganalysis
