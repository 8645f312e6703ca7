#!/usr/bin/python3
"""What the hardened vault costs its user: orrelin-vault hide and reveal of
both kinds on photos of several sizes, one key derivation, and the reading of
every slot of the vault, with peak memory, against the goals (a hardened hide
within a standard hide and one derivation, plus 10 %; a hardened reveal
within one derivation and the reading of the slots, plus 10 %; peak memory
within the standard one and 256 MiB, plus 10 %). Prints a Markdown table.
Called by scripts/bench: run_hardened_bench.py BIN_DIR WORK_DIR REPEATS PHOTO..."""
import os
import statistics
import subprocess
import sys
import time

bin_dir, work, repeats = sys.argv[1], sys.argv[2], int(sys.argv[3])
photos = sys.argv[4:]
tool = os.path.join(bin_dir, "orrelin-vault")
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
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{' '.join(command)} failed: {process.stderr.read().decode()}")
    return elapsed, usage.ru_maxrss / 1024


def measure(command, stdin=KEY):
    runs = [run_once(command, stdin) for _ in range(repeats)]
    return statistics.median(r[0] for r in runs), max(r[1] for r in runs)


os.makedirs(work, exist_ok=True)
secret = os.path.join(work, "secret.bin")
out = os.path.join(work, "out.bin")
# One derivation: a hardened hide of a few bytes into a 32 x 32 picture.
tiny = os.path.join(work, "tiny.png")
subprocess.run(["convert", "-size", "32x32", "plasma:", "PNG32:" + tiny], check=True)
with open(os.path.join(work, "tiny.bin"), "wb") as f:
    f.write(b"x")
derivation, derivation_peak = measure([tool, "hide", "--hardened", tiny, os.path.join(work, "tiny.bin"),
                                       os.path.join(work, "tiny-vault.png")])
print(f"One derivation (a hardened hide into 32×32): {derivation:.3f} s, peak {derivation_peak:.0f} MiB.\n")

print("| photo | standard hide s | hardened hide s | goal s | standard reveal s | hardened reveal s "
      "| slots read s | goal s | standard peak MiB | hardened peak MiB | goal MiB |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for photo in photos:
    w, h = map(int, subprocess.run(["identify", "-format", "%w %h", photo], capture_output=True, text=True,
                                   check=True).stdout.split())
    secret_bytes = min(SECRET_BYTES, 3 * w * h // 8 - 64)
    with open(secret, "wb") as f:
        f.write(os.urandom(secret_bytes))
    standard = os.path.join(work, "standard.png")
    hardened = os.path.join(work, "hardened.png")
    s_hide, s_hide_peak = measure([tool, "hide", photo, secret, standard])
    h_hide, h_hide_peak = measure([tool, "hide", "--hardened", photo, secret, hardened])
    s_reveal, s_reveal_peak = measure([tool, "reveal", standard, out])
    h_reveal, h_reveal_peak = measure([tool, "reveal", hardened, out])
    # Every slot of the vault read: capacity --hardened decodes the whole PNG
    # and counts its carrying slots.
    slots, _ = measure([tool, "capacity", "--hardened", hardened], b"")
    hide_goal = (s_hide + derivation) * 1.1
    reveal_goal = (derivation + slots) * 1.1
    s_peak, h_peak = max(s_hide_peak, s_reveal_peak), max(h_hide_peak, h_reveal_peak)
    peak_goal = (s_peak + 256) * 1.1
    mark = lambda value, goal: f"{value:.3f}" + ("" if value <= goal else " ✗")
    print(f"| {w}×{h} ({w * h / 1e6:.1f} MP, {secret_bytes / 2**20:.2f} MiB) | {s_hide:.3f} | {mark(h_hide, hide_goal)} "
          f"| {hide_goal:.3f} | {s_reveal:.3f} | {mark(h_reveal, reveal_goal)} | {slots:.3f} | {reveal_goal:.3f} "
          f"| {s_peak:.0f} | {h_peak:.0f}{'' if h_peak <= peak_goal else ' ✗'} | {peak_goal:.0f} |")
    sys.stdout.flush()
