#!/usr/bin/python3
"""Command transport benchmark: sequential round trips per second of
invoke("plugin:app|version") and upload throughput of the same command with 1 MiB
and 16 MiB byte payloads, for Kelvora and a raw `ipc` handler (raw_ipc_webview),
run alternately on the same page. Usage:
    transport_bench.py <kelvora (KELVORA_DEV=ON)> <raw_ipc_webview> [runs]"""

import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
from harness import (CHAT_URL, Display, PageServer, SessionBus, end_process, page,  # noqa: E402
                     program_env)

PAGE = page("<h1>Transport</h1>", head=(Path(__file__).parent / "page.html").read_text())

# (key in the page's report, column title, unit)
FIGURES = [("roundTripsPerSecond", "round trips", "/s"),
           ("upload1MiB", "upload 1 MiB", "MiB/s"),
           ("upload16MiB", "upload 16 MiB", "MiB/s")]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    kelvora, raw = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    commands = {"raw": [raw, CHAT_URL], "kelvora": [kelvora]}
    display, bus, server = Display(), SessionBus(), PageServer()
    server.start()
    server.serve("/chat", PAGE)
    samples = {name: [] for name in commands}
    try:
        for run in range(runs):
            # Alternate which program goes first, so that neither always meets a
            # machine that the other has just warmed or loaded.
            order = list(commands) if run % 2 == 0 else list(reversed(commands))
            for name in order:
                command = commands[name]
                figures = measure_program(command, display, bus, server)
                samples[name].append(figures)
                print(f"run {run + 1} {name:<8} " + "  ".join(
                    f"{title} {figures[key]:.1f} {unit}" for key, title, unit in FIGURES),
                    flush=True)
    finally:
        server.stop()
        bus.close()
        display.close()

    medians = {name: {key: statistics.median(s[key] for s in values) for key, _, _ in FIGURES}
               for name, values in samples.items()}
    # On a shared machine the load drifts between runs: the ratio within each pair of
    # neighbouring runs is steadier than the ratio of the two medians.
    paired = {key: statistics.median(k[key] / r[key]
                                     for k, r in zip(samples["kelvora"], samples["raw"]))
              for key, _, _ in FIGURES}
    print()
    print(f"| figure (median of {runs} runs) | raw ipc handler | Kelvora | ratio of medians "
          "| median of paired ratios |")
    print("|---|---:|---:|---:|---:|")
    for key, title, unit in FIGURES:
        r, k = medians["raw"][key], medians["kelvora"][key]
        print(f"| {title} ({unit}) | {r:.1f} | {k:.1f} | {k / r:.2f}× | {paired[key]:.2f}× |")
    print("goal: Kelvora / raw ≥ 0.90× on each figure")


def measure_program(command, display, bus, server, extra_env=None):
    """One start of the program: the figures its page posts."""
    with tempfile.TemporaryDirectory() as home:
        env = {**program_env(display, bus, home), **(extra_env or {})}
        before = server.count("figures")
        errors = server.count("error")
        proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        try:
            figures = server.wait_for("figures", count=before + 1, timeout=180)
        except TimeoutError:
            if server.count("error") > errors:
                raise RuntimeError(f"{command[0]}: {server.wait_for('error', errors + 1)}")
            raise
        finally:
            end_process(proc)
        return figures


if __name__ == "__main__":
    main()
