#!/usr/bin/env python3
"""Measures trasko against cp, rsync and mtools on the same machine in the same run.

Every job runs trasko and the tool a user would pick instead in alternating rounds (trasko first
in one round, last in the next), after one untimed run of each that warms the caches and checks
that the job does what it says. A row gives each side's median wall time with its range, the
ratio (the median of the rounds' ratios, with their interquartile range), the target and whether
it is met, and the peak memory of each side (GNU time, per command). The image jobs are measured
against the mtools commands alone and against them followed by `sync -d IMAGE`, which leaves the
image on the disk as trasko does. A second table counts the system calls per file (strace -f -c)
of the no-op update, the fresh copy and the image job.

Run it as `python3 bench/run.py` (it builds trasko in build/release first and installs the tools
it compares with, through scripts/need.sh); `--quick` is a short smoke run.
"""
import argparse
import os
import platform
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GNU_TIME = "/usr/bin/time"
# Seconds after which a run counts as hung, and its job as not measurable.
TIMEOUT = 600


class Unavailable(Exception):
    """A job that cannot be measured here; its row says why instead of giving figures."""


def run_bounded(argv, cwd=None, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, name=None,
                env=None):
    """Runs a command in a process group of its own; a run past TIMEOUT is ended by that id.

    `env` holds variables set for the command on top of this process's own. Returns (exit
    status, standard output, standard error), each output None unless piped.
    """
    proc = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=stdout,
                            stderr=stderr, start_new_session=True,
                            env=dict(os.environ, **env) if env else None)
    try:
        out, err = proc.communicate(timeout=TIMEOUT)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise Unavailable(f"{name or os.path.basename(argv[0])} did not end within {TIMEOUT} s")
    return proc.returncode, out, err


def build_trasko():
    build = os.path.join(ROOT, "build", "release")
    print("bench: building trasko in build/release", file=sys.stderr)
    subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                    "-DTRASKO_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "-j", str(min(8, os.cpu_count() or 2)), "--target",
                    "trasko"], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(build, "src", "app", "trasko")


def install_tools():
    """The tools of the bench group; strace only counts system calls, so it may stay missing."""
    need = os.path.join(ROOT, "scripts", "need.sh")
    if subprocess.run([need, "bench"]).returncode != 0:
        for tool in (GNU_TIME, "rsync", "mcopy", "mkfs.fat"):
            if not shutil.which(tool):
                sys.exit(f"bench: {tool} is missing")
    return shutil.which("strace") is not None


def run_once(argv, cwd=None, env=None):
    """Runs a command with its output thrown away; returns (seconds, peak resident KiB).

    Every command runs under GNU time, which reports the peak memory of the command alone: a
    child of this script would start as a copy of the Python process, and the kernel counts
    that copy's pages into the peak of whatever the child runs. The small cost of time itself
    is in every measurement alike.
    """
    with tempfile.NamedTemporaryFile("r", prefix="bench-rss-") as rss:
        start = time.perf_counter()
        status, _, stderr = run_bounded([GNU_TIME, "-q", "-f", "%M", "-o", rss.name] + argv,
                                        cwd=cwd, name=os.path.basename(argv[0]), env=env)
        seconds = time.perf_counter() - start
        if status != 0:
            err = stderr.decode(errors="replace").strip().splitlines()
            raise Unavailable(f"{os.path.basename(argv[0])} exited with {status}"
                              + (f": {err[-1]}" if err else ""))
        peak = rss.read().split()
    return seconds, int(peak[-1]) if peak else 0


def dos_totals(argv):
    """Runs trasko once; returns (files reviewed, files copied, its last message line)."""
    status, stdout, stderr = run_bounded(argv, stdout=subprocess.PIPE)
    if status != 0:
        err = stderr.decode(errors="replace").strip().splitlines()
        raise Unavailable(f"trasko ended with exit status {status}"
                          + (f": {err[0]}" if err else ""))
    lines = [line.strip() for line in stdout.decode("cp437").splitlines() if line.strip()]
    totals = {}
    for line in lines:
        for key in ("Files Reviewed", "Files Copied"):
            if line.startswith(key):
                totals[key] = int(line[len(key):].strip())
    messages = [line for line in lines if not line.startswith("Files ")]
    return (totals.get("Files Reviewed", 0), totals.get("Files Copied", 0),
            messages[-1] if messages else "")


def expect_totals(argv, reviewed=None, copied=None):
    """Checks that a trasko job does what the row claims, so no figure measures a failure."""
    got_reviewed, got_copied, last = dos_totals(argv)
    if (reviewed is not None and got_reviewed != reviewed) or (
            copied is not None and got_copied != copied):
        want = copied if copied is not None else reviewed
        raise Unavailable(f"trasko reviewed {got_reviewed} and copied {got_copied} files "
                          f"(expected {want}): {last}")


class Side:
    """One command of a comparison: what it runs, what runs before each timed run."""

    def __init__(self, label, argv, prepare=None, env=None):
        self.label, self.argv, self.prepare, self.env = label, argv, prepare, env
        self.times, self.peaks = [], []

    def run(self, record=True):
        if self.prepare:
            self.prepare()
        seconds, peak = run_once(self.argv, env=self.env)
        if record:
            self.times.append(seconds)
            self.peaks.append(peak)
        return seconds


def rounds(sides, count, budget=10.0):
    """Runs every side once per round, in alternating order, after an untimed warm-up run.

    A job gets `count` rounds at least; a quick one gets more, up to three times as many, while
    they fit in about `budget` seconds, since the runs of a short job vary more.
    """
    warm_up = sum(side.run(record=False) for side in sides)
    total = max(count, min(3 * count, int(budget / max(warm_up, 1e-6))))
    for n in range(total):
        for side in (sides if n % 2 == 0 else list(reversed(sides))):
            side.run()


def quartiles(values):
    if len(values) < 4:
        return min(values), max(values)
    q = statistics.quantiles(values, n=4, method="inclusive")
    return q[0], q[2]


# The target of a row that has none: its ratio is reported, not judged.
REPORTED = "reported"


class Report:
    def __init__(self):
        self.rows, self.syscalls, self.peaks = [], [], []

    def compare(self, job, ours, theirs, target, limit):
        ratios = [a / b for a, b in zip(ours.times, theirs.times) if b > 0]
        self.add(job, ours.times, theirs.label, theirs.times, ratios, target, limit,
                 max(ours.peaks), max(theirs.peaks))

    def add(self, job, ours, label, theirs, ratios, target, limit, our_peak, their_peak):
        ratio = statistics.median(ratios)
        self.peaks.append((job, our_peak))
        self.rows.append((job, str(len(ratios)), spread(ours), label, spread(theirs),
                          "{:.2f}x [{:.2f}-{:.2f}]".format(ratio, *quartiles(ratios)), target,
                          f"{ratio:.2f}x" if target == REPORTED else verdict(ratio, limit),
                          mib(our_peak), mib(their_peak)))

    def unavailable(self, job, label, target, reason, theirs=None):
        """A row without trasko's figures; the other tool's, when measured, for reference."""
        if theirs and theirs.times:
            self.rows.append((job, str(len(theirs.times)), "n/a", label, spread(theirs.times),
                              "n/a", target, f"n/a: {reason}", "", mib(max(theirs.peaks))))
            return
        self.rows.append((job, "", "n/a", label, "", "n/a", target, f"n/a: {reason}", "", ""))

    def memory_only(self, job, peak, reason=None, limit_kib=16 * 1024, target=None):
        target = target or f"under {limit_kib / 1024:.0f} MiB"
        if reason:
            self.rows.append((job, "1", "n/a", "", "", "", target, f"n/a: {reason}", "", ""))
            return
        # The summary line below holds the jobs of the 16 MiB target.
        if limit_kib == 16 * 1024:
            self.peaks.append((job, peak))
        self.rows.append((job, "1", "", "", "", "", target,
                          "met" if peak < limit_kib else verdict(peak, limit_kib), mib(peak), ""))


def seconds_text(value):
    if value >= 0.1:
        return f"{value:.3f} s"
    if value >= 0.001:
        return f"{value * 1000:.2f} ms"
    return f"{value * 1e6:.1f} µs"


def spread(values):
    return (f"{seconds_text(statistics.median(values))} "
            f"({seconds_text(min(values))}-{seconds_text(max(values))})")


def mib(kib):
    return f"{kib / 1024:.1f}"


def verdict(ratio, limit):
    if limit is None:
        return ""
    return "met" if ratio <= limit else f"missed ({ratio / limit - 1:.0%} over)"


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


def make_long_name_tree(path, dirs, files_per_dir, size):
    """A tree of long and UTF-8 names; returns every path in it, relative, "/" between names.

    The names cycle through three forms: long with blanks, Latin-1 letters, and CJK ones.
    """
    os.makedirs(path)
    payload = os.urandom(size)
    forms = ("Quarterly report 2026 - part {:02d}.txt", "café menu {:02d}.txt", "日本 {:02d}.txt")
    names = set()
    for d in range(dirs):
        sub = f"My Projects {d:02d}"
        os.mkdir(os.path.join(path, sub))
        names.add(sub)
        for f in range(files_per_dir):
            name = f"{sub}/{forms[f % len(forms)].format(f)}"
            with open(os.path.join(path, name), "wb") as out:
                out.write(payload)
            names.add(name)
    return names


# mtools reads and writes long names in the locale's character set.
UTF8_LOCALE = {"LC_ALL": "C.UTF-8"}


def names_on_image(image):
    """Every path on a FAT image as mdir -/ -b lists it, relative, "/" between names."""
    status, out, err = run_bounded(["mdir", "-/", "-b", "-i", image, "::"],
                                   stdout=subprocess.PIPE, env=UTF8_LOCALE)
    if status != 0:
        raise Unavailable(f"mdir could not list the image: {err.decode(errors='replace')}")
    return {line.removeprefix("::/").rstrip("/")
            for line in out.decode(errors="replace").splitlines() if line.startswith("::/")}


def check_long_names(image, expected, who):
    """Raises Unavailable unless the image holds exactly the names `expected` gives."""
    got = names_on_image(image)
    if got != expected:
        missing, extra = sorted(expected - got), sorted(got - expected)
        raise Unavailable(f"{who} did not keep the long names: {len(missing)} missing"
                          + (f" (first {missing[0]!r})" if missing else "")
                          + (f", {len(extra)} others (first {extra[0]!r})" if extra else ""))


def check_fsck(image):
    """Raises Unavailable unless fsck.fat -n finds nothing to say about the image."""
    status, out, _ = run_bounded(["fsck.fat", "-n", image], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT)
    if status != 0:
        lines = out.decode(errors="replace").strip().splitlines()
        raise Unavailable(f"fsck.fat -n exited with {status}"
                          + (f": {lines[1] if len(lines) > 1 else lines[0]}" if lines else ""))


def then_sync(argv, image):
    """`argv` followed by `sync -d IMAGE`: the image on the disk when the command ends, as
    trasko leaves every image it writes."""
    return ["sh", "-c", '"$@" && exec sync -d -- "$0"', image] + argv


def emptied(path):
    """A preparation that leaves `path` an empty directory with nothing left to write back."""
    def prepare():
        shutil.rmtree(path, ignore_errors=True)
        os.makedirs(path)
        os.sync()
    return prepare


def removed(path):
    def prepare():
        if os.path.exists(path):
            os.remove(path)
    return prepare


def fat32_image(path, size):
    """A preparation that makes `path` a blank sparse FAT32 volume of `size` (truncate -s)."""
    def prepare():
        if os.path.exists(path):
            os.remove(path)
        subprocess.run(["truncate", "-s", size, path], check=True)
        subprocess.run(["mkfs.fat", "-F", "32", path], check=True, stdout=subprocess.DEVNULL)
    return prepare


def qcow2_image(path, raw, size):
    """A preparation that makes `path` a qcow2 image of a blank FAT32 volume of `size`."""
    make_raw = fat32_image(raw, size)

    def prepare():
        make_raw()
        if os.path.exists(path):
            os.remove(path)
        subprocess.run(["qemu-img", "convert", "-f", "raw", "-O", "qcow2", raw, path], check=True)
    return prepare


def trasko_job(trasko, drives, source, dest, *switches):
    argv = [trasko]
    for letter, path in drives.items():
        argv += ["--drive", f"{letter}:={path}"]
    return argv + ["--", source, dest] + list(switches)


def count_syscalls(argv, prepare=None):
    """Runs a command under strace -f -c; returns {call: count} and the total."""
    if prepare:
        prepare()
    with tempfile.NamedTemporaryFile("r", prefix="bench-strace-") as out:
        status, _, _ = run_bounded(["strace", "-f", "-c", "-o", out.name] + argv,
                                   stderr=subprocess.DEVNULL, name=os.path.basename(argv[0]))
        if status != 0:
            raise Unavailable(f"{os.path.basename(argv[0])} exited with {status} under strace")
        counts, total = {}, 0
        for line in out.read().splitlines():
            fields = line.split()
            # "% time seconds usecs/call calls [errors] syscall"; the last line is the total.
            if len(fields) < 5 or not fields[0][0].isdigit():
                continue
            if fields[-1] == "total":
                total = int(fields[3])
            else:
                counts[fields[-1]] = int(fields[3])
    return counts, total


def machine():
    cpu = platform.processor() or platform.machine()
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
        with open("/proc/meminfo") as info:
            memory = int(info.readline().split()[1]) / (1024 * 1024)
    except OSError:
        memory = 0
    return (f"{platform.machine()}, {os.cpu_count()} cores ({cpu}), {memory:.0f} GiB of memory, "
            f"{platform.system()} {platform.release()}")


def file_system(path):
    proc = subprocess.run(["findmnt", "-n", "-o", "FSTYPE", "--target", path],
                          capture_output=True, text=True)
    return proc.stdout.strip() or "an unknown file system"


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true", help="small trees, 3 rounds: a smoke run")
    parser.add_argument("--rounds", type=int, default=None,
                        help="rounds of every job (default 7, 3 with --quick)")
    parser.add_argument("--dir", default=None, help="where to build the trees (default: /tmp)")
    parser.add_argument("--trasko", default=None, help="a trasko executable to measure "
                        "(default: build one in build/release)")
    args = parser.parse_args()

    started, load = time.perf_counter(), os.getloadavg()[0]
    have_strace = install_tools()
    trasko = os.path.abspath(args.trasko) if args.trasko else build_trasko()
    count = args.rounds or (3 if args.quick else 7)
    dirs, per_dir = (10, 100) if args.quick else (100, 100)
    big_mb = 64 if args.quick else 1024
    fat32_dirs = 2 if args.quick else 10
    os.environ.setdefault("MTOOLS_SKIP_CHECK", "1")
    report = Report()

    def count_per_file(job, label, argv, per, prepare=None):
        """A row of the system-call table: the calls of one run of `argv`, per file."""
        if not have_strace:
            return
        print(f"bench: system calls of {label}, {job}", file=sys.stderr)
        try:
            counts, total = count_syscalls(argv, prepare)
        except (Unavailable, subprocess.SubprocessError, OSError) as failure:
            report.syscalls.append((job, label, "n/a", str(failure)))
            return
        top = sorted(counts.items(), key=lambda item: -item[1])[:6]
        report.syscalls.append((job, label, f"{total / per:.2f}", ", ".join(
            f"{name} {calls / per:.2f}" for name, calls in top)))

    def attempt(job, label, target, body):
        print(f"bench: {job}", file=sys.stderr)
        try:
            body()
        except (Unavailable, subprocess.SubprocessError, OSError) as failure:
            report.unavailable(job, label, target, str(failure))

    with tempfile.TemporaryDirectory(prefix="trasko-bench-", dir=args.dir) as work:
        def at(name):
            return os.path.join(work, name)
        fs_type = file_system(work)
        src = at("tree")
        files = make_tree(src, dirs, per_dir, 2048)
        tree_copy = trasko_job(trasko, {"C": src, "D": at("dst_t")}, "C:\\*.*", "D:", "/U")

        job = f"fresh tree copy, {files:,} files of 2 KiB in {dirs} directories"

        def fresh_copy():
            emptied(at("dst_t"))()
            expect_totals(tree_copy, copied=files)
            ours = Side("trasko", tree_copy, emptied(at("dst_t")))
            theirs = Side("cp -a", ["cp", "-a", src + "/.", at("dst_c")], emptied(at("dst_c")))
            rounds([ours, theirs], count)
            report.compare(job, ours, theirs, "at most 0.5x", 0.5)
        attempt(job, "cp -a", "at most 0.5x", fresh_copy)

        job = f"no-op update, {files:,} files"

        def noop():
            emptied(at("dst_t"))()
            emptied(at("dst_c"))()
            emptied(at("dst_r"))()
            expect_totals(tree_copy, copied=files)
            expect_totals(tree_copy, reviewed=files, copied=0)
            ours = Side("trasko", tree_copy)
            cp = Side("cp -a -u", ["cp", "-a", "-u", src + "/.", at("dst_c")])
            rsync = Side("rsync -a --update", ["rsync", "-a", "--update", src + "/",
                                               at("dst_r") + "/"])
            # Their first runs copy the tree, so that the warm-up run is a no-op already.
            run_once(cp.argv)
            run_once(rsync.argv)
            rounds([ours, cp, rsync], count)
            report.compare(job, ours, cp, "at most 0.6x", 0.6)
            report.compare(job, ours, rsync, "-", None)
        attempt(job, "cp -a -u", "at most 0.6x", noop)

        job = f"no-op update with /B (archive method), {files:,} files"
        src_b = at("tree_b")
        archive_copy = trasko_job(trasko, {"C": src_b, "D": at("dst_b")}, "C:\\*.*", "D:", "/U",
                                  "/B")

        def noop_archive():
            # A tree of its own: the first run clears the archive bits of its source.
            shutil.copytree(src, src_b)
            emptied(at("dst_b"))()
            emptied(at("dst_c"))()
            expect_totals(archive_copy, copied=files)
            expect_totals(archive_copy, copied=0)
            ours = Side("trasko /B", archive_copy)
            cp = Side("cp -a -u", ["cp", "-a", "-u", src + "/.", at("dst_c")])
            rounds([ours, cp], count)
            report.compare(job, ours, cp, "at most 0.6x", 0.6)
        attempt(job, "cp -a -u", "at most 0.6x", noop_archive)

        syscall_jobs = [
            ("no-op update", "trasko", tree_copy, None),
            ("no-op update", "cp -a -u", ["cp", "-a", "-u", src + "/.", at("dst_c")], None),
            ("no-op update", "rsync -a --update",
             ["rsync", "-a", "--update", src + "/", at("dst_r") + "/"], None),
            ("no-op update /B", "trasko /B", archive_copy, None),
            ("fresh tree copy", "trasko", tree_copy, emptied(at("dst_t"))),
            ("fresh tree copy", "cp -a", ["cp", "-a", src + "/.", at("dst_c")],
             emptied(at("dst_c"))),
        ]
        for job, label, argv, prepare in syscall_jobs:
            count_per_file(job, label, argv, files, prepare)
        for name in ("dst_t", "dst_c", "dst_r", "dst_b", "tree_b"):
            shutil.rmtree(at(name), ignore_errors=True)

        job = f"one file of {big_mb:,} MiB"
        big_dir = at("big")
        big_copy = trasko_job(trasko, {"C": big_dir, "D": at("dst_t")}, "C:\\BIG.BIN", "D:")

        def big_file():
            os.mkdir(big_dir)
            with open(os.path.join(big_dir, "BIG.BIN"), "wb") as out:
                chunk = os.urandom(1 << 20)
                for _ in range(big_mb):
                    out.write(chunk)
            emptied(at("dst_t"))()
            expect_totals(big_copy, copied=1)
            ours = Side("trasko", big_copy, emptied(at("dst_t")))
            theirs = Side("cp", ["cp", os.path.join(big_dir, "BIG.BIN"), at("dst_c")],
                          emptied(at("dst_c")))
            rounds([ours, theirs], count)
            report.compare(job, ours, theirs, "at most 1.0x", 1.0)
        attempt(job, "cp", "at most 1.0x", big_file)
        shutil.rmtree(big_dir, ignore_errors=True)

        job = "image job: format, label, 250 files of 4 KiB onto a blank 1.44M image"
        floppy_tree = at("floppy_tree")
        make_tree(floppy_tree, 10, 25, 4096)
        image = at("disk.img")
        image_copy = trasko_job(trasko, {"A": image, "C": floppy_tree}, "C:\\*.*", "A:", "/U",
                                "/F", "/VBENCH")
        mtools = ["sh", "-c", f'mformat -C -f 1440 -i "{image}" :: && '
                  f'mcopy -s -i "{image}" "{floppy_tree}"/* :: && mlabel -i "{image}" ::BENCH']
        # The same commands, and the image on the disk at the end, as trasko leaves it.
        mtools_sync = ["sh", "-c", mtools[2] + f' && exec sync -d "{image}"']

        def image_job():
            removed(image)()
            expect_totals(image_copy, copied=250)
            ours = Side("trasko", image_copy, removed(image))
            theirs = Side("mformat + mcopy + mlabel", mtools, removed(image))
            synced = Side("mformat + mcopy + mlabel + sync -d", mtools_sync, removed(image))
            rounds([ours, theirs, synced], count)
            report.compare(job, ours, theirs, REPORTED, None)
            report.compare(job, ours, synced, "at most 0.8x", 0.8)
            count_per_file("image job", "trasko", image_copy, 250, removed(image))
            count_per_file("image job", "mformat + mcopy + mlabel", mtools, 250, removed(image))
        attempt(job, "mformat + mcopy + mlabel + sync -d", "at most 0.8x", image_job)

        job = ("per reviewed file (no-op, less an empty run): 5,000 files in one directory "
               "(all reviewed)")
        label = "10 directories of 150 files"

        def per_reviewed_file():
            trees = {"empty": (0, 0), "wide": (1, 5000), "spread": (10, 150)}
            sides = {}
            for name, (tree_dirs, tree_files) in trees.items():
                tree, out = at(f"review_{name}"), at(f"review_{name}_out")
                make_tree(tree, tree_dirs, tree_files, 100)
                os.makedirs(out)
                argv = trasko_job(trasko, {"C": tree, "D": out}, "C:\\*.*", "D:", "/U")
                dos_totals(argv)
                # A pass reviews every file of its directory.
                expect_totals(argv, reviewed=tree_files * tree_dirs, copied=0)
                sides[name] = Side(name, argv)
            rounds(list(sides.values()), count)
            empty = sides["empty"].times
            wide = [max(t - e, 1e-9) / 5000 for t, e in zip(sides["wide"].times, empty)]
            spread_ = [max(t - e, 1e-9) / 1500 for t, e in zip(sides["spread"].times, empty)]
            report.add(job, wide, label, spread_, [a / b for a, b in zip(wide, spread_)],
                       "at most 1.2x", 1.2, max(sides["wide"].peaks),
                       max(sides["spread"].peaks))
        attempt(job, label, "at most 1.2x", per_reviewed_file)

        fat32_files = fat32_dirs * 100
        job = f"{fat32_files:,} files of 4 KiB onto a blank 4 GiB FAT32 image"
        fat32_tree = at("fat32_tree")
        fat32 = at("fat32.img")
        fat32_copy = trasko_job(trasko, {"C": fat32_tree, "E": fat32}, "C:\\*.*", "E:", "/U")

        def image_rows(job, ours_argv, theirs, synced, expected, check=None):
            """trasko against an mtools command and against it followed by sync -d.

            `theirs` and `synced` are (Side, target, limit). A job that trasko refuses, or
            whose result `check` finds wrong, still shows the other side's times.
            """
            sides = [theirs[0], synced[0]]
            try:
                theirs[0].prepare()
                expect_totals(ours_argv, copied=expected)
                if check:
                    check()
            except Unavailable as refused:
                rounds(sides, count)
                for side, target, _ in (theirs, synced):
                    report.unavailable(job, side.label, target, str(refused), side)
                return
            ours = Side("trasko", ours_argv, theirs[0].prepare)
            rounds([ours] + sides, count)
            for side, target, limit in (theirs, synced):
                report.compare(job, ours, side, target, limit)

        def fat32_job():
            make_tree(fat32_tree, fat32_dirs, 100, 4096)
            mcopy = ["mcopy", "-s", "-i", fat32] + sorted(
                os.path.join(fat32_tree, name) for name in os.listdir(fat32_tree)) + ["::"]
            blank = fat32_image(fat32, "4G")
            image_rows(job, fat32_copy, (Side("mcopy", mcopy, blank), REPORTED, None),
                       (Side("mcopy + sync -d", then_sync(mcopy, fat32), blank), "at most 0.8x",
                        0.8), fat32_files)
        attempt(job, "mcopy -s + sync -d", "at most 0.8x", fat32_job)

        job = (f"long and UTF-8 names: {fat32_files:,} files of 4 KiB in {fat32_dirs} directories "
               f"onto a blank 4 GiB FAT32 image")
        long_tree = at("long_tree")
        long_image = at("long.img")
        long_copy = trasko_job(trasko, {"C": long_tree, "E": long_image}, "C:\\*.*", "E:", "/U")

        def long_name_job():
            names = make_long_name_tree(long_tree, fat32_dirs, 100, 4096)
            mcopy = ["mcopy", "-s", "-m", "-i", long_image] + sorted(
                os.path.join(long_tree, name) for name in os.listdir(long_tree)) + ["::"]
            blank = fat32_image(long_image, "4G")
            # The comparison holds only while mcopy writes the same names.
            blank()
            run_once(mcopy, env=UTF8_LOCALE)
            check_long_names(long_image, names, "mcopy -s -m")

            def kept():
                check_long_names(long_image, names, "trasko")
                check_fsck(long_image)
            image_rows(job, long_copy,
                       (Side("mcopy -s -m", mcopy, blank, UTF8_LOCALE), REPORTED, None),
                       (Side("mcopy -s -m + sync -d", then_sync(mcopy, long_image), blank,
                             UTF8_LOCALE), REPORTED, None), fat32_files, kept)
        attempt(job, "mcopy -s -m", REPORTED, long_name_job)
        shutil.rmtree(long_tree, ignore_errors=True)
        if os.path.exists(long_image):
            os.remove(long_image)

        job = f"{fat32_files:,} files of 4 KiB onto a blank 4 GiB FAT32 qcow2 image"
        qcow2 = at("fat32.qcow2")
        qcow2_copy = trasko_job(trasko, {"C": fat32_tree, "E": qcow2}, "C:\\*.*", "E:", "/U")

        def qcow2_job():
            if not shutil.which("qemu-img") or not shutil.which("qemu-nbd"):
                raise Unavailable("qemu-img and qemu-nbd are not installed (qemu-utils)")
            blank_qcow2 = qcow2_image(qcow2, at("fat32_for_qcow2.img"), "4G")
            blank_qcow2()
            expect_totals(qcow2_copy, copied=fat32_files)
            ours = Side("trasko", qcow2_copy, blank_qcow2)
            theirs = Side("trasko onto a raw image", fat32_copy, fat32_image(fat32, "4G"))
            rounds([ours, theirs], count)
            report.compare(job, ours, theirs, "at most 1.5x", 1.5)
        attempt(job, "trasko onto a raw image", "at most 1.5x", qcow2_job)
        for name in (fat32, qcow2, at("fat32_for_qcow2.img")):
            if os.path.exists(name):
                os.remove(name)

        job = "peak memory: 250 files onto a blank 32 GiB FAT32 image (sparse)"
        print(f"bench: {job}", file=sys.stderr)
        huge = at("fat32_32g.img")
        huge_copy = trasko_job(trasko, {"C": floppy_tree, "E": huge}, "C:\\*.*", "E:", "/U")
        try:
            fat32_image(huge, "32G")()
            expect_totals(huge_copy, copied=250)
            fat32_image(huge, "32G")()
            report.memory_only(job, run_once(huge_copy)[1])
        except (Unavailable, subprocess.SubprocessError, OSError) as failure:
            report.memory_only(job, 0, str(failure))

        # The lists grow as the job needs: 16 MiB up to 10,000 entries, about 300 bytes an entry
        # beyond.
        job = "peak memory: 100,000 files in one directory onto a host directory"
        print(f"bench: {job}", file=sys.stderr)
        wide = at("wide")
        wide_files = 100_000
        wide_limit_kib = 16 * 1024 + (wide_files - 10_000) * 300 // 1024
        wide_target = (f"under 16 MiB + 300 bytes an entry beyond 10,000 "
                       f"({wide_limit_kib / 1024:.1f} MiB)")
        wide_copy = trasko_job(trasko, {"C": wide, "D": at("dst_wide")}, "C:\\*.*", "D:\\")
        try:
            os.makedirs(wide)
            for n in range(wide_files):
                with open(os.path.join(wide, f"f{n:06d}.txt"), "wb") as out:
                    out.write(b"x")
            emptied(at("dst_wide"))()
            expect_totals(wide_copy, reviewed=wide_files, copied=wide_files)
            emptied(at("dst_wide"))()
            report.memory_only(job, run_once(wide_copy)[1], limit_kib=wide_limit_kib,
                               target=wide_target)
        except (Unavailable, subprocess.SubprocessError, OSError) as failure:
            report.memory_only(job, 0, str(failure), limit_kib=wide_limit_kib,
                               target=wide_target)

    print()
    print(f"Machine: {machine()}; the trees on {fs_type}; load average {load:.1f} at the start, "
          f"{os.getloadavg()[0]:.1f} at the end")
    print(f"Rounds: {count} or more of every job (up to {3 * count} while they fit in about "
          f"10 s), after one untimed run of each side; time: median (min-max); ratio: median of "
          f"the rounds' ratios [interquartile range]")
    print()
    print("| job | rounds | trasko | compared with | their time | ratio | target | met "
          "| trasko peak (MiB) | their peak (MiB) |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for row in report.rows:
        print("| " + " | ".join(row) + " |")
    print()
    if report.peaks:
        job, peak = max(report.peaks, key=lambda item: item[1])
        print(f"Peak memory of trasko, every job: {mib(peak)} MiB at most ({job}): "
              f"{'met' if peak < 16 * 1024 else 'missed'} (target: under 16 MiB)")
    if report.syscalls:
        print()
        print(f"System calls per file (strace -f -c, one run, start-up included; {files:,} files, "
              f"the image job 250):")
        print()
        print("| job | command | calls per file | most frequent, per file |")
        print("|---|---|---|---|")
        for row in report.syscalls:
            print("| " + " | ".join(row) + " |")
    elif not have_strace:
        print()
        print("System calls per file: not counted (strace is not installed)")
    print()
    print(f"bench: {time.perf_counter() - started:.0f} s in all", file=sys.stderr)


if __name__ == "__main__":
    main()
