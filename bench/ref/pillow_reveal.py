"""A reveal with Pillow and numpy: pillow_reveal.py VAULT OUTPUT (key on stdin)."""
import sys

import numpy as np
from PIL import Image

from common import key_from_stdin, open_frame

vault, output = sys.argv[1:3]
key = key_from_stdin()
pixels = np.array(Image.open(vault).convert("RGBA"))
rgb = pixels[:, :, :3].reshape(-1)
carried = np.packbits(rgb[: rgb.size // 8 * 8] & 1, bitorder="little").tobytes()
name, content = open_frame(key, carried)
with open(output, "wb") as f:
    f.write(content)
