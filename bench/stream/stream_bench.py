#!/usr/bin/python3
"""Event and channel benchmark: `emit` delivered to a listener of the same page
(one after the other, and 2,000 at once) and a 16 MiB channel value through the
channel fetch, for Kelvora's probe program and the raw `ipc` handler
(raw_ipc_web_view, which hands the page a delivery script fire-and-forget and
answers a GET with the bytes), run alternately on the same page. Usage:
    stream_bench.py <kelvora_probe (KELVORA_DEV=ON)> <raw_ipc_web_view> [runs]"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from page_bench import CHAT_URL, compare, page  # noqa: E402

PAGE = page("<h1>Events and channels</h1>",
            head=(Path(__file__).parent / "page.html").read_text())

# (key in the page's report, column title, unit)
FIGURES = [("eventsSequential", "events one after the other", "/s"),
           ("eventsBurst", "events, 2,000 at once", "/s"),
           ("channel16MiB", "16 MiB channel value", "MiB/s")]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    probe, raw = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    compare({"raw": [raw, CHAT_URL], "kelvora": [probe]}, FIGURES, runs, PAGE,
            "goals: Kelvora / raw ≥ 0.80× on events, ≥ 0.90× on the channel value")


if __name__ == "__main__":
    main()
