// PLACEHOLDER: replaced by the real decoder.
#include "vault/decode/decoders.h"

Result<RgbaRaster> decode_dds(FileBytes) { return fail("DDS pictures cannot be opened yet"); }
