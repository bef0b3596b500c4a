#!/usr/bin/python3
"""Bursts of `emit` alone: the events page of stream_bench.py, but after its warm-up
it runs 30 bursts of 2,000 emits and reports their median, so that one start gives a
steady figure for the burst, and the slowest of them, so that a stall is not hidden.
The programs given (Kelvora probe builds, or the raw `ipc` handler with the page
address) run alternately, `runs` times each. Usage:
    burst_bench.py <runs> <name>=<program> [<name>=<program>]..."""

import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from page_bench import CHAT_URL, alternate, measure_program, page  # noqa: E402

FIGURES = """    const figures = {
      eventsSequential: await sequential(3000),
      eventsBurst: await burst(2000),
      channel16MiB: await channelThroughput(16, 6),
    };"""
BURSTS = """    const bursts = [];
    for (let i = 0; i < 30; i += 1) bursts.push(await burst(2000));
    bursts.sort((a, b) => a - b);
    const figures = { eventsBurst: bursts[15], slowestBurst: bursts[0] };"""


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    runs = int(sys.argv[1])
    commands = {}
    for spec in sys.argv[2:]:
        name, program = spec.split("=", 1)
        commands[name] = [program, CHAT_URL] if "raw_ipc_web_view" in program else [program]
    head = (Path(__file__).parent / "page.html").read_text()
    if FIGURES not in head:
        sys.exit("page.html no longer has the figures this script replaces")
    samples = alternate(commands, runs, page("<h1>Event bursts</h1>",
                                             head=head.replace(FIGURES, BURSTS)),
                        measure_program, lambda s: f"median burst {s['eventsBurst']:.0f} /s, "
                        f"slowest {s['slowestBurst']:.0f} /s")
    print()
    for name, values in samples.items():
        print(f"{name:<10} median of {runs} runs: "
              f"{statistics.median(v['eventsBurst'] for v in values):.0f} events/s; "
              f"slowest burst of all {min(v['slowestBurst'] for v in values):.0f} events/s")


if __name__ == "__main__":
    main()
