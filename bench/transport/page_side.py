#!/usr/bin/python3
"""Page side of a round trip: in the probe program (the shell with a known invoke
key), sequential round trips of invoke("plugin:app|version") next to a bare fetch of
the same command with the key, alternately in one page. Usage:
    page_side.py <kelvora_probe> [runs]"""

import statistics
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from page_bench import Display, PageServer, SessionBus, measure_program, page  # noqa: E402

KEY = "bench-key-0123456789"
PAGE = page("<h1>Page side</h1>",
            head=(Path(__file__).parent / "page_side.html").read_text().replace("%KEY%", KEY))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    probe = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    display, bus, server = Display(), SessionBus(), PageServer()
    server.start()
    server.serve("/chat", PAGE)
    ratios = []
    try:
        for run in range(runs):
            figures = measure_program([probe], display, bus, server,
                                      {"KELVORA_PROBE_INVOKE_KEY": KEY})
            ratios.append(figures["invoke"] / figures["bare"])
            print(f"run {run + 1}: invoke {figures['invoke']:.0f}/s  bare fetch "
                  f"{figures['bare']:.0f}/s  ratio {ratios[-1]:.2f}", flush=True)
    finally:
        server.stop()
        bus.close()
        display.close()
    print(f"median invoke / bare fetch: {statistics.median(ratios):.2f}×")


if __name__ == "__main__":
    main()
