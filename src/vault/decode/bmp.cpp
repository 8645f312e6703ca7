// PLACEHOLDER: replaced by the real decoder.
#include "vault/decode/decoders.h"

Result<RgbaRaster> decode_bmp(FileBytes) { return fail("BMP pictures cannot be opened yet"); }
Result<RgbaRaster> decode_dib(FileBytes, bool) { return fail("BMP pictures cannot be opened yet"); }
