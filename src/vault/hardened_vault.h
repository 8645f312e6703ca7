// The hardened vault: a second kind of vault, chosen when saving, in which
// nothing but a random salt can be read without the key, and whose bits lie
// where only the key tells, written by adding or taking away one.
//
// Slots. The carrying slots are the red, green and blue samples of every
// pixel whose alpha is not 0, in raster order: pixel p = y * width + x, if
// its alpha is not 0, gives the next three slots, its red, green and blue
// sample. N is their number. Alpha is never changed, so N is the same when
// the vault is read.
//
// Bits. Bit b of a byte sequence is bit b % 8 (0 the least significant) of
// its byte b / 8. A slot carries the low bit of its sample.
//
//   +----------+---------------------------------------------------------+
//   | salt     | 16 bytes from the system's random source: 128 bits in   |
//   |          | the slots SALT_ORDER(0) ... SALT_ORDER(127)             |
//   +----------+---------------------------------------------------------+
//   | keys     | Argon2id, version 0x13, 1 lane, 3 passes, 256 MiB       |
//   |          | (m = 262144 KiB), no secret, no associated data, over   |
//   |          | every byte of the key text (UTF-8 as typed) and the     |
//   |          | salt: a 48-byte tag. Bytes 0-31 are the cipher key,     |
//   |          | bytes 32-47 the position key.                           |
//   +----------+---------------------------------------------------------+
//   | data     | sealed_length: AES-256-GCM under the cipher key, nonce  |
//   |          | 00 00 00 00 00 00 00 00 00 00 00 01, of the 4-byte      |
//   |          | little-endian length of `sealed`: 4 bytes and the tag,  |
//   |          | 20 bytes.                                               |
//   |          | sealed: AES-256-GCM under the cipher key, nonce         |
//   |          | 00 ... 00 02, of one VaultPayload (payload.h): the      |
//   |          | ciphertext, then the 16-byte tag.                       |
//   |          | Data bit j goes to the j-th slot of DATA_ORDER(0),      |
//   |          | DATA_ORDER(1), ... that is not a salt slot.             |
//   +----------+---------------------------------------------------------+
//
// No associated data is sealed. Neither seal can be changed unnoticed: a
// changed length fails its own tag, and a changed bit of the payload the
// payload's. The key is new with every salt, so the two fixed nonces never
// meet the same key twice. A vault takes 16 + 20 + 16 + 1 + name + content
// bytes, in whole bytes of slots: it fits when 8 * that <= N.
//
// The two orders. Each is a permutation of [0, N) given by a Feistel network
// on B = max(2, bit width of N - 1) bits, walked in cycles: the network is
// applied to x again until the result is below N. The B bits split into a
// high half H of B / 2 bits (rounded down) and a low half L of the rest.
// There are 4 rounds, r = 0 to 3: rounds 0 and 2 set H ^= F(r, L) mod 2^|H|,
// rounds 1 and 3 set L ^= F(r, H) mod 2^|L|. F(r, v) is the first 8 bytes,
// read little-endian, of AES-128 under a 16-byte key of the block made of
// the 8 little-endian bytes of v + r * 2^40 + B * 2^48 and 8 zero bytes.
// SALT_ORDER's key is the 16 ASCII bytes "keyless salt map" (it needs no
// secret: it only keeps the salt from being a dense strip); DATA_ORDER's key
// is the position key.
//
// Writing. A slot whose low bit already holds its bit is left alone;
// otherwise its sample gets 1 added or taken away, chosen at random (255
// only goes down, 0 only up).
//
// A standard frame in the photo. A photo that is itself a standard vault
// (frame.h) would still open as that vault, which the reveal tries first,
// and still look like one. So when the photo's standard slots 0 to 31 (those
// of every pixel, bits.h) hold a length L of at least 17 (a name's length
// byte and a tag) with 4 + L bytes within the picture, each of its standard
// slots 0 to 8 * (4 + L) - 1 that the salt and the data leave alone gets a
// random bit, written as above with a random direction, in pixels of alpha 0
// too, where the standard vault wrote as well. Afterwards that frame opens
// under no key but by chance (each slot's bit is random), and nothing else
// of the photo changes.
//
// Reading. The salt's slots give the salt, the salt and the key text give
// the keys, the first 20 data bytes give the length, which must open and
// fit, and the data after it gives the payload, which must open.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/progress.h"
#include "base/result.h"
#include "vault/hardened_key.h"
#include "vault/picture/raster.h"
#include "vault/secure_bytes.h"

namespace orrelin {

// What a hardened vault takes besides the name and the content: the salt,
// the sealed length, the payload's tag and its name's length byte.
inline constexpr std::uint64_t HARDENED_OVERHEAD_BYTES = 16 + 20 + 16 + 1;

// The bytes a hardened vault of a file of `content_bytes` under a name of
// `name_bytes` takes.
std::uint64_t hardened_frame_bytes(std::uint64_t name_bytes, std::uint64_t content_bytes);

// The whole bytes the carrying slots of `raster` hold: floor(N / 8).
std::uint64_t hardened_capacity(const RgbaRaster& raster);

// The low bits of every carrying slot of a picture, in slot order, packed
// 64 to a word (slot i is bit i % 64 of word i / 64).
class SlotBits {
public:
    // Room for `most_slots` bits, taken at once: 3 a pixel of the picture.
    explicit SlotBits(std::uint64_t most_slots = 0);
    // Takes in one more row of `width` RGBA pixels.
    void take_row(std::span<const std::uint8_t> rgba);
    std::uint64_t count() const { return count_; }
    bool bit(std::uint64_t slot) const { return ((words_[slot / 64] >> (slot % 64)) & 1) != 0; }
    // Asks for the word of `slot` to be fetched into the cache ahead of its use.
    void prefetch(std::uint64_t slot) const { __builtin_prefetch(&words_[slot / 64]); }

private:
    std::vector<std::uint64_t> words_;
    std::uint64_t count_ = 0;
};

SlotBits slot_bits_of(const RgbaRaster& raster);

// A hardened vault sealed and ready to be written into a picture: the salt,
// the position key, the data bytes (the sealed length, then the sealed
// payload) and one random bit for each bit of the salt and the data, which
// says whether a slot that must change goes up or down.
struct HardenedFrame {
    Salt salt{};
    SecureBytes position_key;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> directions;  // size() bytes: the salt's bits, then the data's

    // The bytes the frame takes in a picture: the salt and the data.
    std::uint64_t size() const { return SALT_BYTES + data.size(); }
};

// Seals `payload` (a VaultPayload) under the key text with a new salt. The
// system's words when the random source or the derivation's memory fails;
// ENCRYPTION_FAILED when the cipher does.
Result<HardenedFrame> seal_hardened_frame(std::span<const std::uint8_t> payload, std::string_view key_text,
                                          const KeyCost& cost);

// Writes the frame into `raster`, and random bits over a standard frame the
// photo holds (above); SECRET_TOO_LARGE, with the frame's bytes and what the
// picture holds, when it does not fit, and then the raster is unchanged;
// ENCRYPTION_FAILED when the cipher of the slot order fails, and the
// system's words when its random source does. The bits written, the frame's
// and then the random ones, are reported to `progress`; told to stop, it
// gives STOPPED, with the raster written in part.
Result<> embed_hardened_frame(RgbaRaster& raster, const HardenedFrame& frame, const Progress& progress = {});

// Both of the above, in order.
Result<> write_hardened_vault(RgbaRaster& raster, std::span<const std::uint8_t> payload, std::string_view key_text,
                              const KeyCost& cost);

// The payload of the hardened vault in `slots` under the key text. WRONG_KEY
// when the picture holds too few slots, when the length does not open or
// does not fit, or when the payload does not open: without the key a
// hardened vault is a picture like any other. The derivation, one call that
// cannot be split, is reported to `progress` before and after, as
// RunStep::DERIVING_KEY; told to stop there, it gives STOPPED.
Result<SecureBytes> read_hardened_vault(const SlotBits& slots, std::string_view key_text, const KeyCost& cost,
                                        const Progress& progress = {});

}  // namespace orrelin
