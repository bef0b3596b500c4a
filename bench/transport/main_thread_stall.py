#!/usr/bin/python3
"""Main-thread stalls of large commands: while the page makes large images, a panel
reads Kelvora's status icon over D-Bus again and again (each answer needs the main
thread); the longest wait is the longest stall. Two cases: 4096 x 4096 (64 MiB) over
the ipc scheme and 2048 x 2048 (16 MiB) over the message fallback, each made `count`
times and closed again. Also the peak resident memory added. Usage:
    main_thread_stall.py <kelvora (KELVORA_DEV=ON)> [runs] [count]"""

import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve()
sys.path.insert(0, str(HERE.parents[1]))
sys.path.insert(0, str(HERE.parents[2] / "tests" / "e2e"))
from page_bench import Display, PageServer, end_process, page, program_env  # noqa: E402
from harness import PrivateBus  # noqa: E402
from test_hostile_messages import FALLBACK_CSP, MainThreadWatch, status  # noqa: E402
from test_tray import shell_items, start_host  # noqa: E402

PAGE = """
<script>
  addEventListener("DOMContentLoaded", async () => {
    const internals = window.__BRIDGE_INTERNALS__;
    const side = %SIDE%;
    const rgba = new Uint8Array(side * side * 4);
    for (let i = 0; i < rgba.length; i++) rgba[i] = (i * 7) & 255;
    report("ready", rgba.length);
    for (;;) {
      const response = await fetch("/go", { cache: "no-store" });
      if (response.ok) break;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    const started = performance.now();
    for (let i = 0; i < %COUNT%; i++) {
      const rid = await internals.invoke("plugin:image|new", { rgba, width: side, height: side });
      await internals.invoke("plugin:resources|close", { rid });
    }
    report("figures", { msPerImage: (performance.now() - started) / %COUNT% });
  });
</script>
"""

CASES = [("scheme 64 MiB", 4096, ""), ("fallback 16 MiB", 2048, FALLBACK_CSP)]


def one_run(kelvora, display, side, head, count):
    with tempfile.TemporaryDirectory() as folder:
        bus = PrivateBus(Path(folder) / "bus")
        server = PageServer()
        server.start()
        peers = []
        proc = None
        try:
            server.serve("/chat", page("", head + PAGE.replace("%SIDE%", str(side))
                                       .replace("%COUNT%", str(count))))
            host = start_host(bus, peers)
            proc = subprocess.Popen([kelvora], env=program_env(display, bus, folder),
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    stdin=subprocess.DEVNULL)
            declared, _ = shell_items(host, proc)
            server.wait_for("ready", timeout=120)
            before = status(proc.pid, "VmRSS")
            watch = MainThreadWatch(host, declared)
            server.serve("/go", "go")
            figures = server.wait_for("figures", timeout=600)
            waits = watch.stop()
            peak = status(proc.pid, "VmHWM")
            return max(waits), (peak - before) / 1024, figures["msPerImage"]
        finally:
            if proc is not None:
                end_process(proc)
            for peer in peers:
                peer.close()
            server.stop()
            bus.close()


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    kelvora = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    display = Display()
    try:
        for name, side, head in CASES:
            samples = [one_run(kelvora, display, side, head, count) for _ in range(runs)]
            for stall, added, ms in samples:
                print(f"{name}: longest stall {stall * 1000:.0f} ms, "
                      f"+{added:.0f} MiB at the peak, {ms:.0f} ms per image", flush=True)
            print(f"{name}: median longest stall "
                  f"{statistics.median(s[0] for s in samples) * 1000:.0f} ms, median peak "
                  f"+{statistics.median(s[1] for s in samples):.0f} MiB", flush=True)
    finally:
        display.close()


if __name__ == "__main__":
    main()
