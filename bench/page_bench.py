"""What the in-page benchmarks share: the end-to-end harness (display, bus, page
server), one start of a program whose page posts its figures, alternating runs of
Kelvora and a raw program with their medians and paired ratios, and a process's
resident memory."""

import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests" / "e2e"))
from harness import (CHAT_URL, Display, PageServer, SessionBus, descendants,  # noqa: E402,F401
                     end_process, page, program_env, wait_until)


def rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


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


def alternate(commands, runs, page_html, measure, describe):
    """Runs the programs of `commands` ({name: argv}) alternately `runs` times each on
    `page_html`; `measure(argv, display, bus, server)` gives one run's sample, and
    `describe(sample)` its line in the output. Returns {name: [sample, ...]}."""
    display, bus, server = Display(), SessionBus(), PageServer()
    server.start()
    server.serve("/chat", page_html)
    samples = {name: [] for name in commands}
    try:
        for run in range(runs):
            # Alternate which program goes first, so that neither always meets a
            # machine that the other has just warmed or loaded.
            order = list(commands) if run % 2 == 0 else list(reversed(commands))
            for name in order:
                sample = measure(commands[name], display, bus, server)
                samples[name].append(sample)
                print(f"run {run + 1} {name:<8} {describe(sample)}", flush=True)
    finally:
        server.stop()
        bus.close()
        display.close()
    return samples


def compare(commands, figures, runs, page_html, goal, titles=("raw ipc handler", "Kelvora")):
    """Runs the two programs of `commands` ({"raw": argv, "kelvora": argv}) alternately
    `runs` times each on `page_html` and prints each run and a table of `figures`
    ((key in the page's report, title, unit) each) against `goal`."""
    samples = alternate(commands, runs, page_html, measure_program, lambda sample: "  ".join(
        f"{title} {sample[key]:.1f} {unit}" for key, title, unit in figures))

    medians = {name: {key: statistics.median(s[key] for s in values) for key, _, _ in figures}
               for name, values in samples.items()}
    # On a shared machine the load drifts between runs: the ratio within each pair of
    # neighbouring runs is steadier than the ratio of the two medians.
    paired = {key: statistics.median(k[key] / r[key]
                                     for k, r in zip(samples["kelvora"], samples["raw"]))
              for key, _, _ in figures}
    print()
    print(f"| figure (median of {runs} runs) | {titles[0]} | {titles[1]} | ratio of medians "
          "| median of paired ratios |")
    print("|---|---:|---:|---:|---:|")
    for key, title, unit in figures:
        r, k = medians["raw"][key], medians["kelvora"][key]
        print(f"| {title} ({unit}) | {r:.1f} | {k:.1f} | {k / r:.2f}× | {paired[key]:.2f}× |")
    print(goal)
    return medians, paired
