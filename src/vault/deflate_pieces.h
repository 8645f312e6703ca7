// One zlib stream (RFC 1950) compressed a piece at a time, so that a run can
// report between the pieces of a picture that takes seconds to compress.
//
// libdeflate compresses a whole buffer in one call and has no streaming
// interface. So the data is cut into pieces of PIECE_BYTES, each deflated on
// its own (RFC 1951, raw), and the pieces are joined into one deflate stream:
//
//   78 DA | piece 0 | 000 pad 00 00 FF FF | piece 1 | ... | last piece | adler32
//
// Every piece but the last has the final-block bit of its last block cleared
// and is followed by an empty stored block (a sync flush: the block header
// 000, zero bits to the next byte, then LEN 0000 and NLEN FFFF), which puts
// the next piece on a byte boundary; the last piece keeps its final block.
// The adler32 of the whole data ends the stream, big-endian. Each piece
// starts with an empty window, so a match never reaches into the piece
// before: with deflate's 32 KiB window that costs a few bytes a piece.
//
// Finding a piece's last block takes a walk over its blocks: the header of
// each, its code tables, and every code of the block read through a lookup
// table, without writing anything out.
//
// The same data always gives the same stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "base/progress.h"

namespace orrelin {

inline constexpr std::size_t PIECE_BYTES = std::size_t{512} << 10;

// The most bytes deflate_in_pieces can write for `size` bytes of data.
std::size_t pieces_bound(std::size_t size);

// Compresses `data` at libdeflate's `level` into `out`, which has room for
// pieces_bound(data.size()) bytes, and gives the stream's size. Each piece
// compressed is reported to `progress` as a part of the data; nothing when
// it says to stop.
std::optional<std::size_t> deflate_in_pieces(std::span<const std::uint8_t> data, int level, std::span<std::uint8_t> out,
                                             const Progress& progress = {});

// Where the final block of the raw deflate stream `stream` starts and where
// its last block ends, in bits from its first byte; nothing when the stream
// is not one libdeflate could have written (a block of a reserved type, a
// code that is not in its table, an end past the bytes).
struct FinalBlock {
    std::size_t header_bit;
    std::size_t end_bit;
};
std::optional<FinalBlock> find_final_block(std::span<const std::uint8_t> stream);

}  // namespace orrelin
