#!/usr/bin/python3
"""The window at rest beside Dear ImGui's own example, side by side in one
run: each program is started in turn on one private Xvfb, watched from the X
server by first_frame (time to the first drawn frame, then resident and
anonymous memory after a rest), and the medians are printed as a Markdown
table with the two ratios. Called by scripts/bench:
run_window_bench.py BIN_DIR REPEATS"""
import os
import statistics
import subprocess
import sys
import time

bin_dir, repeats = sys.argv[1], int(sys.argv[2])
REST_SECONDS = "2"
programs = [("Dear ImGui example_glfw_opengl3", os.path.join(bin_dir, "example_glfw_opengl3")),
            ("**Orrelin**", os.path.join(bin_dir, "Orrelin"))]


def free_display():
    for number in range(140, 400):
        if not os.path.exists(f"/tmp/.X11-unix/X{number}") and not os.path.exists(f"/tmp/.X{number}-lock"):
            return f":{number}"
    raise SystemExit("run_window_bench: no free X display")


display = free_display()
# A black root window, so a window not drawn yet shows one colour.
xvfb = subprocess.Popen(["Xvfb", display, "-br", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
try:
    env = dict(os.environ, DISPLAY=display)
    for _ in range(100):
        if subprocess.run(["xdpyinfo"], env=env, capture_output=True).returncode == 0:
            break
        time.sleep(0.1)
    runs = {name: [] for name, _ in programs}
    # One warm-up run each (shader caches, page cache), then alternating runs.
    for round_number in range(repeats + 1):
        for name, path in programs:
            out = subprocess.run([os.path.join(bin_dir, "first_frame"), REST_SECONDS, path], env=env,
                                 capture_output=True, text=True)
            if out.returncode != 0:
                raise SystemExit(f"first_frame {path} failed: {out.stderr}")
            if round_number > 0:
                runs[name].append([float(v) for v in out.stdout.split()])
finally:
    xvfb.terminate()
    xvfb.wait()

medians = {}
print("| program | first frame ms (median, range) | resident MiB at rest | anonymous MiB at rest |")
print("|---|---:|---:|---:|")
for name, _ in programs:
    values = runs[name]
    ms = [v[0] for v in values]
    rss = statistics.median(v[1] for v in values) / 1024
    anon = statistics.median(v[2] for v in values) / 1024
    medians[name] = (statistics.median(ms), rss, anon)
    print(f"| {name} | {medians[name][0]:.0f} ({min(ms):.0f}–{max(ms):.0f}) | {rss:.1f} | {anon:.1f} |")
example, ours = (medians[name] for name, _ in programs)
print()
print(f"Orrelin / example: first frame {ours[0] / example[0]:.2f} (target ≤ 1.20), "
      f"resident {ours[1] / example[1]:.2f} (target ≤ 1.15), anonymous {ours[2] / example[2]:.2f}")
