#!/usr/bin/env python3
"""Measures trasko against cp, rsync and mtools on the same machine in the same run.

Prints one table row per job: the median wall time of trasko and of the tool it is compared
with, their ratio, and trasko's peak memory. Run it as `bench/run.py` (it builds trasko first);
`--quick` uses smaller trees for a fast look.
"""
import argparse
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def build_trasko():
    build = os.path.join(ROOT, "build", "release")
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                    "-DTRASKO_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j", str(os.cpu_count() or 2), "--target",
                    "trasko"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "src", "app", "trasko")


def need(tool, package):
    if shutil.which(tool):
        return
    if os.geteuid() == 0 and shutil.which("apt-get"):
        subprocess.run(["apt-get", "install", "-y", package], check=True,
                       stdout=subprocess.DEVNULL)
    if not shutil.which(tool):
        sys.exit(f"bench: {tool} is missing; install the Debian package {package}")


GNU_TIME = "/usr/bin/time"


def run_once(argv, cwd=None):
    """Runs a command with its output thrown away; returns (seconds, peak resident KiB).

    Every command runs under GNU time, which reports the peak memory of the command alone: a
    child of this script would start as a copy of the Python process, and the kernel counts
    that copy's pages into the peak of whatever the child runs. The small cost of time itself
    is in every measurement alike.
    """
    with tempfile.NamedTemporaryFile("r", prefix="bench-rss-") as rss:
        start = time.perf_counter()
        proc = subprocess.run([GNU_TIME, "-q", "-f", "%M", "-o", rss.name] + argv, cwd=cwd,
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE)
        seconds = time.perf_counter() - start
        if proc.returncode != 0:
            err = proc.stderr.decode(errors="replace")
            sys.exit(f"bench: {' '.join(argv)} failed ({proc.returncode}): {err}")
        peak = rss.read().split()
    return seconds, int(peak[-1]) if peak else 0


def measure(argv, repeat, before=None, cwd=None):
    """Median time and largest peak memory over `repeat` runs; `before` runs before each."""
    times, peaks = [], []
    for _ in range(repeat):
        if before:
            before()
        seconds, peak = run_once(argv, cwd)
        times.append(seconds)
        peaks.append(peak)
    return statistics.median(times), max(peaks)


def make_tree(path, dirs, files_per_dir, size):
    os.makedirs(path)
    payload = os.urandom(size)
    for d in range(dirs):
        sub = os.path.join(path, f"D{d:03d}")
        os.mkdir(sub)
        for f in range(files_per_dir):
            with open(os.path.join(sub, f"F{f:04d}.DAT"), "wb") as out:
                out.write(payload)
    return dirs * files_per_dir


def fresh(path):
    def reset():
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
    return reset


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--quick", action="store_true", help="small trees, one run each")
    parser.add_argument("--dir", default=None, help="where to build the trees (default: /tmp)")
    parser.add_argument("--trasko", default=None, help="a trasko executable to measure "
                        "(default: build one in build/release)")
    args = parser.parse_args()

    need(GNU_TIME, "time")
    need("rsync", "rsync")
    need("mcopy", "mtools")
    trasko = args.trasko or build_trasko()
    repeat = 1 if args.quick else 3
    # Runs of a few milliseconds vary more: more of them make a steadier median.
    small_repeat = 5 if args.quick else 21
    dirs, per_dir = (10, 100) if args.quick else (100, 100)
    big_mb = 64 if args.quick else 1024

    rows = []

    # The most each target allows of the ratio; None: measured for comparison only.
    limits = {"within 1.5x": 1.5, "no slower": 1.0, "no growth (at most 1.25x)": 1.25, "": None}

    def row(job, ours, theirs, tool, target):
        (t_ours, mem), (t_theirs, _) = ours, theirs
        ratio = t_ours / t_theirs if t_theirs > 0 else float("inf")
        rows.append((job, t_ours, tool, t_theirs, ratio, mem / 1024.0, target))

    with tempfile.TemporaryDirectory(dir=args.dir) as work:
        src = os.path.join(work, "tree")
        count = make_tree(src, dirs, per_dir, 2048)
        dst_t, dst_c, dst_r = (os.path.join(work, n) for n in ("dst_t", "dst_c", "dst_r"))
        copy = [trasko, "--drive", f"C:={src}", "--drive", f"D:={dst_t}", "--", "C:\\*.*", "D:",
                "/U"]
        row(f"fresh tree copy, {count} files in {dirs} directories",
            measure(copy, repeat, fresh(dst_t)),
            measure(["cp", "-a", src + "/.", dst_c], repeat, fresh(dst_c)), "cp -a",
            "within 1.5x")
        row(f"no-op update of {count} files", measure(copy, repeat),
            measure(["cp", "-a", "-u", src + "/.", dst_c], repeat), "cp -a -u", "no slower")
        fresh(dst_r)()
        run_once(["rsync", "-a", "--update", src + "/", dst_r + "/"])
        row(f"no-op update of {count} files", measure(copy, repeat),
            measure(["rsync", "-a", "--update", src + "/", dst_r + "/"], repeat),
            "rsync -a --update", "")

        big_dir = os.path.join(work, "big")
        os.mkdir(big_dir)
        with open(os.path.join(big_dir, "BIG.BIN"), "wb") as out:
            chunk = os.urandom(1 << 20)
            for _ in range(big_mb):
                out.write(chunk)
        one = [trasko, "--drive", f"C:={big_dir}", "--drive", f"D:={dst_t}", "--",
               "C:\\BIG.BIN", "D:"]
        row(f"one file of {big_mb} MiB", measure(one, repeat, fresh(dst_t)),
            measure(["cp", os.path.join(big_dir, "BIG.BIN"), dst_c], repeat, fresh(dst_c)),
            "cp", "within 1.5x")
        shutil.rmtree(big_dir)

        small = os.path.join(work, "floppy_tree")
        make_tree(small, 10, 25, 4096)
        image = os.path.join(work, "disk.img")

        def no_image():
            if os.path.exists(image):
                os.remove(image)
        image_job = [trasko, "--drive", f"A:={image}", "--drive", f"C:={small}", "--",
                     "C:\\*.*", "A:", "/U", "/F", "/VBENCH"]
        mtools = ["sh", "-c", f'mformat -C -f 1440 -i "{image}" :: && '
                  f'mcopy -s -i "{image}" "{small}"/* :: && mlabel -i "{image}" ::BENCH']
        os.environ.setdefault("MTOOLS_SKIP_CHECK", "1")
        row("image job: format, label, copy 250 files onto a 1.44M image",
            measure(image_job, repeat, no_image), measure(mtools, repeat, no_image),
            "mformat+mcopy -s+mlabel", "no slower")

        # What a run costs without a file (start, banner, totals), taken off each run below, so
        # that the cost per file is the cost of the files alone.
        empty, empty_out = os.path.join(work, "empty"), os.path.join(work, "empty_out")
        os.makedirs(empty)
        os.makedirs(empty_out)
        bare_job = [trasko, "--drive", f"C:={empty}", "--drive", f"D:={empty_out}", "--", "C:\\*.*",
                    "D:"]
        per_file = {}
        for n in (150, 1500):
            flat = os.path.join(work, f"flat{n}")
            os.makedirs(flat)
            for f in range(n):
                with open(os.path.join(flat, f"F{f:04d}.DAT"), "wb") as out:
                    out.write(b"x" * 100)
            out_dir = os.path.join(work, f"flat{n}_out")
            os.makedirs(out_dir)
            job = [trasko, "--drive", f"C:={flat}", "--drive", f"D:={out_dir}", "--", "C:\\*.*",
                   "D:"]
            run_once(job)
            # The empty run is measured next to each, so both see the machine alike.
            bare, _ = measure(bare_job, small_repeat)
            seconds, mem = measure(job, small_repeat)
            per_file[n] = (max(seconds - bare, 0.0) / n, mem)
        rows.append(("look-up cost per file (no-op run less an empty one), 1,500 against 150 files",
                     per_file[1500][0], "",
                     per_file[150][0], per_file[1500][0] / per_file[150][0],
                     per_file[1500][1] / 1024.0, "no growth (at most 1.25x)"))

    print(f"Machine: {platform.machine()}, {os.cpu_count()} cores, {platform.system()} "
          f"{platform.release()}; medians of {repeat} run(s)")
    print()
    print("| job | trasko (s) | compared with | their time (s) | ratio | trasko peak memory (MiB) "
          "| target | met |")
    print("|---|---|---|---|---|---|---|---|")

    def seconds(value):
        return f"{value:.4f}" if value >= 0.01 else f"{value:.6f}"

    def verdict(ratio, limit):
        if limit is None:
            return ""
        return "met" if ratio <= limit else f"missed by {ratio / limit - 1:.0%}"

    for job, ours, tool, theirs, ratio, mem, target in rows:
        print(f"| {job} | {seconds(ours)} | {tool or 'the 150-file directory'} | "
              f"{seconds(theirs)} | {ratio:.2f}x | {mem:.1f} | {target} | "
              f"{verdict(ratio, limits[target])} |")
    peak = max(mem for *_, mem, _ in rows)
    print()
    print(f"Peak memory of every job under 16 MiB: {'met' if peak < 16 else 'missed'} "
          f"(largest {peak:.1f} MiB)")


if __name__ == "__main__":
    main()
