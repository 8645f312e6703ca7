"""A hide writing Orrelin's exact vault format (filter 0 on every row, zlib at
level 9, no other chunks) with Pillow for decoding and Python's zlib:
zlib_hide.py PHOTO SECRET VAULT (key on stdin)."""
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image

from common import frame, key_from_stdin

photo, secret, vault = sys.argv[1:4]
key = key_from_stdin()
with open(secret, "rb") as f:
    data = frame(key, os.path.basename(secret).encode(), f.read())
pixels = np.array(Image.open(photo).convert("RGBA"))
height, width = pixels.shape[:2]
rgb = pixels[:, :, :3].reshape(-1)
bits = np.unpackbits(np.frombuffer(data, dtype=np.uint8), bitorder="little")
rgb[: bits.size] = (rgb[: bits.size] & 0xFE) | bits
pixels[:, :, :3] = rgb.reshape(height, width, 3)
scanlines = np.zeros((height, width * 4 + 1), dtype=np.uint8)
scanlines[:, 1:] = pixels.reshape(height, width * 4)


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


with open(vault, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n")
    f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)))
    f.write(chunk(b"IDAT", zlib.compress(scanlines.tobytes(), 9)))
    f.write(chunk(b"IEND", b""))
