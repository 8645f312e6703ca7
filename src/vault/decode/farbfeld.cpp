// PLACEHOLDER: replaced by the real decoder.
#include "vault/decode/decoders.h"

Result<RgbaRaster> decode_farbfeld(FileBytes) { return fail("farbfeld pictures cannot be opened yet"); }
