// Detectors of hidden data in the low bits of a picture, written from their
// published descriptions, for measuring how well a vault hides (stego_bench).
// Each looks at the red, green and blue samples of a raster (alpha is never
// read) and gives a score: the higher, the more the picture looks as if it
// carries data.
//
// Slots are the standard vault's: slot 3p is the red sample of pixel
// p = y * width + x, slot 3p + 1 its green and slot 3p + 2 its blue sample.
#pragma once

#include <cstdint>

#include "vault/picture/raster.h"

namespace orrelin::steganalysis {

// The chi-square attack (Westfeld and Pfitzmann, 1999). Replacing low bits
// with random ones evens out the counts of each pair of values 2k and
// 2k + 1, which a natural picture leaves uneven. Over the samples of the
// first `slots` slots, counted together in one histogram, it compares the
// count of 2k with the mean of the pair, over every pair whose two counts
// add up to at least 10, and gives the natural logarithm of the chi-square
// distribution's upper tail at that sum with one degree of freedom fewer
// than there are pairs: near 0 (a probability near 1) when the pairs are as
// even as random bits leave them, far below 0 when they are not. Negative
// infinity when no pair has enough samples to judge.
double chi_square_log_p(const RgbaRaster& raster, std::uint64_t slots);

// The chi-square attack on the first `share` of the slots (0.01: the first
// 1 %, where a vault written from slot 0 begins), at least one pixel's.
double chi_square_first_slots(const RgbaRaster& raster, double share = 0.01);

// The chi-square attack over every slot of the picture.
double chi_square_whole(const RgbaRaster& raster);

// RS analysis (Fridrich, Goljan and Du, 2001): the estimated share of the
// samples that carry replaced low bits, about 0 for a natural picture and
// about s when the first s of the slots were replaced with random bits.
// Groups are 4 neighbouring samples of one colour in a row; the mask is
// [0 1 1 0] and its negation, on the picture and on the picture with every
// low bit flipped; the three colours' groups are counted together.
double rs_estimate(const RgbaRaster& raster);

// Sample pair analysis (Dumitrescu, Wu and Wang, 2003): the same estimate
// from every pair of horizontally neighbouring samples of one colour, the
// three colours counted together.
double spa_estimate(const RgbaRaster& raster);

// The length that fits: the low bits of the first 32 slots read as a
// little-endian length, flagged (1) when 4 + that length is at most what the
// picture's slots carry (raster_capacity), as in every standard vault,
// and 0 otherwise.
double length_fits(const RgbaRaster& raster);

// log Q(a, x), the natural logarithm of the regularized upper incomplete
// gamma function, for a > 0 and x >= 0; the chi-square tail of d degrees of
// freedom at c is Q(d / 2, c / 2).
double log_upper_gamma(double a, double x);

}  // namespace orrelin::steganalysis
