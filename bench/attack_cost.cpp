// What a guess at the key costs someone who holds a vault, for both kinds,
// on this machine: `attack_cost` prints a Markdown table of guesses a
// second on one thread and on all of them, and the time a list of 10^7
// words and every 8-letter lowercase passphrase take at that rate.
//
// The standard vault's key is the key text's first 32 bytes, zero-padded,
// and its nonce is the same for every vault, so a guess is one AES-256 key
// setup and the decryption of the sealed bytes' first block, where the
// plaintext starts with the name's length and the name. The attacker's loop
// is written three ways: with OpenSSL's EVP interface as AES-256-CTR from the
// block's counter (the least a guess needs), with it as AES-256-GCM under the
// vault's nonce (what the program sets up: the hash key and the tag's mask
// besides), and with the processor's AES instructions and no library, as a
// loop written for speed is. A candidate whose first block reads as a
// plausible name is confirmed by opening the whole sealed bytes. Every run
// seals a real frame under one of its candidates and the program fails (exit
// status 1) unless that candidate, and no other, opens it, and unless every
// loop read the same first blocks.
//
// The hardened vault's key is stretched with Argon2id at STANDARD_KEY_COST,
// so a guess is one derivation; on all threads only as many run at once as
// the available memory holds.
//
// The candidates are the 8-letter lowercase texts in counting order
// ("aaaaaaaa", "aaaaaaab", ...). ORRELIN_BENCH_GUESSES sets the trials a
// thread makes (default 2^26) and ORRELIN_BENCH_DERIVATIONS the derivations
// (default 3).
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "vault/cipher.h"
#include "vault/frame.h"
#include "vault/hardened_key.h"
#include "vault/payload.h"

#if defined(__x86_64__) || defined(__i386__)
#define ORRELIN_AES_NI 1
#include <immintrin.h>
#else
#define ORRELIN_AES_NI 0
#endif

using namespace orrelin;

namespace {

constexpr std::size_t LETTERS = 8;
constexpr std::uint64_t ALL_PASSPHRASES = 208'827'064'576;  // 26^8
constexpr double WORD_LIST = 1e7;
constexpr std::size_t BLOCK_BYTES = 16;
// Trials are handed to the threads in batches, so that a thread slowed by
// other work on the machine takes fewer of them.
constexpr std::uint64_t BATCH = std::uint64_t{1} << 16;
// The hardened vault's 48-byte tag: the cipher key and the position key.
constexpr std::size_t HARDENED_KEYS_BYTES = 48;

std::uint64_t setting(const char* name, std::uint64_t fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0') return fallback;
    return std::max<std::uint64_t>(1, std::strtoull(text, nullptr, 10));
}

// Candidate `index` and those after it, each as its key: the letters, then
// zero bytes to 32, as derive_key makes it from the text.
class Candidates {
public:
    explicit Candidates(std::uint64_t index) {
        for (std::size_t k = LETTERS; k-- > 0; index /= 26) key_[k] = static_cast<std::uint8_t>('a' + index % 26);
    }
    const std::uint8_t* key() const { return key_.data(); }
    std::string text() const { return std::string(key_.begin(), key_.begin() + LETTERS); }
    void next() {
        for (std::size_t k = LETTERS; k-- > 0;) {
            if (key_[k] != 'z') {
                ++key_[k];
                return;
            }
            key_[k] = 'a';
        }
    }

private:
    std::array<std::uint8_t, KEY_BYTES> key_{};
};

std::string candidate_text(std::uint64_t index) { return Candidates(index).text(); }

// A standard vault as its pixels give it to anyone: the frame's sealed bytes.
struct Vault {
    std::vector<std::uint8_t> frame;
    std::span<const std::uint8_t> sealed() const { return *read_frame(frame); }
};

Vault vault_under(const std::string& key_text) {
    static constexpr char NOTE[] = "The boat leaves from the north pier at six; bring the blue folder.\n";
    const auto* note = reinterpret_cast<const std::uint8_t*>(NOTE);
    const auto sealed = seal_payload(derive_key(key_text), build_payload("notes.txt", {note, sizeof NOTE - 1}));
    if (!sealed) {
        std::fprintf(stderr, "attack_cost: the vault cannot be sealed\n");
        std::exit(1);
    }
    return Vault{build_frame(*sealed)};
}

// The attacker's first look at a block: a name's length that fits the
// sealed bytes, then printable ASCII for as much of the name as the block
// holds. Most names are ASCII; an attacker who expects others loosens the
// check and opens more candidates in full.
bool plausible(const std::array<std::uint8_t, BLOCK_BYTES>& plain, std::size_t sealed_bytes) {
    const std::size_t name_bytes = plain[0];
    if (name_bytes == 0 || 1 + name_bytes + TAG_BYTES > sealed_bytes) return false;
    const std::size_t shown = std::min(name_bytes, BLOCK_BYTES - 1);
    return std::all_of(plain.begin() + 1, plain.begin() + 1 + static_cast<std::ptrdiff_t>(shown),
                       [](std::uint8_t c) { return c >= 0x20 && c <= 0x7E; });
}

struct Tally {
    std::uint64_t tried = 0;
    std::uint64_t plausible = 0;  // candidates whose first block passed, opened in full
    std::vector<std::uint64_t> opened;
    bool failed = false;  // the cipher or the derivation refused to run

    void add(const Tally& other) {
        tried += other.tried;
        plausible += other.plausible;
        opened.insert(opened.end(), other.opened.begin(), other.opened.end());
        failed = failed || other.failed;
    }
};

// The vault under attack, and what every trial does with a first block once
// decrypted: the check, then for a plausible one the whole sealed bytes
// opened under the candidate's key.
class Target {
public:
    explicit Target(std::span<const std::uint8_t> sealed) : sealed_(sealed) {
        std::copy_n(sealed.begin(), BLOCK_BYTES, first_block_.begin());
    }
    const std::uint8_t* first_block() const { return first_block_.data(); }

    void judge(const std::array<std::uint8_t, BLOCK_BYTES>& plain, std::uint64_t index, Tally& tally) const {
        if (!plausible(plain, sealed_.size())) return;
        ++tally.plausible;
        if (open_payload(derive_key(candidate_text(index)), sealed_)) tally.opened.push_back(index);
    }

private:
    std::span<const std::uint8_t> sealed_;
    std::array<std::uint8_t, BLOCK_BYTES> first_block_{};
};

// The counter block of the plaintext's first 16 bytes: GCM counts from the
// nonce followed by 32-bit big-endian 1, which masks the tag, so the
// plaintext starts at 2.
std::array<std::uint8_t, BLOCK_BYTES> first_counter_block() {
    std::array<std::uint8_t, BLOCK_BYTES> block{};
    std::copy(VAULT_NONCE.begin(), VAULT_NONCE.end(), block.begin());
    block[BLOCK_BYTES - 1] = 2;
    return block;
}

enum class Loop { evp_ctr, evp_gcm, aes_ni };

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

// The trial through OpenSSL's EVP interface, one candidate at a time.
class EvpTrial {
public:
    EvpTrial(Loop loop, const Target& target) : target_(target), context_(EVP_CIPHER_CTX_new()) {
        if (loop == Loop::evp_ctr) {
            iv_ = first_counter_block();
        } else {
            std::copy(VAULT_NONCE.begin(), VAULT_NONCE.end(), iv_.begin());  // GCM's nonce, 12 bytes
        }
        const EVP_CIPHER* cipher = loop == Loop::evp_ctr ? EVP_aes_256_ctr() : EVP_aes_256_gcm();
        ready_ = context_ && EVP_EncryptInit_ex(context_.get(), cipher, nullptr, nullptr, nullptr) == 1;
    }

    void operator()(std::uint64_t first, std::uint64_t count, Tally& tally) {
        if (!ready_) {
            tally.failed = true;
            return;
        }
        std::array<std::uint8_t, BLOCK_BYTES> plain{};
        Candidates candidate(first);
        for (std::uint64_t i = 0; i < count; ++i, candidate.next()) {
            int written = 0;
            // The same cipher again with a new key and IV: the context is
            // kept and only the key is set up.
            if (EVP_EncryptInit_ex(context_.get(), nullptr, nullptr, candidate.key(), iv_.data()) != 1 ||
                EVP_EncryptUpdate(context_.get(), plain.data(), &written, target_.first_block(),
                                  static_cast<int>(BLOCK_BYTES)) != 1) {
                tally.failed = true;
                return;
            }
            target_.judge(plain, first + i, tally);
        }
        tally.tried += count;
    }

private:
    const Target& target_;
    std::array<std::uint8_t, BLOCK_BYTES> iv_{};
    std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree> context_;
    bool ready_ = false;
};

#if ORRELIN_AES_NI
// The trial with the processor's AES instructions and no library: AES-256's
// key schedule (FIPS 197, the expansion of Intel's AES-NI paper) and the
// encryption of the counter block, on LANES candidates at once. The lanes'
// instructions interleave, so the AES unit does not wait on one lane's
// result, as a loop written for speed does.
constexpr std::size_t LANES = 8;

using Key = std::array<std::uint8_t, KEY_BYTES>;
using Block = std::array<std::uint8_t, BLOCK_BYTES>;

// x ^ x << 32 ^ x << 64 ^ x << 96: each word of a round key is the one before
// it xored with the word four before.
[[gnu::always_inline, gnu::target("aes")]] inline __m128i spread(__m128i x) {
    x = _mm_xor_si128(x, _mm_slli_si128(x, 4));
    return _mm_xor_si128(x, _mm_slli_si128(x, 8));
}

// Round keys 2r + 2 and 2r + 3 from the two before them (`low`, `high`),
// each applied to the lanes' states as it is made; the last round key
// (ROUND_CONSTANT 0x40) is the 14th, with the last round.
template <int ROUND_CONSTANT, std::size_t L>
[[gnu::always_inline, gnu::target("aes")]] inline void rounds(__m128i (&low)[L], __m128i (&high)[L],
                                                              __m128i (&state)[L]) {
    for (std::size_t l = 0; l < L; ++l) {
        low[l] =
            _mm_xor_si128(spread(low[l]), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(high[l], ROUND_CONSTANT), 0xFF));
    }
    if constexpr (ROUND_CONSTANT == 0x40) {
        for (std::size_t l = 0; l < L; ++l) state[l] = _mm_aesenclast_si128(state[l], low[l]);
    } else {
        for (std::size_t l = 0; l < L; ++l) {
            state[l] = _mm_aesenc_si128(state[l], low[l]);
            high[l] = _mm_xor_si128(spread(high[l]), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(low[l], 0), 0xAA));
            state[l] = _mm_aesenc_si128(state[l], high[l]);
        }
    }
}

// The plaintext's first block under each of the L keys.
template <std::size_t L>
[[gnu::target("aes")]] void first_blocks(const Key* keys, const Block& counter, const std::uint8_t* cipher_block,
                                         Block* plains) {
    const __m128i count_block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counter.data()));
    __m128i low[L], high[L], state[L];
    for (std::size_t l = 0; l < L; ++l) {
        low[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys[l].data()));
        high[l] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(keys[l].data() + 16));
        state[l] = _mm_aesenc_si128(_mm_xor_si128(count_block, low[l]), high[l]);
    }
    rounds<0x01>(low, high, state);
    rounds<0x02>(low, high, state);
    rounds<0x04>(low, high, state);
    rounds<0x08>(low, high, state);
    rounds<0x10>(low, high, state);
    rounds<0x20>(low, high, state);
    rounds<0x40>(low, high, state);
    const __m128i sealed = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cipher_block));
    for (std::size_t l = 0; l < L; ++l) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(plains[l].data()), _mm_xor_si128(state[l], sealed));
    }
}

bool has_aes_ni() { return __builtin_cpu_supports("aes") != 0; }

class AesNiTrial {
public:
    explicit AesNiTrial(const Target& target) : target_(target), counter_(first_counter_block()) {}

    void operator()(std::uint64_t first, std::uint64_t count, Tally& tally) {
        std::array<Key, LANES> keys{};
        std::array<Block, LANES> plains{};
        Candidates candidate(first);
        std::uint64_t i = 0;
        for (; i + LANES <= count; i += LANES) {
            for (Key& key : keys) {
                std::copy_n(candidate.key(), KEY_BYTES, key.begin());
                candidate.next();
            }
            first_blocks<LANES>(keys.data(), counter_, target_.first_block(), plains.data());
            for (std::size_t l = 0; l < LANES; ++l) target_.judge(plains[l], first + i + l, tally);
        }
        for (; i < count; ++i, candidate.next()) {
            std::copy_n(candidate.key(), KEY_BYTES, keys[0].begin());
            first_blocks<1>(keys.data(), counter_, target_.first_block(), plains.data());
            target_.judge(plains[0], first + i, tally);
        }
        tally.tried += count;
    }

private:
    const Target& target_;
    Block counter_;
};
#else
bool has_aes_ni() { return false; }
#endif

struct Run {
    unsigned threads;
    double seconds;
    Tally tally;
    double rate() const { return static_cast<double>(tally.tried) / seconds; }
};

// `total` units of work on `threads` threads, handed out `batch` at a time.
// Each thread makes its own worker, whose `work(first, count, tally)` does
// one batch.
template <class MakeWorker>
Run run_on_threads(unsigned threads, std::uint64_t total, std::uint64_t batch, MakeWorker make_worker) {
    std::atomic<std::uint64_t> next{0};
    std::mutex merge;
    Tally tally;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) {
        pool.emplace_back([&] {
            auto work = make_worker();
            Tally own;
            for (;;) {
                const std::uint64_t first = next.fetch_add(batch);
                if (first >= total) break;
                work(first, std::min(batch, total - first), own);
                if (own.failed) break;
            }
            const std::lock_guard lock(merge);
            tally.add(own);
        });
    }
    for (std::thread& thread : pool) thread.join();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    return Run{threads, seconds.count(), std::move(tally)};
}

struct TrialRun {
    Run run;
    std::uint64_t planted;
    bool found;  // the planted candidate opened the vault, and no other did
};

// `guesses` candidates from the first on; the vault is sealed under the one
// five sevenths of the way along, which no batch starts at.
TrialRun trial_run(Loop loop, unsigned threads, std::uint64_t guesses) {
    const std::uint64_t planted = guesses / 7 * 5 + 3;
    const Vault vault = vault_under(candidate_text(planted));
    const Target target(vault.sealed());
    Run run = [&] {
#if ORRELIN_AES_NI
        if (loop == Loop::aes_ni) return run_on_threads(threads, guesses, BATCH, [&] { return AesNiTrial(target); });
#endif
        return run_on_threads(threads, guesses, BATCH, [&] { return EvpTrial(loop, target); });
    }();
    const bool found = !run.tally.failed && run.tally.tried == guesses && run.tally.opened.size() == 1 &&
                       run.tally.opened.front() == planted;
    return TrialRun{std::move(run), planted, found};
}

Run derivation_run(unsigned threads, std::uint64_t per_thread) {
    const Salt salt{0x5A, 0x17, 0xC3, 0x08, 0x9E, 0x41, 0xD2, 0x6B, 0x33, 0xF0, 0x7C, 0x85, 0x1A, 0xE9, 0x64, 0x2F};
    return run_on_threads(threads, per_thread * threads, 1, [&] {
        return [&salt](std::uint64_t first, std::uint64_t count, Tally& tally) {
            for (std::uint64_t i = 0; i < count; ++i) {
                if (!stretch_key(candidate_text(first + i), salt, STANDARD_KEY_COST, HARDENED_KEYS_BYTES)) {
                    tally.failed = true;
                    return;
                }
                ++tally.tried;
            }
        };
    });
}

// MemAvailable of /proc/meminfo: what the system can give without swapping.
std::uint64_t available_memory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string field;
    std::uint64_t kib = 0;
    while (meminfo >> field >> kib) {
        if (field == "MemAvailable:") return kib * 1024;
        meminfo.ignore(64, '\n');
    }
    return 0;
}

// `value` with `digits` digits after the point.
std::string fixed(double value, int digits) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.*f", digits, value);
    return text.data();
}

// `value` to `digits` significant digits.
std::string significant(double value, int digits) {
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.*g", digits, value);
    return text.data();
}

std::string rate_text(double rate) {
    if (rate >= 1e6) return fixed(rate / 1e6, 1) + " M";
    if (rate >= 1e3) return fixed(rate / 1e3, 1) + " k";
    return fixed(rate, 2);
}

std::string times_text(double ratio) {
    if (ratio >= 1e6) return fixed(ratio / 1e6, 1) + " million";
    return significant(ratio, 3);
}

std::string duration_text(double seconds) {
    constexpr double MINUTE = 60, HOUR = 3600, DAY = 86400, YEAR = 365.25 * DAY;
    if (seconds < 100) return significant(seconds, 2) + " s";
    if (seconds < 100 * MINUTE) return fixed(seconds / MINUTE, 0) + " min";
    if (seconds < 48 * HOUR) return fixed(seconds / HOUR, 1) + " h";
    if (seconds < 2 * YEAR) return fixed(seconds / DAY, 0) + " days";
    return fixed(seconds / YEAR, 0) + " years";
}

void print_row(const char* vault, const char* guess, const std::string& threads, double rate) {
    std::printf("| %s | %s | %s | %s | %s | %s |\n", vault, guess, threads.c_str(), rate_text(rate).c_str(),
                duration_text(WORD_LIST / rate).c_str(),
                duration_text(static_cast<double>(ALL_PASSPHRASES) / rate).c_str());
}

}  // namespace

int main() {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::uint64_t guesses = setting("ORRELIN_BENCH_GUESSES", std::uint64_t{1} << 26);
    const std::uint64_t derivations = setting("ORRELIN_BENCH_DERIVATIONS", 3);
    const std::uint64_t memory = available_memory();
    const std::uint64_t fit = memory / STANDARD_KEY_COST.memory_bytes;
    // Without /proc/meminfo, one derivation for each thread.
    const unsigned stretchers =
        std::max(1u, memory == 0 ? cores : static_cast<unsigned>(std::min<std::uint64_t>(cores, fit)));

    struct Attack {
        const char* guess;
        TrialRun one, all;
    };
    std::vector<Attack> attacks;
    const auto attack = [&](Loop loop, const char* guess) {
        TrialRun one = trial_run(loop, 1, guesses);
        TrialRun all = trial_run(loop, cores, guesses * cores);
        attacks.push_back(Attack{guess, std::move(one), std::move(all)});
    };
    attack(Loop::evp_ctr, "AES-256 key setup, first block in CTR (OpenSSL EVP)");
    attack(Loop::evp_gcm, "AES-256-GCM key and nonce setup, first block (OpenSSL EVP)");
    if (has_aes_ni()) attack(Loop::aes_ni, "AES-256 key schedule, first block (AES-NI, 8 keys interleaved)");
    const Run argon_one = derivation_run(1, derivations);
    const Run argon_all = derivation_run(stretchers, derivations);

    std::printf("| vault | one guess | threads | guesses/s | 10^7 words | 26^8 passphrases |\n");
    std::printf("|---|---|---:|---:|---:|---:|\n");
    double fastest_one = 0, fastest_all = 0;
    for (const Attack& a : attacks) {
        print_row("standard", a.guess, "1", a.one.run.rate());
        print_row("standard", a.guess, std::to_string(cores), a.all.run.rate());
        fastest_one = std::max(fastest_one, a.one.run.rate());
        fastest_all = std::max(fastest_all, a.all.run.rate());
    }
    const char* argon = "Argon2id, 3 passes over 256 MiB, 1 lane (libsodium)";
    print_row("hardened", argon, "1", argon_one.rate());
    print_row("hardened", argon, std::to_string(stretchers), argon_all.rate());

    std::printf(
        "\nA guess at a hardened vault costs %s times the fastest at a standard vault on one thread, %s "
        "times on all.\n",
        times_text(fastest_one / argon_one.rate()).c_str(), times_text(fastest_all / argon_all.rate()).c_str());
    std::printf("%u hardware threads; the derivations ran %u at once (%.1f GiB available, room for %llu).\n", cores,
                stretchers, static_cast<double>(memory) / (1u << 30), static_cast<unsigned long long>(fit));

    bool ok = true;
    if (argon_one.tally.failed || argon_all.tally.failed) {
        std::fprintf(stderr, "attack_cost: a derivation failed\n");
        ok = false;
    }
    for (const Attack& a : attacks) {
        for (const TrialRun* run : {&a.one, &a.all}) {
            std::printf("%s, %u thread%s: %llu of %llu candidates read as a name and were opened in full; ", a.guess,
                        run->run.threads, run->run.threads == 1 ? "" : "s",
                        static_cast<unsigned long long>(run->run.tally.plausible),
                        static_cast<unsigned long long>(run->run.tally.tried));
            if (run->found) {
                std::printf("\"%s\" (candidate %llu) opened the vault.\n", candidate_text(run->planted).c_str(),
                            static_cast<unsigned long long>(run->planted));
            } else {
                std::printf("the key \"%s\" was NOT found.\n", candidate_text(run->planted).c_str());
                ok = false;
            }
        }
        // Every loop decrypts the same first blocks under the same keys.
        if (a.one.run.tally.plausible != attacks.front().one.run.tally.plausible ||
            a.all.run.tally.plausible != attacks.front().all.run.tally.plausible) {
            std::printf("%s read other first blocks than the first loop.\n", a.guess);
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
