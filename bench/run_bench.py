#!/usr/bin/python3
"""Runs Orrelin's hide and reveal beside the floor and the peers on photos of
several sizes and prints a Markdown table of medians, ranges, ratios and peak
memory. Called by scripts/bench: run_bench.py BIN_DIR WORK_DIR REPEATS PHOTO...
ORRELIN_BENCH_PEERS=0 leaves the peers out."""
import os
import statistics
import subprocess
import sys
import time

bin_dir, work, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3])
photos = sys.argv[4:]
here = os.path.dirname(os.path.abspath(__file__))
ref = os.path.join(here, "ref")
KEY = b"benchmark key\n"
SECRET_BYTES = 1 << 20


def run_once(command, stdin=b""):
    """Wall time in seconds and peak resident memory in MiB of one run."""
    start = time.perf_counter()
    process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    process.stdin.write(stdin)
    process.stdin.close()
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter() - start
    err = process.stderr.read().decode()
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode != 0:
        raise SystemExit(f"{' '.join(command)} failed: {err}")
    return elapsed, usage.ru_maxrss / 1024


def measure(command, stdin=b"", times=repeats):
    runs = [run_once(command, stdin) for _ in range(times)]
    seconds = [r[0] for r in runs]
    return statistics.median(seconds), min(seconds), max(seconds), max(r[1] for r in runs)


def pixels_of(photo):
    out = subprocess.run(["identify", "-format", "%w %h", photo], capture_output=True, text=True, check=True)
    w, h = map(int, out.stdout.split())
    return w, h


os.makedirs(work, exist_ok=True)
secret = os.path.join(work, "secret.bin")
with_peers = os.environ.get("ORRELIN_BENCH_PEERS", "1") != "0"

print("| photo | what | median s | range s | × floor | peak MiB | peak / raster |")
print("|---|---|---:|---:|---:|---:|---:|")
for photo in photos:
    w, h = pixels_of(photo)
    raster_mib = w * h * 4 / 2**20
    # 1 MiB of secret, or what the photo holds beside the frame and a 10-byte name.
    secret_bytes = min(SECRET_BYTES, 3 * w * h // 8 - 31)
    with open(secret, "wb") as f:
        f.write(os.urandom(secret_bytes))
    label = f"{w}×{h} ({w * h / 1e6:.1f} MP, {secret_bytes / 2**20:.2f} MiB secret)"
    vault = os.path.join(work, "vault.png")
    out = os.path.join(work, "out.bin")
    vault_py = os.path.join(work, "vault-py.png")

    floor = measure([os.path.join(bin_dir, "hide_floor"), photo])
    rows = [("floor: JPEG decode + libdeflate 9", floor)]
    rows.append(("**orrelin-vault hide**", measure([os.path.join(bin_dir, "orrelin-vault"), "hide", photo, secret, vault], KEY)))
    rows.append(("**orrelin-vault reveal**", measure([os.path.join(bin_dir, "orrelin-vault"), "reveal", vault, out], KEY)))
    peers = max(1, min(repeats, 3)) if with_peers else 0
    if peers:
        rows.append(("Python zlib 9, our format", measure(["/usr/bin/python3", os.path.join(ref, "zlib_hide.py"), photo, secret, vault_py], KEY, peers)))
        rows.append(("Pillow + numpy hide", measure(["/usr/bin/python3", os.path.join(ref, "pillow_hide.py"), photo, secret, vault_py], KEY, peers)))
        rows.append(("Pillow + numpy reveal", measure(["/usr/bin/python3", os.path.join(ref, "pillow_reveal.py"), vault, out], KEY, peers)))
        rows.append(("ImageMagick convert → PNG32", measure(["convert", photo, "PNG32:" + os.path.join(work, "im.png")], b"", peers)))
        rows.append(("ImageMagick convert → PNG32, level 9", measure(["convert", photo, "-quality", "95", "PNG32:" + os.path.join(work, "im9.png")], b"", peers)))
    for what, (median, low, high, peak) in rows:
        print(f"| {label} | {what} | {median:.3f} | {low:.3f}–{high:.3f} | {median / floor[0]:.2f} | {peak:.0f} | {peak / raster_mib:.2f} |")
    sys.stdout.flush()
