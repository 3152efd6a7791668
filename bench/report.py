#!/usr/bin/env python3
"""Runs the benchmarks and prints one table: each figure, its baseline
measured in the same run, and their ratio, all medians.

Native benchmarks use Google Benchmark (repetitions, JSON output); start-up
is measured under Wine against a minimal window program. The ratio is always
our time over the baseline's time for the same work, so 1.0 means equal and
2.0 means twice the baseline's time. Nothing here fails on a figure: the
"met" column only says whether the goal holds in this run.
"""

import argparse
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

NATIVE_BENCHMARKS = ["codec_bench", "core_bench", "config_bench", "heartbeat_bench", "log_bench",
                     "update_core_bench"]

# The channel the application asks first at start-up; it takes no arguments,
# so the request is a zero-length message.
FIRST_REQUEST = "dev.flutter.pigeon.FirebaseCoreHostApi.initializeCore"


def run_native(build, name, repetitions, min_time):
    """Medians of one benchmark program, by benchmark name, in nanoseconds."""
    program = os.path.join(build, "bench", name)
    if not os.path.exists(program):
        print(f"bench: {name} was not built; its figures are left out", file=sys.stderr)
        return {}
    command = [
        program,
        f"--benchmark_repetitions={repetitions}",
        "--benchmark_report_aggregates_only=true",
        "--benchmark_enable_random_interleaving=true",
        "--benchmark_format=json",
    ]
    if min_time:
        command.append(f"--benchmark_min_time={min_time}")
    print(f"bench: running {name}", file=sys.stderr, flush=True)
    output = subprocess.run(command, cwd=os.path.dirname(program), check=True,
                            capture_output=True, text=True).stdout
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    medians = {}
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("aggregate_name") != "median":
            continue
        if entry.get("error_occurred"):
            raise SystemExit(f"bench: {entry['run_name']}: {entry.get('error_message')}")
        unit = scale[entry["time_unit"]]
        # A benchmark with a fixed iteration count carries it in its name.
        run_name = re.sub(r"/iterations:\d+", "", entry["run_name"]).removesuffix("/manual_time")
        medians[run_name] = {"real": entry["real_time"] * unit, "cpu": entry["cpu_time"] * unit,
                             "message_bytes": entry.get("message_bytes")}
    return medians


def wine_command(win_build, *arguments):
    return [os.path.join(win_build, "wine-run"), *arguments]


def launch(win_build, program, env, cwd, out_path=None):
    """One start of `program` under Wine. Returns (seconds to the first
    reply or None, seconds to exit, peak resident memory in bytes)."""
    start = time.perf_counter()
    process = subprocess.Popen(wine_command(win_build, program), env=env, cwd=cwd,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    first_reply = None
    while out_path is not None and first_reply is None and process.poll() is None:
        # The replay writes "args ..." first, then one line per reply.
        try:
            with open(out_path, "rb") as out:
                if out.read().count(b"\n") >= 2:
                    first_reply = time.perf_counter() - start
        except FileNotFoundError:
            pass
        time.sleep(0.002)
    # wine-run execs Wine, and Wine runs the program in that same process:
    # its resource usage is the program's.
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    exited = time.perf_counter() - start
    if out_path is not None and first_reply is None:
        with open(out_path, "rb") as out:
            if out.read().count(b"\n") >= 2:
                first_reply = exited
    return first_reply, exited, usage.ru_maxrss * 1024, process.returncode


def line_count(path):
    try:
        with open(path, "rb") as out:
            return out.read().count(b"\n")
    except FileNotFoundError:
        return 0


def measure_handover(win_build, runs, env, work):
    """Medians over `runs` later launches of the time from starting one to the
    running instance's application holding its launch, and of starting and
    ending the minimal program, alternately, after one warm-up each."""
    quillet = os.path.join(win_build, "app", "Quillet.exe")
    baseline = os.path.join(win_build, "bench", "startup_baseline.exe")
    request = os.path.join(work, "launches.txt")
    with open(request, "w") as file:
        # One line per launch: each is written once that many arrived.
        file.writelines(f"launches {count}\n" for count in range(1, runs + 2))
    out_path = os.path.join(work, "launches-out.txt")
    first = subprocess.Popen(wine_command(win_build, quillet), cwd=work,
                             env=dict(env, QUILLET_REPLAY=request, QUILLET_REPLAY_OUT=out_path),
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    # It listens once it wrote its first line.
    deadline = time.perf_counter() + 60
    while line_count(out_path) < 1:
        if first.poll() is not None or time.perf_counter() > deadline:
            raise SystemExit("bench: the running instance did not start")
        time.sleep(0.01)
    later_env = dict(env, QUILLET_REPLAY="")
    handover_times, baseline_times = [], []
    print(f"bench: handing {runs} launches over, and starting the minimal program as often",
          file=sys.stderr, flush=True)
    for run in range(runs + 1):
        lines = line_count(out_path)
        start = time.perf_counter()
        later = subprocess.Popen(wine_command(win_build, quillet, f"launch-{run}"), cwd=work,
                                 env=later_env, stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        while line_count(out_path) <= lines:
            if time.perf_counter() - start > 60:
                raise SystemExit("bench: a launch did not arrive")
            time.sleep(0.002)
        arrived = time.perf_counter() - start
        if later.wait() != 1:
            raise SystemExit(f"bench: the later instance ended with {later.returncode}")
        _, exited, _, code = launch(win_build, baseline, env, work)
        if code != 0:
            raise SystemExit(f"bench: the minimal program failed (exit code {code})")
        if run == 0:
            continue
        handover_times.append(arrived)
        baseline_times.append(exited)
    if first.wait(timeout=60) != 0:
        raise SystemExit(f"bench: the running instance ended with {first.returncode}")
    return statistics.median(handover_times), statistics.median(baseline_times)


def measure_startup(source, win_build, runs):
    """Medians over `runs` starts each of Quillet (to its first reply), of the
    minimal program and of the one importing Quillet's libraries (to their
    exit), with one warm-up start each; then the hand-over."""
    quillet = os.path.join(win_build, "app", "Quillet.exe")
    baseline = os.path.join(win_build, "bench", "startup_baseline.exe")
    imports_built = os.path.join(win_build, "bench", "startup_imports_baseline.exe")
    host_built = os.path.join(win_build, "bench", "startup_host_baseline.exe")
    for path in (quillet, baseline, imports_built, host_built):
        if not os.path.exists(path):
            raise SystemExit(f"bench: {path} is missing; build the Windows targets first")
    wine_env = os.path.join(source, "scripts", "wine-env")
    subprocess.run([wine_env, "start", win_build], check=True, stdout=subprocess.DEVNULL)
    work = tempfile.mkdtemp(prefix="quillet-startup-")
    try:
        # Beside the libraries it imports, as Quillet.exe is.
        shutil.copytree(os.path.join(win_build, "app"), os.path.join(work, "app"))
        imports_baseline = os.path.join(work, "app", "startup_imports_baseline.exe")
        shutil.copy(imports_built, imports_baseline)
        host_baseline = os.path.join(work, "app", "startup_host_baseline.exe")
        shutil.copy(host_built, host_baseline)
        request = os.path.join(work, "request.txt")
        with open(request, "w") as file:
            file.write(FIRST_REQUEST + "\n")
        out_path = os.path.join(work, "replies.txt")
        env = dict(os.environ, QUILLET_REPLAY=request, QUILLET_REPLAY_OUT=out_path)
        quillet_times, quillet_peaks, baseline_times, baseline_peaks = [], [], [], []
        imports_times, host_times = [], []
        print(f"bench: starting Quillet and the minimal program {runs} times each under Wine",
              file=sys.stderr, flush=True)
        for run in range(runs + 1):
            if os.path.exists(out_path):
                os.remove(out_path)
            first_reply, _, peak, code = launch(win_build, quillet, env, work, out_path)
            if first_reply is None or code != 0:
                raise SystemExit(f"bench: Quillet gave no reply (exit code {code})")
            _, exited, baseline_peak, code = launch(win_build, baseline, env, work)
            if code != 0:
                raise SystemExit(f"bench: the minimal program failed (exit code {code})")
            _, imports_exited, _, code = launch(win_build, imports_baseline, env, work)
            if code != 0:
                raise SystemExit(f"bench: the program importing Quillet's libraries failed "
                                 f"(exit code {code})")
            if os.path.exists(out_path):
                os.remove(out_path)
            host_reply, _, _, code = launch(win_build, host_baseline, env, work, out_path)
            if host_reply is None or code != 0:
                raise SystemExit(f"bench: the minimal host gave no reply (exit code {code})")
            if run == 0:
                continue  # warm-up: Wine's own services start with the first program
            imports_times.append(imports_exited)
            host_times.append(host_reply)
            quillet_times.append(first_reply)
            quillet_peaks.append(peak)
            baseline_times.append(exited)
            baseline_peaks.append(baseline_peak)
        handover_s, handover_baseline_s = measure_handover(win_build, runs, env, work)
    finally:
        subprocess.run([wine_env, "stop", win_build], stdout=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    return {
        "handover_s": handover_s,
        "handover_baseline_s": handover_baseline_s,
        "imports_s": statistics.median(imports_times),
        "host_s": statistics.median(host_times),
        "quillet_s": statistics.median(quillet_times),
        "baseline_s": statistics.median(baseline_times),
        "quillet_peak": statistics.median(quillet_peaks),
        "baseline_peak": statistics.median(baseline_peaks),
    }


def measure_update(source, win_build, runs):
    """The updater under Wine, with a loopback server:
    - start-up to the first reply of Quillet.exe as built, with the updater
      on and a feed to fetch, against the same program with updates off by
      policy, alternately; and, with the benchmarks' link of Quillet.exe (the
      tests' keys, the first check at once, over a connection counted as
      metered, so nothing installs), what a check asked for during start-up
      costs it;
    - downloading and verifying a 64 MiB installer against curl fetching it
      and sha256sum hashing it, and the program's peak memory then against
      a run that fetched the feed only."""
    link_folder = os.path.join(win_build, "tests", "update")
    sys.path.insert(0, os.path.join(source, "tests", "update"))
    import update_e2e_test as e2e
    e2e.ARGS = argparse.Namespace(build=win_build, source=source,
                                  keys=os.path.join(link_folder, "keys"),
                                  test_link=os.path.join(link_folder, "test-link"))
    wine_env = os.path.join(source, "scripts", "wine-env")
    subprocess.run([wine_env, "start", win_build], check=True, stdout=subprocess.DEVNULL)
    work = tempfile.mkdtemp(prefix="quillet-update-bench-")
    server = e2e.Server()
    try:
        app = os.path.join(work, "app")
        shutil.copytree(os.path.join(win_build, "app"), app)
        shutil.copy(os.path.join(app, "Quillet.exe"), os.path.join(app, "QuilletAsBuilt.exe"))
        shutil.copy(os.path.join(link_folder, "bench-link", "Quillet.exe"), app)
        shutil.copy(os.path.join(link_folder, "test-link", "QuilletUpdateHelper.exe"), app)
        e2e.set_policy("UpdateFeedUrl", "REG_SZ", f"http://127.0.0.1:{server.port}/feed")
        installer = os.urandom(64 * 2**20)
        server.routes["/feed"] = e2e.Route(e2e.sign_feed(e2e.feed_body(server, installer)))
        server.routes["/Quillet-1.7.1.400-x64.msi"] = e2e.Route(installer)
        request = os.path.join(work, "request.txt")
        out_path = os.path.join(work, "replies.txt")
        env = dict(os.environ, QUILLET_REPLAY=e2e.windows_path(request),
                   QUILLET_REPLAY_OUT=e2e.windows_path(out_path),
                   QUILLET_TEST_MSIEXEC=e2e.windows_path(
                       os.path.join(link_folder, "test-link", "msiexec_stand_in.exe")))
        quillet = e2e.windows_path(os.path.join(app, "Quillet.exe"))
        as_built = e2e.windows_path(os.path.join(app, "QuilletAsBuilt.exe"))

        def start(replay, extra, program=quillet):
            with open(request, "w") as file:
                file.write("\n".join(replay) + "\n")
            if os.path.exists(out_path):
                os.remove(out_path)
            return launch(win_build, program, dict(env, **extra), app, out_path)

        print(f"bench: starting Quillet {runs} times with the updater on and off, as built and "
              "checking at once", file=sys.stderr, flush=True)
        on_times, off_times, at_once_times = [], [], []
        for run in range(runs + 1):
            for program, disabled, times in ((as_built, False, on_times),
                                             (as_built, True, off_times),
                                             (quillet, False, at_once_times)):
                if disabled:
                    e2e.set_policy("DisableUpdates", "REG_DWORD", "1")
                reply, _, _, code = start([FIRST_REQUEST], {"QUILLET_TEST_METERED": "1"}, program)
                if disabled:
                    e2e.set_policy("DisableUpdates")
                if reply is None or code != 0:
                    raise SystemExit(f"bench: Quillet gave no reply (exit code {code})")
                if run > 0:
                    times.append(reply)

        print("bench: downloading a 64 MiB installer, with Quillet and with curl",
              file=sys.stderr, flush=True)
        download_times, curl_times, download_peaks, idle_peaks = [], [], [], []
        floor_times = []
        floor_program = os.path.join(win_build, "bench", "download_baseline.exe")
        target = os.path.join(work, "curl.msi")
        for run in range(3):
            _, _, idle_peak, _ = start([e2e.await_state("available")], {"QUILLET_TEST_METERED": "1"})
            shutil.rmtree(os.path.join(e2e.quillet_folder(), "logs"), ignore_errors=True)
            _, _, peak, code = start([e2e.await_state("ready")], {"QUILLET_TEST_MSIEXEC_EXIT": "1602"})
            lines = e2e.log_lines()
            began = [line for line in lines if "Downloading the update" in line]
            ended = [line for line in lines if "downloaded and verified" in line]
            if code != 0 or not began or not ended:
                raise SystemExit("bench: Quillet did not download the installer")
            stamp = lambda line: time.mktime(time.strptime(line[:19], "%Y-%m-%dT%H:%M:%S")) + \
                float(line[19:23])
            download_times.append(stamp(ended[-1]) - stamp(began[-1]))
            download_peaks.append(peak)
            idle_peaks.append(idle_peak)
            started = time.perf_counter()
            subprocess.run(["curl", "-s", "-o", target,
                            f"http://127.0.0.1:{server.port}/Quillet-1.7.1.400-x64.msi"], check=True)
            subprocess.run(["sha256sum", target], check=True, stdout=subprocess.DEVNULL)
            curl_times.append(time.perf_counter() - started)
            os.remove(target)
            floor = subprocess.run(wine_command(win_build, floor_program, "127.0.0.1",
                                                str(server.port), "/Quillet-1.7.1.400-x64.msi"),
                                   check=True, capture_output=True, text=True).stdout.split()
            if int(floor[1]) != len(installer):
                raise SystemExit("bench: the download baseline did not fetch the whole installer")
            floor_times.append(float(floor[0]))
    finally:
        e2e.set_policy("UpdateFeedUrl")
        e2e.set_policy("DisableUpdates")
        subprocess.run([wine_env, "stop", win_build], stdout=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)
    return {
        "on_s": statistics.median(on_times),
        "at_once_s": statistics.median(at_once_times),
        "off_s": statistics.median(off_times),
        "download_s": statistics.median(download_times),
        "curl_s": statistics.median(curl_times),
        "floor_s": statistics.median(floor_times),
        "download_peak": statistics.median(download_peaks),
        "idle_peak": statistics.median(idle_peaks),
    }


# Formatting -----------------------------------------------------------------

def duration(ns):
    for unit, size in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= size:
            return f"{ns / size:.3g} {unit}"
    return f"{ns:.3g} ns"


def rate(bytes_count, ns):
    per_second = bytes_count / (ns / 1e9)
    if per_second >= 1e9:
        return f"{per_second / 1e9:.3g} GB/s"
    return f"{per_second / 1e6:.3g} MB/s"


def megabytes(count):
    return f"{count / 2**20:.1f} MiB"


class Table:
    HEADER = ("figure", "ours", "baseline (same run)", "ratio", "goal", "met")

    def __init__(self):
        self.rows = []

    def add(self, figure, ours, baseline, ratio, goal="-", limit=None):
        met = "-" if limit is None else ("yes" if ratio <= limit else "NO")
        shown = f"{ratio:.2f}" if ratio >= 0.1 else f"{ratio:.2g}"
        self.rows.append((figure, ours, baseline, shown, goal, met))

    def note(self, figure, ours, baseline="", ratio="", goal="-", met="-"):
        self.rows.append((figure, ours, baseline, ratio, goal, met))

    def print(self):
        widths = [max(len(row[i]) for row in [self.HEADER] + self.rows)
                  for i in range(len(self.HEADER))]
        line = lambda row: "| " + " | ".join(c.ljust(w) for c, w in zip(row, widths)) + " |"
        print(line(self.HEADER))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for row in self.rows:
            print(line(row))


# The table ------------------------------------------------------------------

CODEC_MESSAGES = [
    ("byte_list_1MiB", "1 MiB uint8 list"),
    ("initializeApp_request", "initializeApp request"),
    ("initializeCore_reply_1000", "initializeCore reply, 1,000 apps"),
    ("mixed_map_10000", "mixed map, 10,000 entries"),
]


def codec_rows(table, m):
    for key, label in CODEC_MESSAGES:
        memcpy = m[f"codec/{key}/memcpy"]
        size = memcpy["message_bytes"]
        for direction in ("decode", "encode"):
            ours = m[f"codec/{key}/{direction}/ours"]["cpu"]
            msgpack = m[f"codec/{key}/{direction}/msgpack"]["cpu"]
            byte_list = key == "byte_list_1MiB"
            table.add(f"codec {direction}, {label} ({size / 1e3:.4g} kB)", rate(size, ours),
                      f"memcpy {rate(size, memcpy['cpu'])}", ours / memcpy["cpu"],
                      "<= 2" if byte_list and direction == "decode" else "-",
                      2.0 if byte_list and direction == "decode" else None)
            table.add(f"codec {direction}, {label}", rate(size, ours),
                      f"MessagePack {rate(size, msgpack)}", ours / msgpack,
                      "-" if byte_list else "<= 1", None if byte_list else 1.0)


def core_rows(table, m):
    ours = m["roundtrip/initializeApp/ours"]["cpu"]
    codec = m["roundtrip/initializeApp/codec"]["cpu"]
    table.add("initializeApp round trip, existing app (in process)", duration(ours),
              f"its decode + encode {duration(codec)}", ours / codec, "<= 2", 2.0)
    per_app, baseline_per_app = {}, {}
    for count in (10, 1000, 100000):
        ours = m[f"initializeCore/ours/{count}"]["cpu"] / count
        baseline = m[f"initializeCore/baseline/{count}"]["cpu"] / count
        per_app[count], baseline_per_app[count] = ours, baseline
        table.add(f"initializeCore, {count:,} apps, per app", duration(ours),
                  f"list built + encoded {duration(baseline)}", ours / baseline)
    # N log N allows the cost per app to grow with log N, no faster.
    growth = per_app[100000] / per_app[1000]
    allowed = math.log(100000) / math.log(1000)
    table.add("initializeCore growth per app, 1,000 -> 100,000 apps",
              f"x{growth:.2f}", f"N log N allows x{allowed:.2f}", growth / allowed)
    # A reply of 100,000 apps no longer fits the caches, so even the linear
    # baseline's cost per app grows; ours may grow no faster than it does.
    baseline_growth = baseline_per_app[100000] / baseline_per_app[1000]
    table.add("initializeCore growth per app against the baseline's growth",
              f"x{growth:.2f}", f"linear baseline x{baseline_growth:.2f}",
              growth / baseline_growth, "<= 1", 1.0)


def config_rows(table, m):
    for size in ("2KB", "500KB"):
        ours = m[f"config/{size}/ours"]["cpu"]
        flatbuffers = m[f"config/{size}/flatbuffers"]["cpu"]
        table.add(f"ParseConfig, {size} file", duration(ours),
                  f"FlatBuffers parser {duration(flatbuffers)}", ours / flatbuffers,
                  "<= 1.1", 1.1)


def heartbeat_rows(table, m):
    create = m["heartbeat/CreateApp_new/ours"]["real"]
    existing = m["heartbeat/CreateApp_new/baseline"]["real"]
    table.add("CreateApp, new app, caller's thread (wall)", duration(create),
              f"CreateApp, existing name {duration(existing)}", create / existing)
    record = m["heartbeat/RecordHeartbeat/ours"]["real"]
    empty = m["heartbeat/RecordHeartbeat/baseline"]["real"]
    write = m["heartbeat/WriteStore"]["real"]
    table.add("RecordHeartbeat returns (wall)", duration(record),
              f"empty task, same scheduler {duration(empty)}", record / empty)
    table.add("RecordHeartbeat vs one heartbeat write (wall)", duration(record),
              f"WriteStore {duration(write)}", record / write, "< 0.01", 0.01)


def log_rows(table, m):
    ours = m["log/line/ours"]["cpu"]
    for key, label in (("fprintf", "fprintf + fflush"), ("fprintf_buffered", "buffered fprintf")):
        plain = m[f"log/line/{key}"]["cpu"]
        table.add("one log line, writing thread (format + queue)", duration(ours),
                  f"{label} of the same text to a file {duration(plain)}", ours / plain)


UPDATE_CORE_EVENTS = [
    ("feed_event", "a feed's answer", "reading and verifying the feed alone"),
    ("wake_event", "a timer's wake", "reading and writing the kept record"),
    ("download_event", "a download's end", "copying the core it changes"),
]


def update_core_rows(table, m):
    for key, label, baseline_label in UPDATE_CORE_EVENTS:
        ours = m[f"update/core/{key}/ours"]["cpu"]
        baseline = m[f"update/core/{key}/baseline"]["cpu"]
        table.add(f"updater core, one decision: {label}", duration(ours),
                  f"{baseline_label} {duration(baseline)}", ours / baseline)


def startup_rows(table, s):
    table.add("start-up to first reply, Wine (wall)", duration(s["quillet_s"] * 1e9),
              f"minimal window program {duration(s['baseline_s'] * 1e9)}",
              s["quillet_s"] / s["baseline_s"], "<= 1.5", 1.5)
    table.add("start-up to first reply, Wine (wall)", duration(s["quillet_s"] * 1e9),
              f"minimal program importing the same DLLs {duration(s['imports_s'] * 1e9)}",
              s["quillet_s"] / s["imports_s"], "<= 1.1", 1.1)
    table.add("start-up to first reply, Wine (wall)", duration(s["quillet_s"] * 1e9),
              f"minimal host, same engine, data and plugins {duration(s['host_s'] * 1e9)}",
              s["quillet_s"] / s["host_s"], "<= 1.1", 1.1)
    table.add("later launch to the application holding it, Wine (wall)",
              duration(s["handover_s"] * 1e9),
              f"minimal window program {duration(s['handover_baseline_s'] * 1e9)}",
              s["handover_s"] / s["handover_baseline_s"], "<= 1.3", 1.3)
    table.add("peak memory, Wine process (VmHWM)", megabytes(s["quillet_peak"]),
              f"minimal window program {megabytes(s['baseline_peak'])}",
              s["quillet_peak"] / s["baseline_peak"])


def update_rows(table, u):
    table.add("start-up to first reply, updater on with a feed to fetch, Wine (wall)",
              duration(u["on_s"] * 1e9), f"updates off by policy {duration(u['off_s'] * 1e9)}",
              u["on_s"] / u["off_s"], "<= 1.02", 1.02)
    table.add("start-up to first reply, a check at once (the feed fetched and verified), Wine (wall)",
              duration(u["at_once_s"] * 1e9), f"updates off by policy {duration(u['off_s'] * 1e9)}",
              u["at_once_s"] / u["off_s"])
    table.add("download + verify a 64 MiB installer, Wine (wall)",
              duration(u["download_s"] * 1e9),
              f"curl + sha256sum {duration(u['curl_s'] * 1e9)}",
              u["download_s"] / u["curl_s"], "<= 1.5", 1.5)
    table.add("download + verify a 64 MiB installer, Wine (wall)",
              duration(u["download_s"] * 1e9),
              f"WinHTTP GET + CNG SHA-256 alone {duration(u['floor_s'] * 1e9)}",
              u["download_s"] / u["floor_s"])
    grown = u["download_peak"] - u["idle_peak"]
    table.note("peak memory while downloading, over the run without a download",
               f"{megabytes(grown)} more", f"{megabytes(u['idle_peak'])} without",
               f"{u['download_peak'] / u['idle_peak']:.2f}", "<= 8 MiB more",
               "yes" if grown <= 8 * 2**20 else "NO")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--native", required=True, help="native Release build directory")
    parser.add_argument("--win", help="Windows build directory (start-up figures)")
    parser.add_argument("--repetitions", type=int, default=7)
    parser.add_argument("--min-time", help="seconds per repetition (Google Benchmark's default)")
    parser.add_argument("--startup-runs", type=int, default=10)
    parser.add_argument("--only", choices=["native", "startup", "update"],
                        help="one group of figures (each takes minutes)")
    args = parser.parse_args()
    # Programs run in their own folders, so the build folders must not be relative.
    args.native = os.path.abspath(args.native)
    args.win = os.path.abspath(args.win) if args.win else None
    source = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

    wanted = lambda group: args.only in (None, group)
    medians = {}
    for name in NATIVE_BENCHMARKS if wanted("native") else []:
        medians.update(run_native(args.native, name, args.repetitions, args.min_time))
    startup = (measure_startup(source, args.win, args.startup_runs)
               if args.win and wanted("startup") else None)
    updates = (measure_update(source, args.win, args.startup_runs)
               if args.win and wanted("update") else None)

    table = Table()
    for rows in (codec_rows, core_rows, config_rows, heartbeat_rows, log_rows, update_core_rows):
        if not wanted("native"):
            break
        try:
            rows(table, medians)
        except KeyError as missing:
            table.note(f"{rows.__name__.removesuffix('_rows')} figures", f"not measured: {missing}")
    if startup:
        startup_rows(table, startup)
    if updates:
        update_rows(table, updates)
    print(f"Medians of {args.repetitions} repetitions (start-up: {args.startup_runs} runs). "
          "ratio = our time / the baseline's time for the same work (memory: ours / "
          "baseline). CPU time of the measuring thread unless marked wall.")
    table.print()


if __name__ == "__main__":
    main()
