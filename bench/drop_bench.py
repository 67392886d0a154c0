#!/usr/bin/env python3
"""What a drop of large images does to the rest of the app, for one build.

Runs the real plumet of BUILD_DIR (its app/plumet) with throw-away profiles
and prints, as the median of --runs runs with min-max:

 1. A batch of 300 small corpus images saving when a later launch drops
    forty 16-bit 4000x4000 PNGs: the longest pause between the batch's
    saves from the drop's launch on, the drop's first trace start and first
    SVG, the time until all 40 are saved.
 2. Drops of 40 and of 120 3500x3500 8-bit BMP, TIFF and WebP images on an
    idle app: first trace start and first SVG after the launch.
 3. `plumet --preview SMALL` launched while the 40 PNGs are graded (under
    an X server of its own): seconds until the preview window shows. The
    option queues its file and starts the queue, whose workers take the
    drop's rows first (listed earlier, graded or not): the figure is mostly
    the time the 40 traces take, which the trace starts beside it show.
 4. grading_peak_bench (bench/grading_peak_bench.cpp, from a Release build
    with benches) for eight 16-bit PNGs and for six progressive
    10000x10000 JPEGs: peak resident growth and wall time.
 5. A finished row's preview during the drop: the 300-image batch of 1
    saving, a later launch drops the forty PNGs and --preview-delay later
    `plumet --preview SOURCE` names the source of a batch row saved before
    the drop. The option opens that row's preview at once; reported are
    the seconds from its launch until the window shows (the option's
    "--preview: showing the preview of" line) and until the window's
    comparison shows its content (the preview's "Preview of NAME shows its"
    line, when the "Loading comparison" placeholder goes away). Offscreen,
    like 1 and 2. Needs a build whose --preview opens a converted row and
    whose preview writes that line (older builds need both added to
    measure).
 6. The whole app's peak resident memory (wait4) given twelve files at
    once, ended once its queue is done: twelve small PNGs (its own
    footprint) and twelve 57-byte PNGs whose text chunk declares 2 GiB.

With --cpus N every plumet started here (and the helpers it starts) runs
pinned to CPUs 0..N-1 (taskset), so 1 and 5 can be reported on two and on
eight cores on one machine; the report names the pinning and the number of
conversions the queue ran at once. grading_peak_bench (4) is never pinned.

Times are seconds after the launch that dropped the files, taken from the
output folder (polled every 10 ms) and from the app's log. A trace start is
the queue's "Worker picked up NAME" line (plumet.queue debug), which the
queue writes when a worker takes a task, before its decode and trace.
Used through bench/drop_bench.sh; every process started here is ended
before it returns, and every profile lives in a temporary folder.
"""

import argparse
import os
import re
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from pathlib import Path

POLL = 0.010
CORPUS_SETS = ("emoji64", "lineart512")
LOG_RULES = "plumet.*.debug=true"
# %{time boot} is CLOCK_MONOTONIC, the clock of time.monotonic().
LOG_PATTERN = "%{time boot} %{category} %{message}"
PICKED_UP = re.compile(r"^\s*(\d+\.\d+) plumet\.queue Worker picked up (.+)$")
PREVIEW_WINDOW = re.compile(r"^\s*(\d+\.\d+) plumet\.app --preview: showing the preview of (.+)$")
PREVIEW_CONTENT = re.compile(r"^\s*(\d+\.\d+) plumet\.ui Preview of (.+) shows its (\w+)$")
CONCURRENT = re.compile(r"Starting processing with (\d+) concurrent operations")

_children = []  # every Popen started here, ended on the way out


def _end_children():
    for proc in _children:
        if proc.poll() is None:
            try:
                os.killpg(proc.pid, signal.SIGTERM)
            except (ProcessLookupError, PermissionError):
                pass
    deadline = time.monotonic() + 10
    for proc in _children:
        try:
            proc.wait(max(0.1, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            try:
                os.killpg(proc.pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            proc.wait()
    _children.clear()


def _on_signal(signum, _frame):
    _end_children()
    sys.exit(128 + signum)


def chunk_bomb():
    """57 bytes: a 16x16 RGB PNG header, then a text chunk declaring
    0x7fffffff bytes of which the file holds 16."""
    def chunk(kind, data, length=None):
        size = len(data) if length is None else length
        return struct.pack(">I", size) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    head = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 2, 0, 0, 0))
    return head + struct.pack(">I", 0x7fffffff) + b"tEXt" + b"keyword\0" + b"x" * 8


def spawn(args, **kwargs):
    # A session of its own: the process group takes its children along.
    proc = subprocess.Popen(args, start_new_session=True, stdin=subprocess.DEVNULL, **kwargs)
    _children.append(proc)
    return proc


def end(proc, grace=20):
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    # Helpers it started (the optimizer tool) go with it.
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    proc.wait()
    if proc in _children:
        _children.remove(proc)


def link(source, target):
    try:
        os.link(source, target)
    except OSError:
        shutil.copyfile(source, target)


class Xvfb:
    """An X server of this run's own, as scripts/screenshots.sh starts one."""

    def __init__(self, work):
        self.proc = None
        self.display = None
        for n in range(90, 191):
            if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
                continue
            log = open(work / "xvfb.log", "w")
            proc = spawn(["Xvfb", f":{n}", "-screen", "0", "1600x1000x24", "-nolisten", "tcp", "-noreset", "-r"],
                         stdout=log, stderr=log)
            for _ in range(100):
                if proc.poll() is not None:
                    break
                try:
                    owner = Path(f"/tmp/.X{n}-lock").read_text().strip()
                except OSError:
                    owner = ""
                if owner == str(proc.pid) and subprocess.run(
                        ["xdotool", "getmouselocation"], env={**os.environ, "DISPLAY": f":{n}"},
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                    self.proc, self.display = proc, f":{n}"
                    return
                time.sleep(0.1)
            end(proc, grace=2)
        raise RuntimeError("no X server of this run's own could be started")

    def window_shown(self, title):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"],
                               env={**os.environ, "DISPLAY": self.display}, capture_output=True, text=True)
        return bool(found.stdout.strip())

    def close(self):
        end(self.proc, grace=2)


class Session:
    """One plumet with a fresh profile, as plumet_start in scripts/screenshots.sh."""

    def __init__(self, plumet, home, display=None, pin=()):
        self.plumet = plumet
        self.pin = list(pin)  # e.g. taskset -c 0-1
        self.home = home
        self.out = home / "saved"
        for sub in ("config/Kiln", "runtime", "cache", "tmp", "home/Downloads", "data", "saved"):
            (home / sub).mkdir(parents=True, exist_ok=True)
        (home / "runtime").chmod(0o700)
        # No sheet holds the saves: a usable custom folder, no suitability
        # warning, no install-location notice; the feeds go to a closed port.
        settings = [
            "[General]",
            "MakerLinks.changelogFeed=http://127.0.0.1:9/plumet/changelog.json",
            "saveLocation=custom",
            f"customSavePath={self.out}",
            f"customFolderURL={self.out}",
            "suppressSuitabilityWarning=true",
            "suppressInstallLocationNotice=true",
        ]
        (home / "config/Kiln/Plumet.conf").write_text("\n".join(settings) + "\n")
        self.env = dict(os.environ)
        for key in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DISPLAY"):
            self.env.pop(key, None)
        self.env.update({
            "HOME": str(home / "home"),
            "XDG_DATA_HOME": str(home / "data"),
            "XDG_CONFIG_HOME": str(home / "config"),
            "XDG_RUNTIME_DIR": str(home / "runtime"),
            "XDG_CACHE_HOME": str(home / "cache"),
            "TMPDIR": str(home / "tmp"),
            "KILN_APPS_FEED_URL": "http://127.0.0.1:9/apps.json",
            "PLUMET_TEST_LOOPBACK_ORIGIN": "http://127.0.0.1",
            "QT_LOGGING_RULES": LOG_RULES,
            "QT_MESSAGE_PATTERN": LOG_PATTERN,
        })
        if display:
            self.env.update({"DISPLAY": display, "QT_QPA_PLATFORM": "xcb"})
        else:
            self.env["QT_QPA_PLATFORM"] = "offscreen"
        self.proc = None
        self.seen = {}  # saved SVG name -> first time seen
        self.later_procs = []

    def start(self, args=()):
        self.log = open(self.home / "plumet.log", "w")
        self.started = time.monotonic()
        self.proc = spawn([*self.pin, str(self.plumet), *map(str, args)], env=self.env, stdout=self.log,
                          stderr=subprocess.STDOUT, cwd=self.home)

    def later(self, args):
        """A later launch: hands ARGS to the running plumet. Returns its launch time."""
        log = open(self.home / "later.log", "a")
        launched = time.monotonic()
        self.later_procs.append(spawn([*self.pin, str(self.plumet), *map(str, args)], env=self.env, stdout=log,
                                      stderr=subprocess.STDOUT, cwd=self.home))
        return launched

    def poll(self):
        now = time.monotonic()
        with os.scandir(self.out) as entries:
            for entry in entries:
                if entry.name.endswith(".svg") and not entry.name.startswith(".") and entry.name not in self.seen:
                    self.seen[entry.name] = now
        if self.proc.poll() is not None:
            raise RuntimeError(f"plumet ended (status {self.proc.returncode}); see its log:\n" + self.log_tail())
        for proc in self.later_procs:
            if proc.poll():
                later = (self.home / "later.log").read_text(errors="replace").splitlines()
                raise RuntimeError(f"a later launch failed (status {proc.returncode}):\n" + "\n".join(later[:5]))

    def wait(self, done, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            self.poll()
            if done():
                return True
            if time.monotonic() > deadline:
                print(f"  timed out after {timeout:.0f} s waiting for {what}", file=sys.stderr)
                return False
            time.sleep(POLL)

    def saved(self, prefix):
        return {name: t for name, t in self.seen.items() if name.startswith(prefix)}

    def pickups(self, prefix):
        """Times of the queue's "Worker picked up" lines for files named PREFIX..."""
        return self.logged(PICKED_UP, lambda name: name.startswith(prefix))

    def logged(self, pattern, wanted):
        """Times of the log lines PATTERN matches whose second group WANTED takes."""
        times = []
        self.log.flush()
        for line in (self.home / "plumet.log").read_text(errors="replace").splitlines():
            match = pattern.match(line)
            if match and wanted(match.group(2)):
                times.append(float(match.group(1)))
        return sorted(times)

    def follow_log(self):
        """A generator: each next() gives the log's whole lines written since
        the previous one (read from where it stopped, not from the start)."""
        offset, rest = 0, b""
        while True:
            self.log.flush()
            with open(self.home / "plumet.log", "rb") as log:
                log.seek(offset)
                chunk = log.read()
            offset += len(chunk)
            *whole, rest = (rest + chunk).split(b"\n")
            yield [line.decode(errors="replace") for line in whole]

    def concurrency(self):
        """The conversions the queue runs at once, as its log says."""
        found = CONCURRENT.search((self.home / "plumet.log").read_text(errors="replace"))
        return int(found.group(1)) if found else None

    def log_tail(self, lines=20):
        try:
            return "\n".join((self.home / "plumet.log").read_text(errors="replace").splitlines()[-lines:])
        except OSError:
            return ""

    def close(self):
        for proc in self.later_procs:
            end(proc, grace=5)
        if self.proc:
            end(self.proc)
        self.log.close()


class Bench:
    def __init__(self, opts):
        self.opts = opts
        self.build = Path(opts.build_dir).resolve()
        self.plumet = self.build / "app" / "plumet"
        if not os.access(self.plumet, os.X_OK):
            sys.exit(f"drop_bench: no built plumet at {self.plumet}")
        self.corpus = Path(opts.corpus).resolve()
        self.cache = Path(opts.cache).resolve()
        self.work = Path(tempfile.mkdtemp(prefix="plumet-drop-bench."))
        self.rows = []  # (section, label, values, unit)
        self.notes = []
        self.pin = []
        self.concurrency = set()  # conversions at once, as the queues said
        if opts.cpus:
            allowed = os.sched_getaffinity(0)
            if opts.cpus < 1 or not set(range(opts.cpus)) <= allowed:
                sys.exit(f"drop_bench: --cpus {opts.cpus}: CPUs 0-{opts.cpus - 1} are not all usable here "
                         f"(allowed: {sorted(allowed)})")
            if not shutil.which("taskset"):
                sys.exit("drop_bench: --cpus needs taskset (util-linux)")
            self.pin = ["taskset", "-c", f"0-{opts.cpus - 1}"]

    # -- inputs -----------------------------------------------------------

    def bench_tool(self, name):
        candidates = []
        if self.opts.bench_build:
            candidates.append(Path(self.opts.bench_build).resolve())
        candidates += [self.build, self.build.parent / "release"]
        for folder in candidates:
            tool = folder / "bench" / name
            if os.access(tool, os.X_OK):
                return tool
        return None

    def prepare_images(self):
        wanted = ["small.png", "png16.png", "flat.bmp", "flat.tif", "flat.webp", "progressive.jpg"]
        if all((self.cache / name).exists() for name in wanted):
            return
        maker = self.bench_tool("drop_bench_images")
        if not maker:
            sys.exit("drop_bench: the images are not in the cache yet and no drop_bench_images was found: "
                     "build a Release tree with benches (cmake --preset release && cmake --build --preset "
                     "release --target drop_bench_images) and pass it with --bench-build")
        print(f"drop_bench: writing the images into {self.cache} (once)", file=sys.stderr)
        subprocess.run([str(maker), str(self.cache)], check=True, stdout=subprocess.DEVNULL,
                       env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})

    def copies(self, folder, source, prefix, count, suffix=None):
        """COUNT names for SOURCE (hard links) in FOLDER: PREFIX000.suffix ..."""
        folder.mkdir(parents=True, exist_ok=True)
        suffix = suffix or source.suffix
        paths = []
        for i in range(count):
            target = folder / f"{prefix}{i:03d}{suffix}"
            link(source, target)
            paths.append(target)
        return paths

    def batch_files(self, folder, count=300):
        sources = sorted(p for s in CORPUS_SETS for p in (self.corpus / s).glob("*.png"))
        if len(sources) != 32:
            print(f"drop_bench: note: {len(sources)} corpus images instead of 32", file=sys.stderr)
        folder.mkdir(parents=True, exist_ok=True)
        paths = []
        for i in range(count):
            source = sources[i % len(sources)]
            target = folder / f"b{i:03d}_{source.name}"
            link(source, target)
            paths.append(target)
        return paths

    def session(self, name, display=None):
        home = self.work / name
        if home.exists():
            shutil.rmtree(home)
        return Session(self.plumet, home, display, self.pin)

    def warm_up(self, session):
        """Starts an idle plumet and has it trace one small image, so the
        drop meets a running app with its engine loaded."""
        session.start()
        small = session.home / "warmup.png"
        link(self.cache / "small.png", small)
        # A later launch before the instance listens would not be handed over.
        if not session.wait(lambda: "applicationDidFinishLaunching" in session.log_tail(200), 60,
                            "the app to finish launching"):
            raise RuntimeError("plumet did not start:\n" + session.log_tail())
        time.sleep(0.2)
        session.later([small])
        if not session.wait(lambda: "warmup.svg" in session.seen, 120, "the warm-up image's SVG"):
            raise RuntimeError("warm-up failed:\n" + session.log_tail())

    # -- the measurements -------------------------------------------------

    def batch_saving(self, name):
        """A session whose 300-image batch has saved its first 20, and the 40
        PNGs to drop on it; no session when the batch did not get there."""
        s = self.session(name)
        batch = self.batch_files(s.home / "batch")
        drop = self.copies(s.home / "drop", self.cache / "png16.png", "d", 40)
        s.start(batch)
        if not s.wait(lambda: len(s.saved("b")) >= 20, 300, "the batch's first 20 saves"):
            self.note_concurrency(s)
            s.close()
            return None, batch, drop
        return s, batch, drop

    def batch_with_drop(self, run):
        s, _batch, drop = self.batch_saving(f"batch{run}")
        result = {}
        if not s:
            return result
        try:
            t_drop = s.later(drop)
            s.wait(lambda: len(s.saved("d")) >= 40 and len(s.saved("b")) >= 300, self.opts.timeout,
                   "the batch and the drop to be saved")
            batch_times = sorted(s.saved("b").values())
            drop_times = sorted(s.saved("d").values())
            after = [t_drop] + [t for t in batch_times if t >= t_drop]
            if len(after) > 1:
                result["pause"] = max(b - a for a, b in zip(after, after[1:]))
            before = [t for t in batch_times if t < t_drop]
            result["saved_before"] = len(before)
            if len(batch_times) >= 300:
                result["batch_done"] = batch_times[-1] - t_drop
            if drop_times:
                result["first_svg"] = drop_times[0] - t_drop
            if len(drop_times) >= 40:
                result["all_saved"] = drop_times[-1] - t_drop
            picked = s.pickups("d")
            if picked:
                result["first_trace"] = picked[0] - t_drop
        finally:
            self.note_concurrency(s)
            s.close()
        return result

    def note_concurrency(self, session):
        try:
            workers = session.concurrency()
        except OSError:
            workers = None
        if workers:
            self.concurrency.add(workers)

    def idle_drop(self, run, fmt, count):
        s = self.session(f"idle-{fmt}-{count}-{run}")
        source = {"tiff": "flat.tif"}.get(fmt, f"flat.{fmt}")
        files = self.copies(s.home / "drop", self.cache / source, "f", count, f".{fmt}")
        result = {}
        try:
            self.warm_up(s)
            t_drop = s.later(files)
            s.wait(lambda: len(s.saved("f")) >= 1, self.opts.timeout, f"the first SVG of {count} {fmt}")
            saved = sorted(s.saved("f").values())
            if saved:
                result["first_svg"] = saved[0] - t_drop
            picked = s.pickups("f")
            if picked:
                result["first_trace"] = picked[0] - t_drop
        finally:
            s.close()
        return result

    def preview_during_drop(self, run, xvfb):
        s = self.session(f"preview{run}", xvfb.display)
        drop = self.copies(s.home / "drop", self.cache / "png16.png", "d", 40)
        small = s.home / "pv_small.png"
        link(self.cache / "small.png", small)
        result = {}
        try:
            self.warm_up(s)
            t_drop = s.later(drop)
            # The drop is being graded now.
            time.sleep(self.opts.preview_delay)
            t_preview = s.later(["--preview", small])
            shown = None
            deadline = time.monotonic() + self.opts.timeout
            while time.monotonic() < deadline:
                s.poll()
                if xvfb.window_shown("pv_small.svg"):
                    shown = time.monotonic()
                    break
                time.sleep(0.05)
            if shown is None:
                print("  no preview window appeared", file=sys.stderr)
            else:
                result["window"] = shown - t_preview
            saved = s.saved("pv_small")
            if saved:
                result["preview_svg"] = min(saved.values()) - t_preview
            picked = s.pickups("pv_small")
            if picked:
                result["preview_trace"] = picked[0] - t_preview
            dropped = s.pickups("d")
            if dropped:
                result["drop_trace"] = dropped[0] - t_drop
            result["delay"] = t_preview - t_drop
        finally:
            s.close()
        return result

    def finished_preview_during_drop(self, run):
        s, batch, drop = self.batch_saving(f"finished-preview{run}")
        result = {}
        if not s:
            return result
        try:
            # The row saved first: long since completed, its SVG on disk.
            first = min(s.saved("b").items(), key=lambda item: item[1])[0]
            stem = first[:-len(".svg")]
            source = next(path for path in batch if path.stem == stem)
            t_drop = s.later(drop)
            time.sleep(self.opts.preview_delay)
            t_preview = s.later(["--preview", source])
            result["delay"] = t_preview - t_drop
            result["saved_before"] = len(s.saved("b"))
            seen = []  # the content line, once read
            lines = s.follow_log()

            def shown():
                for line in next(lines):
                    match = PREVIEW_CONTENT.match(line)
                    if match and match.group(2) == first:
                        seen.append(line)
                return bool(seen)

            s.wait(shown, self.opts.timeout, f"the preview of {first} to show its content")
            windows = s.logged(PREVIEW_WINDOW, lambda name: name == source.name)
            contents = s.logged(PREVIEW_CONTENT, lambda name: name == first)
            if windows:
                result["window"] = windows[0] - t_preview
            if contents:
                result["content"] = contents[0] - t_preview
            # The row must have opened as it was, not been converted again.
            again = [t for t in s.pickups(source.name) if t >= t_preview]
            if again:
                print(f"  {source.name} was converted again: this build's --preview adds a new row "
                      "(the figures are not the finished row's)", file=sys.stderr)
                result["converted_again"] = 1
            batch_times = sorted(t for t in s.saved("b").values() if t >= t_preview)
            end = contents[0] if contents else time.monotonic()
            result["batch_saves_meanwhile"] = sum(1 for t in batch_times if t <= end)
        finally:
            self.note_concurrency(s)
            s.close()
        return result

    def grading_peak(self, files, tool):
        # A profile of its own, as the app's runs have.
        profile = self.session("peak-profile")
        env = {**profile.env, "QT_LOGGING_RULES": "plumet.vectorizer.debug=true"}
        done = subprocess.run([str(tool), "--warm-up", str(self.cache / "small.png"), *map(str, files)],
                              capture_output=True, text=True, env=env, timeout=self.opts.timeout)
        skipped = sorted({line.split(" would hold ")[-1] for line in done.stderr.splitlines()
                          if "reduced decode skipped" in line})
        if skipped:
            print(f"  reduced decodes skipped, each would hold {', '.join(skipped)}", file=sys.stderr)
        if done.returncode != 0:
            print(f"  grading_peak_bench failed ({done.returncode}): {done.stderr.strip()[-500:]}", file=sys.stderr)
            return {}
        line = done.stdout.strip().splitlines()[-1]
        fields = dict(item.split("=", 1) for item in line.split())
        return {"peak": float(fields["peak_growth_mib"]), "wall": float(fields["wall_s"]),
                "graded": int(fields["graded"]), "thumbnails": int(fields["thumbnails"]),
                "skipped": ", ".join(skipped)}

    # -- running and reporting --------------------------------------------

    def app_peak(self, run, kind):
        """The whole app's peak resident memory (wait4) given twelve files of
        KIND: 57-byte PNGs whose text chunk declares 2 GiB, or small valid
        PNGs for the app's own footprint. Ended once its queue is done."""
        folder = self.work / f"peak-files-{kind}{run}"
        folder.mkdir(parents=True, exist_ok=True)
        for i in range(12):
            if kind == "bomb":
                (folder / f"bomb{i}.png").write_bytes(chunk_bomb())
            else:
                link(self.cache / "small.png", folder / f"small{i}.png")
        s = self.session(f"peak-app-{kind}{run}")
        # Given at launch: a later launch refuses the files it cannot read
        # itself before the app sees them.
        s.start(sorted(folder.iterdir()))
        try:
            finished = s.wait(lambda: "Finished processing queued tasks" in s.log_tail(200), 900,
                              "the queue to finish")
            os.killpg(s.proc.pid, signal.SIGTERM)
            _pid, _status, usage = os.wait4(s.proc.pid, 0)
        finally:
            s.close()
        result = {"peak": usage.ru_maxrss / 1024.0}
        if not finished:
            result["unfinished"] = 1
        return result

    def repeat(self, what, measure):
        results = []
        for run in range(self.opts.runs):
            print(f"drop_bench: {what}, run {run + 1}/{self.opts.runs}", file=sys.stderr)
            try:
                result = measure(run)
            except (RuntimeError, OSError, subprocess.SubprocessError) as error:
                print(f"  run failed: {error}", file=sys.stderr)
                result = {}
            shown = " ".join(f"{k}={v:.3f}" if isinstance(v, float) else f"{k}={v}" for k, v in result.items())
            print(f"  {shown or 'no figures'}", file=sys.stderr)
            results.append(result)
        return results

    def add(self, section, label, results, key, unit="s"):
        self.rows.append((section, label, [r[key] for r in results if r.get(key) is not None], unit))

    def run(self):
        parts = set(self.opts.only.split(","))
        self.prepare_images()
        load_before = os.getloadavg()

        if "1" in parts:
            results = self.repeat("1. batch + drop of 40 16-bit PNGs", self.batch_with_drop)
            sec = "1. 300-image batch, then 40 PNG16 4000^2 dropped"
            self.add(sec, "batch: longest pause between saves after the drop", results, "pause")
            self.add(sec, "batch: all 300 saved (after the drop)", results, "batch_done")
            self.add(sec, "drop: first trace start", results, "first_trace")
            self.add(sec, "drop: first SVG saved", results, "first_svg")
            self.add(sec, "drop: all 40 saved", results, "all_saved")
            self.add(sec, "batch: saves before the drop (count)", results, "saved_before", unit="")

        if "2" in parts:
            for fmt in self.opts.formats.split(","):
                for count in map(int, self.opts.counts.split(",")):
                    results = self.repeat(f"2. {count} {fmt} on an idle app",
                                          lambda run: self.idle_drop(run, fmt, count))
                    sec = "2. 3500^2 8-bit images dropped on an idle app"
                    self.add(sec, f"{count} {fmt}: first trace start", results, "first_trace")
                    self.add(sec, f"{count} {fmt}: first SVG saved", results, "first_svg")

        if "3" in parts:
            xvfb = Xvfb(self.work)
            try:
                results = self.repeat("3. preview during the drop", lambda run: self.preview_during_drop(run, xvfb))
            finally:
                xvfb.close()
            sec = f"3. --preview launched {self.opts.preview_delay:g} s into a drop of 40 PNG16 (idle app)"
            self.add(sec, "preview window shown (after its launch)", results, "window")
            self.add(sec, "preview: its trace start (after its launch)", results, "preview_trace")
            self.add(sec, "drop: first trace start (after the drop)", results, "drop_trace")

        if "4" in parts:
            tool = self.bench_tool("grading_peak_bench")
            if not tool:
                self.notes.append("4. skipped: no grading_peak_bench (build the Release preset with benches, "
                                  "pass it with --bench-build)")
            else:
                cases = [("8 PNG16 4000^2", self.cache / "png16.png", 8, ".png"),
                         ("6 progressive JPEG 10000^2", self.cache / "progressive.jpg", 6, ".jpg")]
                for label, source, count, suffix in cases:
                    folder = self.work / f"peak-{source.stem}"
                    files = self.copies(folder, source, "g", count, suffix)
                    results = self.repeat(f"4. grading peak, {label}", lambda run: self.grading_peak(files, tool))
                    sec = f"4. grading + thumbnails at once, one thread each ({tool})"
                    self.add(sec, f"{label}: peak RSS growth", results, "peak", unit="MiB")
                    self.add(sec, f"{label}: wall time", results, "wall")
                    self.add(sec, f"{label}: grades made", results, "graded", unit="")
                    self.add(sec, f"{label}: thumbnails made", results, "thumbnails", unit="")
                    skipped = {r["skipped"] for r in results if r.get("skipped")}
                    if skipped:
                        self.notes.append(f"4. {label}: the allowance skipped reduced decodes that would hold "
                                          f"{'; '.join(sorted(skipped))}")

        if "5" in parts:
            results = self.repeat("5. a finished row's preview during the drop", self.finished_preview_during_drop)
            sec = (f"5. 300-image batch, 40 PNG16 4000^2 dropped, {self.opts.preview_delay:g} s later --preview "
                   "of a saved row")
            self.add(sec, "preview: window shown (after its launch)", results, "window")
            self.add(sec, "preview: comparison content shown (after its launch)", results, "content")
            self.add(sec, "batch: saves between the launch and the content", results, "batch_saves_meanwhile",
                     unit="")
            if any(r.get("converted_again") for r in results):
                self.notes.append("5. the previewed row was converted again in some runs: this build's --preview "
                                  "does not open a converted row, so 5 does not measure it")

        if "6" in parts:
            sec = "6. the app given 12 files at once: peak resident memory (wait4), until its queue is done"
            for kind, label in (("small", "12 small PNGs (its own footprint)"),
                                ("bomb", "12 57-byte PNGs declaring a 2 GiB text chunk")):
                results = self.repeat(f"6. the app's peak, {label}", lambda run: self.app_peak(run, kind))
                self.add(sec, label, results, "peak", unit="MiB")

        self.report(load_before, os.getloadavg())

    def report(self, load_before, load_after):
        source = ""
        cache = self.build / "CMakeCache.txt"
        if cache.exists():
            match = re.search(r"^CMAKE_HOME_DIRECTORY:INTERNAL=(.*)$", cache.read_text(), re.M)
            if match:
                head = subprocess.run(["git", "-C", match.group(1), "describe", "--always", "--dirty"],
                                      capture_output=True, text=True).stdout.strip()
                source = f" ({match.group(1)} at {head})"
        print(f"\nplumet drop bench: {self.plumet}{source}")
        pinned = f"plumet pinned to CPUs 0-{self.opts.cpus - 1}" if self.opts.cpus else "plumet not pinned"
        workers = ", ".join(map(str, sorted(self.concurrency))) or "n/a"
        print(f"runs: {self.opts.runs}; {os.cpu_count()} cores, {pinned} (conversions at once: {workers}); "
              f"load average (1 min) before {load_before[0]:.1f}, after {load_after[0]:.1f}")
        section = None
        for sec, label, values, unit in self.rows:
            if sec != section:
                print(f"\n{sec}")
                section = sec
            if not values:
                print(f"  {label:<52} {'n/a':>8}")
                continue
            med = statistics.median(values)
            fmt = "{:.0f}" if unit in ("", "MiB") else "{:.2f}"
            spread = f"{fmt.format(min(values))}-{fmt.format(max(values))}"
            count = "" if len(values) == self.opts.runs else f"  (n={len(values)})"
            print(f"  {label:<52} {fmt.format(med):>8} {unit:<3} [{spread}]{count}")
        for note in self.notes:
            print(f"\n{note}")


def main():
    here = Path(__file__).resolve().parent
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir", help="a build folder holding app/plumet (e.g. build/default)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--bench-build", help="a Release build with benches (default: BUILD_DIR, then ../release)")
    parser.add_argument("--only", default="1,2,3,4,5,6", help="which measurements, e.g. 1,5")
    parser.add_argument("--cpus", type=int, help="run every plumet on CPUs 0..N-1 only (taskset)")
    # "tiff": the app's intake does not take the ".tif" spelling.
    parser.add_argument("--formats", default="bmp,tiff,webp")
    parser.add_argument("--counts", default="40,120")
    parser.add_argument("--preview-delay", type=float, default=0.5,
                        help="seconds between the drop's launch and the preview's (3 and 5)")
    parser.add_argument("--timeout", type=float, default=900, help="seconds any one wait may take")
    parser.add_argument("--corpus", default=str(here.parent.parent / "shared" / "corpus"))
    parser.add_argument("--cache", default=os.path.join(os.environ.get("XDG_CACHE_HOME", os.path.expanduser("~/.cache")),
                                                        "plumet-drop-bench"))
    parser.add_argument("--keep", action="store_true", help="keep the profiles and logs (their folder is printed)")
    opts = parser.parse_args()
    signal.signal(signal.SIGINT, _on_signal)
    signal.signal(signal.SIGTERM, _on_signal)
    bench = Bench(opts)
    try:
        bench.run()
    finally:
        _end_children()
        if opts.keep:
            print(f"drop_bench: profiles and logs kept in {bench.work}", file=sys.stderr)
        else:
            shutil.rmtree(bench.work, ignore_errors=True)


if __name__ == "__main__":
    main()
