// A PNG read one row at a time, each row converted to 8-bit RGBA as
// decode_png converts it. The reveal reads a vault's frame this way and stops
// at the frame's end, so its cost follows the secret, not the picture.
#pragma once

#include <cstdint>
#include <memory>

#include "vault/picture/decode/decoders.h"

namespace orrelin {

class PngRows {
public:
    // Reads the header and checks the decode ceiling; the rows come later.
    static Result<PngRows> open(FileBytes file);

    PngRows(PngRows&&) noexcept;
    PngRows& operator=(PngRows&&) noexcept;
    ~PngRows();

    std::uint32_t width() const;
    std::uint32_t height() const;
    // Interlaced pictures deliver no row complete before the last pass.
    bool interlaced() const;

    // The next row's width * 4 bytes, top to bottom. Not for interlaced pictures.
    Result<> read_row(std::uint8_t* rgba);

    struct State;

private:
    explicit PngRows(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orrelin
