#!/usr/bin/env python3
"""Reads back what Orrelin.exe carries: a GUI-subsystem program linked with no
DLL of its own, one language-neutral icon group with a single 1024 x 1024
RGBA PNG entry, a version record of 1.4.3 (1.4.3.0), no manifest, and the
call that turns ghosting off.
The resources are listed and extracted with icoutils' wrestool.

    check_resources.py ORRELIN_EXE OBJDUMP
"""
import struct
import subprocess
import sys

exe, objdump = sys.argv[1], sys.argv[2]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def wrestool(*args):
    return subprocess.run(["wrestool", *args, exe], check=True, capture_output=True).stdout


# The PE header: subsystem 2 is the Windows GUI (3 would open a console).
with open(exe, "rb") as f:
    image = f.read()
pe = struct.unpack_from("<I", image, 0x3C)[0]
check(image[pe:pe + 4] == b"PE\0\0", "a PE image")
optional = pe + 24
check(struct.unpack_from("<H", image, optional + 68)[0] == 2, "GUI subsystem")

# Only the system's own DLLs: nothing of MinGW (libstdc++, libgcc, winpthread) or of ours.
dump = subprocess.run([objdump, "-p", exe], check=True, capture_output=True, text=True).stdout
dlls = sorted({line.split(":", 1)[1].strip().lower() for line in dump.splitlines() if "DLL Name:" in line})
system = {"kernel32.dll", "user32.dll", "gdi32.dll", "shell32.dll", "ole32.dll", "oleaut32.dll", "opengl32.dll",
          "bcrypt.dll", "msvcrt.dll", "advapi32.dll", "comdlg32.dll", "uuid.dll", "imm32.dll", "shcore.dll",
          "dwmapi.dll", "winmm.dll", "uxtheme.dll", "version.dll"}
check(all(d in system or d.startswith("api-ms-win-") for d in dlls), f"only system DLLs, got {dlls}")
# Ghosting is turned off at start (Wine has no ghost windows to show it).
imported = {line.split()[-1] for line in dump.splitlines() if line.startswith("\t") and len(line.split()) >= 2}
check("DisableProcessWindowsGhosting" in imported, "DisableProcessWindowsGhosting imported")

# The resource list: one icon, one icon group, one version record, all language 0, nothing else.
listing = wrestool("-l").decode()
entries = [dict(part.split("=", 1) for part in line.replace("[", "").replace("]", "").split() if "=" in part)
           for line in listing.splitlines() if line.strip()]
types = sorted(e.get("--type") for e in entries)
check(types == ["14", "16", "3"], f"exactly an icon, an icon group and a version record, got {listing!r}")
check(all(e.get("--language") == "0" for e in entries), f"language-neutral resources, got {listing!r}")
check(not any(e.get("--type") == "24" for e in entries), "no manifest")

# The icon group: one entry of 32 bits per pixel, the size given as 0 (256 or more).
group = wrestool("-x", "--raw", "-t14")
reserved, kind, count = struct.unpack_from("<HHH", group, 0)
check((reserved, kind, count) == (0, 1, 1), f"an icon group with one entry, got {(reserved, kind, count)}")
width, height, colours, _, planes, bits, size, ident = struct.unpack_from("<BBBBHHIH", group, 6)
check((width, height, bits) == (0, 0, 32), f"entry of 32 bits, size in the picture, got {(width, height, bits)}")

# The icon itself: a PNG of 1024 x 1024, 8 bits a sample, RGBA (colour type 6).
icon = wrestool("-x", "--raw", "-t3")
check(len(icon) == size, "the group's entry has the icon's size")
check(icon[:8] == b"\x89PNG\r\n\x1a\n" and icon[12:16] == b"IHDR", "the icon is a PNG")
png_width, png_height, depth, colour_type = struct.unpack_from(">IIBB", icon, 16)
check((png_width, png_height, depth, colour_type) == (1024, 1024, 8, 6),
      f"1024 x 1024 RGBA, got {(png_width, png_height, depth, colour_type)}")

# The version record: the fixed block holds 1.4.3.0 for file and product, strings "1.4.3", neutral language.
version = wrestool("-x", "--raw", "-t16")
fixed = version.find(struct.pack("<I", 0xFEEF04BD))
check(fixed > 0, "a fixed version part")
file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", version, fixed + 8)
check((file_ms, file_ls) == (0x00010004, 0x00030000), f"file version 1.4.3.0, got {file_ms:#x} {file_ls:#x}")
check((product_ms, product_ls) == (0x00010004, 0x00030000), f"product version 1.4.3.0, got {product_ms:#x} {product_ls:#x}")
text = version.decode("utf-16-le", errors="replace")


def string_value(name):
    at = text.find(name + "\0")
    if at < 0:
        return None
    start = at + len(name) + 1
    while text[start] == "\0":  # padding to a 32-bit boundary
        start += 1
    return text[start:text.index("\0", start)]


check(string_value("FileVersion") == "1.4.3", f"FileVersion \"1.4.3\", got {string_value('FileVersion')!r}")
check(string_value("ProductVersion") == "1.4.3", f"ProductVersion \"1.4.3\", got {string_value('ProductVersion')!r}")
check("000004B0" in text or "000004b0" in text, "a language-neutral Unicode string table")
translation = version.find("Translation\0".encode("utf-16-le"))
value_at = (translation + 24 + 3) & ~3  # the value follows the key, aligned to 32 bits
check(translation > 0 and version[value_at:value_at + 4] == struct.pack("<HH", 0, 1200),
      "translation: neutral language, Unicode")

for failure in failures:
    print("FAILED:", failure)
print("resources of", exe, "as expected" if not failures else f"differ in {len(failures)} checks")
sys.exit(1 if failures else 0)
