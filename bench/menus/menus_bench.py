#!/usr/bin/python3
"""Page image benchmark: milliseconds for the page's invoke("plugin:image|new") of a
512 x 512 RGBA image (the bytes as a JSON array) and its close, for Kelvora and a bare
program that builds the same GdkPixbuf from the same bytes (raw_image_web_view), run
alternately on the same page. Usage:
    menus_bench.py <kelvora (KELVORA_DEV=ON)> <raw_image_web_view> [runs]"""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from page_bench import CHAT_URL, compare, page  # noqa: E402

PAGE = page("<h1>Images</h1>", head=(Path(__file__).parent / "page.html").read_text())

FIGURES = [("msPerImage", "image|new 512x512 + close", "ms")]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    kelvora, raw = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    compare({"raw": [raw, CHAT_URL], "kelvora": [kelvora]}, FIGURES, runs, PAGE,
            "goal: Kelvora / bare ≤ 2× (lower is better)", titles=("bare GdkPixbuf", "Kelvora"))


if __name__ == "__main__":
    main()
