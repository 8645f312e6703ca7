// Reading the low bits of every carrying slot of a picture file, for the
// hardened vault, whose bits may lie anywhere in the picture. A PNG that is
// not interlaced (the usual vault) is read row by row and its pixels are
// never held whole: the bits take 3 bits of memory a pixel. Any other
// picture is decoded whole first. The messages are those of loading the
// picture. The rows are reported to `progress`; told to stop, it gives
// STOPPED.
#pragma once

#include "base/result.h"
#include "vault/hardened_vault.h"
#include "vault/picture/picture_file.h"

namespace orrelin {

Result<SlotBits> read_slot_bits(const PictureFile& file, const Progress& progress = {});

}  // namespace orrelin
