#!/usr/bin/python3
"""Command transport benchmark: sequential round trips per second of
invoke("plugin:app|version") and upload throughput of the same command with 1 MiB
and 16 MiB byte payloads, for Kelvora and a raw `ipc` handler (raw_ipc_web_view),
run alternately on the same page. Usage:
    transport_bench.py <kelvora (KELVORA_DEV=ON)> <raw_ipc_web_view> [runs]"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from page_bench import CHAT_URL, compare, page  # noqa: E402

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
    compare({"raw": [raw, CHAT_URL], "kelvora": [kelvora]}, FIGURES, runs, PAGE,
            "goal: Kelvora / raw ≥ 0.90× on each figure")


if __name__ == "__main__":
    main()
