// PLACEHOLDER: replaced by the real decoder.
#include "vault/decode/decoders.h"

Result<RgbaRaster> decode_jpeg(FileBytes) { return fail("JPEG pictures cannot be opened yet"); }
