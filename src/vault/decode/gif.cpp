// PLACEHOLDER: replaced by the real decoder.
#include "vault/decode/decoders.h"

Result<RgbaRaster> decode_gif(FileBytes) { return fail("GIF pictures cannot be opened yet"); }
