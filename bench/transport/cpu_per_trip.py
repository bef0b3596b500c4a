#!/usr/bin/python3
"""CPU time per command round trip: for Kelvora and the raw `ipc` handler
(raw_ipc_web_view), run alternately on the same page, the processor time that each
thread of the program and of its WebKit processes spends per sequential
invoke("plugin:app|version"), read from /proc over 6 s of round trips.

Throughput depends on how the scheduler interleaves the four busy threads of a
round trip: with cores to spare it measures latency, on a loaded 2-core machine it
measures processor time. This figure does not depend on either. Usage:
    cpu_per_trip.py <kelvora (KELVORA_DEV=ON)> <raw_ipc_web_view> [runs]"""

import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from page_bench import (CHAT_URL, alternate, descendants, end_process, page,  # noqa: E402
                        program_env)

MEASURED_MS = 6000
PAGE = page("<h1>CPU per round trip</h1>", head=f"""<script>
  const invoke = (...args) => window.__BRIDGE_INTERNALS__.invoke(...args);
  async function trips(ms) {{
    let count = 0;
    const start = performance.now();
    while (performance.now() - start < ms) {{
      await invoke('plugin:app|version');
      count += 1;
    }}
    return count;
  }}
  addEventListener('load', async () => {{
    await trips(1000);  // warm-up: JIT and the scheme's first requests
    report('start', {{}});
    // The test reads the counters when it gets 'start'; a short pause lets it.
    await new Promise((resolve) => setTimeout(resolve, 300));
    report('figures', {{ count: await trips({MEASURED_MS}) }});
  }});
</script>""")
TICK_US = 1e6 / os.sysconf("SC_CLK_TCK")


def thread_ticks(pids):
    """{(process name, thread name): user + system ticks} summed over `pids`."""
    ticks = {}
    for pid in pids:
        try:
            process = Path(f"/proc/{pid}/comm").read_text().strip()
            tasks = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tasks:
            try:
                thread = Path(f"/proc/{pid}/task/{tid}/comm").read_text().strip()
                fields = Path(f"/proc/{pid}/task/{tid}/stat").read_text().rsplit(")", 1)[1].split()
            except OSError:
                continue
            # The shell's process and main thread carry its program's name.
            if pid == pids[0]:
                key = ("shell", "main" if tid == str(pid) else thread)
            else:
                key = (process, thread)
            ticks[key] = ticks.get(key, 0) + int(fields[11]) + int(fields[12])
    return ticks


def measure(command, display, bus, server):
    """One start: microseconds of processor time per round trip, by thread."""
    with tempfile.TemporaryDirectory() as home:
        starts, done = server.count("start"), server.count("figures")
        proc = subprocess.Popen(command, env=program_env(display, bus, home),
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            server.wait_for("start", count=starts + 1, timeout=120)
            pids = [proc.pid] + list(descendants(proc.pid))
            before = thread_ticks(pids)
            count = server.wait_for("figures", count=done + 1, timeout=120)["count"]
            after = thread_ticks(pids)
        finally:
            end_process(proc)
    return {key: (after[key] - before.get(key, 0)) * TICK_US / count for key in after}


def describe(sample):
    busy = sorted(sample.items(), key=lambda item: -item[1])
    return f"total {sum(sample.values()):.0f} µs: " + ", ".join(
        f"{p}/{t} {us:.0f}" for (p, t), us in busy if us >= 2)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    commands = {"raw": [sys.argv[2], CHAT_URL], "kelvora": [sys.argv[1]]}
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    samples = alternate(commands, runs, PAGE, measure, describe)

    keys = sorted({key for values in samples.values() for sample in values for key in sample})
    rows = []
    for key in keys:
        medians = [statistics.median(s.get(key, 0) for s in samples[name])
                   for name in ("raw", "kelvora")]
        if max(medians) >= 2:
            rows.append((f"{key[0]} / {key[1]}", *medians))
    totals = [statistics.median(sum(s.values()) for s in samples[name])
              for name in ("raw", "kelvora")]
    paired = statistics.median(sum(r.values()) / sum(k.values())
                               for r, k in zip(samples["raw"], samples["kelvora"]))
    print()
    print(f"| thread (median of {runs} runs, µs per round trip) | raw ipc handler | Kelvora |")
    print("|---|---:|---:|")
    for title, raw, kelvora in rows:
        print(f"| {title} | {raw:.0f} | {kelvora:.0f} |")
    print(f"| all threads | {totals[0]:.0f} | {totals[1]:.0f} |")
    print(f"raw / Kelvora processor time per round trip: {totals[0] / totals[1]:.2f}× "
          f"(median of paired ratios {paired:.2f}×); the round trips a fully loaded "
          "machine could run stand in this ratio")


if __name__ == "__main__":
    main()
