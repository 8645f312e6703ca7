// The system's random source: every byte of the span asked for is written,
// and no byte beside it, at every size up to one larger than a single call
// of the system gives.
//
// A written byte is told from an unwritten one by chance alone, so each
// check asks for enough chances that a correct source fails it with a
// probability below 2^-64: a run of at least 8 bytes that stays zero, or a
// byte that stays zero over 12 fills.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/time.h>

#include <csignal>
#endif

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/random.h"
#include "support/test_support.h"

using namespace orrelin;

namespace {

using Bytes = std::vector<std::uint8_t>;

bool all_zero(std::span<const std::uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

// The first KiB of `bytes` that is still all zero, or "none". A last piece
// shorter than 8 bytes is counted with the KiB before it.
std::string first_zero_kib(std::span<const std::uint8_t> bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = std::min<std::size_t>(at + 1024, bytes.size());
        if (bytes.size() - end < 8) end = bytes.size();
        if (all_zero(bytes.subspan(at, end - at))) {
            return "the KiB at " + std::to_string(at) + " of " + std::to_string(bytes.size());
        }
        at = end;
    }
    return "none";
}

TEST(FillRandom, TwoFillsDiffer) {
    Bytes first(64), second(64);
    ASSERT_TRUE(platform::fill_random(first));
    ASSERT_TRUE(platform::fill_random(second));
    EXPECT_NE(first, second);
}

std::string size_name(const testing::TestParamInfo<std::size_t>& size) { return std::to_string(size.param) + "_bytes"; }

// The span, zeroed before each fill, sits between two guards of a known
// value, which must stay as they were; every byte of it must be written by
// one fill or another.
class FillRandomSizes : public testing::TestWithParam<std::size_t> {};

TEST_P(FillRandomSizes, WritesTheWholeSpanAndNothingBeside) {
    const std::size_t size = GetParam();
    constexpr std::size_t GUARD = 64;
    constexpr std::uint8_t GUARD_BYTE = 0xA5;
    Bytes buffer(GUARD + size + GUARD, GUARD_BYTE);
    const std::span<std::uint8_t> span(buffer.data() + GUARD, size);
    const std::span<const std::uint8_t> all(buffer);
    Bytes written(size, 0);
    for (int fill = 0; fill < 12; ++fill) {
        std::fill(span.begin(), span.end(), std::uint8_t{0});
        const Result<> filled = platform::fill_random(span);
        ASSERT_TRUE(filled) << testing_support::outcome(filled);
        ASSERT_EQ(Bytes(all.first(GUARD).begin(), all.first(GUARD).end()), Bytes(GUARD, GUARD_BYTE));
        ASSERT_EQ(Bytes(all.last(GUARD).begin(), all.last(GUARD).end()), Bytes(GUARD, GUARD_BYTE));
        for (std::size_t i = 0; i < size; ++i) written[i] = static_cast<std::uint8_t>(written[i] | span[i]);
    }
    const auto unwritten = std::find(written.begin(), written.end(), std::uint8_t{0});
    EXPECT_EQ(unwritten - written.begin(), static_cast<std::ptrdiff_t>(size)) << "the first byte never written";
}

INSTANTIATE_TEST_SUITE_P(FillRandom, FillRandomSizes, testing::Values(0, 1, 7, 33, 1024, 1025, 64 * 1024 + 100),
                         size_name);

// getrandom gave at most 32 MiB a call before Linux 5.18 (newer kernels
// give all at once), BCryptGenRandom takes at most 4 GiB: a source that
// took one call's bytes for all would leave the end unwritten.
TEST(FillRandom, ARequestBeyondOneSystemCallIsFilledToItsLastBytes) {
    const std::size_t size = (std::size_t{33} << 20) + 1;
    Bytes buffer(size, 0);
    const Result<> filled = platform::fill_random(buffer);
    ASSERT_TRUE(filled) << testing_support::outcome(filled);
    EXPECT_EQ(first_zero_kib(buffer), "none");
    EXPECT_FALSE(all_zero(std::span<const std::uint8_t>(buffer).last(16))) << "the last 16 bytes are unwritten";
}

#ifndef _WIN32
volatile std::sig_atomic_t alarms = 0;
extern "C" void count_alarm(int) { alarms = alarms + 1; }

// On any kernel, a signal that arrives during a long getrandom call cuts it
// short: it gives the bytes written so far, or fails with EINTR before the
// first. The source goes on from where the call stopped. Alarms every
// 100 microseconds, with no SA_RESTART, cut a fill of 64 MiB many times
// over; on a machine so fast that none came, there is nothing to see.
TEST(FillRandom, SignalsDuringAFillCutNothingShort) {
    struct sigaction action {};
    action.sa_handler = count_alarm;
    sigemptyset(&action.sa_mask);
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGALRM, &action, &previous), 0);
    const itimerval every{{0, 100}, {0, 100}};
    const itimerval never{};
    alarms = 0;

    Bytes buffer((std::size_t{64} << 20) + 1, 0);
    ASSERT_EQ(setitimer(ITIMER_REAL, &every, nullptr), 0);
    const Result<> filled = platform::fill_random(buffer);
    setitimer(ITIMER_REAL, &never, nullptr);
    sigaction(SIGALRM, &previous, nullptr);

    ASSERT_TRUE(filled) << testing_support::outcome(filled);
    if (alarms == 0) GTEST_SKIP() << "no alarm came during the fill";
    EXPECT_EQ(first_zero_kib(buffer), "none") << alarms << " alarms";
    EXPECT_FALSE(all_zero(std::span<const std::uint8_t>(buffer).last(16))) << "the last 16 bytes are unwritten";
}
#endif

}  // namespace
