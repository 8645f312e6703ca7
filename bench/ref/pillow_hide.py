"""A hide as one would write it with Pillow and numpy: pillow_hide.py PHOTO SECRET VAULT (key on stdin)."""
import os
import sys

import numpy as np
from PIL import Image

from common import frame, key_from_stdin

photo, secret, vault = sys.argv[1:4]
key = key_from_stdin()
with open(secret, "rb") as f:
    data = frame(key, os.path.basename(secret).encode(), f.read())
pixels = np.array(Image.open(photo).convert("RGBA"))
rgb = pixels[:, :, :3].reshape(-1)
bits = np.unpackbits(np.frombuffer(data, dtype=np.uint8), bitorder="little")
rgb[: bits.size] = (rgb[: bits.size] & 0xFE) | bits
pixels[:, :, :3] = rgb.reshape(pixels.shape[0], pixels.shape[1], 3)
Image.fromarray(pixels, "RGBA").save(vault, format="PNG", compress_level=9)
