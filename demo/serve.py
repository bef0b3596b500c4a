#!/usr/bin/python3
"""Serves the demo lesson page on the development address: the chat page at /chat,
its files beside it, on 127.0.0.1 and ::1 port 9003."""

import socket
import sys
import threading
from http.server import SimpleHTTPRequestHandler, ThreadingHTTPServer
from pathlib import Path

ROOT = Path(__file__).resolve().parent
PORT = int(sys.argv[1]) if len(sys.argv) > 1 else 9003


class Handler(SimpleHTTPRequestHandler):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, directory=str(ROOT), **kwargs)

    def translate_path(self, path):
        if path.split("?", 1)[0] in ("/chat", "/chat/"):
            return str(ROOT / "index.html")
        return super().translate_path(path)

    def log_message(self, fmt, *args):
        sys.stderr.write("demo: " + (fmt % args) + "\n")


class V4(ThreadingHTTPServer):
    allow_reuse_address = True
    daemon_threads = True


class V6(V4):
    address_family = socket.AF_INET6


servers = [V4(("127.0.0.1", PORT), Handler)]
try:
    servers.append(V6(("::1", PORT), Handler))
except OSError:
    pass
print(f"demo: serving {ROOT} at http://localhost:{PORT}/chat", flush=True)
for s in servers[1:]:
    threading.Thread(target=s.serve_forever, daemon=True).start()
servers[0].serve_forever()
