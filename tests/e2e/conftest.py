"""Fixtures of the end-to-end tests: one display and session bus per run, and per
test a page server on the development address, fresh HOME/XDG folders and the
Kelvora processes the test starts (all ended by pid when it finishes)."""

import os
import re
import shutil
import subprocess
import time
from pathlib import Path

import pytest

from harness import (App, Display, PageServer, PrivateBus, SessionBus, desktop_env,
                     end_process, wait_until)


def pytest_addoption(parser):
    parser.addoption("--kelvora-binary", default=os.environ.get("KELVORA_BINARY"),
                     help="the kelvora program built with KELVORA_DEV=ON")
    parser.addoption("--kelvora-probe", default=os.environ.get("KELVORA_PROBE"),
                     help="the kelvora_probe program of the same build")
    parser.addoption("--artifacts", default=os.environ.get("KELVORA_E2E_ARTIFACTS"),
                     help="folder for logs and failure screenshots")


def _program(request, option, what):
    path = request.config.getoption(option)
    if not path or not Path(path).is_file():
        pytest.fail(f"pass {option} ({what})")
    return Path(path).resolve()


@pytest.fixture(scope="session")
def binary(request):
    return _program(request, "--kelvora-binary", "a KELVORA_DEV=ON build of kelvora")


@pytest.fixture(scope="session")
def probe_binary(request):
    return _program(request, "--kelvora-probe", "the kelvora_probe program of the same build")


@pytest.fixture(scope="session")
def artifacts(request, tmp_path_factory):
    folder = request.config.getoption("--artifacts")
    path = Path(folder) if folder else tmp_path_factory.mktemp("artifacts")
    path.mkdir(parents=True, exist_ok=True)
    return path


@pytest.fixture(scope="session")
def display():
    d = Display()
    yield d
    d.close()


@pytest.fixture(autouse=True)
def buttons_released(request):
    """After a test on the shared screen, no pointer button stays down (a test that
    failed mid-drag would otherwise hold the pointer for those after it); the X
    server ignores the release of a button that is up."""
    yield
    if "display" in request.fixturenames:
        display = request.getfixturevalue("display")
        for button in ("1", "2", "3"):
            display.run("xdotool", "mouseup", button, check=False)


@pytest.fixture(scope="session")
def bus():
    b = SessionBus()
    yield b
    b.close()


@pytest.fixture
def server():
    s = PageServer()
    s.start()
    yield s
    s.stop()


@pytest.fixture
def home(tmp_path):
    h = tmp_path / "home"
    for sub in (".local/share", ".cache", ".config", "Downloads"):
        (h / sub).mkdir(parents=True, exist_ok=True)
    return h


def _safe_name(nodeid):
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", nodeid)


class Launcher:
    """Starts Kelvora for one test and ends every run it started."""

    def __init__(self, binary, display, bus, home, log_path):
        self.binary, self.display, self.bus, self.home = binary, display, bus, home
        self.log_path = log_path
        self.apps = []

    def env(self):
        env = desktop_env()
        if self.display is not None:
            env["DISPLAY"] = self.display.name
        env.update({
            "DBUS_SESSION_BUS_ADDRESS": self.bus.address,
            "GDK_BACKEND": "x11",
            "HOME": str(self.home),
            "XDG_DATA_HOME": str(self.home / ".local/share"),
            "XDG_CACHE_HOME": str(self.home / ".cache"),
            "XDG_CONFIG_HOME": str(self.home / ".config"),
            "XDG_RUNTIME_DIR": str(self.home / ".runtime"),
        })
        (self.home / ".runtime").mkdir(mode=0o700, exist_ok=True)
        return env

    def __call__(self, binary=None, env=None, args=()):
        """`env` adds to the test environment; a variable given as None is unset."""
        merged = {k: v for k, v in {**self.env(), **(env or {})}.items() if v is not None}
        app = App(binary or self.binary, merged, self.log_path, args)
        self.apps.append(app)
        return app

    def main_window(self, app, timeout=30):
        """The X window of the app's main window, once mapped."""
        def find():
            # --all: the window must be this run's and named Kelvora, not either.
            out = self.display.run("xdotool", "search", "--all", "--onlyvisible",
                                   "--pid", str(app.pid), "--name", "Kelvora",
                                   check=False).stdout.split()
            return out[0] if out else None
        return wait_until(find, timeout, interval=0.2, what="the main window")

    def close(self):
        for app in self.apps:
            app.stop()


def _launcher(request, binary, display, bus, home, artifacts):
    log_path = artifacts / f"{_safe_name(request.node.nodeid)}.log"
    # Every run of the test appends to the log; an earlier session's log must not count.
    log_path.unlink(missing_ok=True)
    return Launcher(binary, display, bus, home, log_path)


@pytest.fixture
def launch(request, binary, display, bus, home, artifacts):
    launcher = _launcher(request, binary, display, bus, home, artifacts)
    yield launcher
    launcher.close()


@pytest.fixture
def launch_without_x(request, binary, bus, home, artifacts):
    """Like `launch`, without the X display: DISPLAY is unset, and the test says which
    window system the program gets."""
    launcher = _launcher(request, binary, None, bus, home, artifacts)
    yield launcher
    launcher.close()


@pytest.fixture
def launch_probe(launch, probe_binary):
    """Starts the probe program: the shell with the `probe` service, a known invoke
    key and, when given, another label for the main window."""
    def start(key="probe-key-0123456789", label=None):
        env = {"KELVORA_PROBE_INVOKE_KEY": key}
        if label is not None:
            env["KELVORA_PROBE_LABEL"] = label
        return launch(probe_binary, env)
    return start


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    outcome = yield
    report = outcome.get_result()
    if report.when == "call" and report.failed and "display" in item.funcargs:
        artifacts = item.funcargs.get("artifacts")
        if artifacts is not None:
            shot = artifacts / f"{_safe_name(item.nodeid)}.png"
            item.funcargs["display"].screenshot(shot)
            report.sections.append(("screenshot", str(shot)))


# A bus of the test's own, and the desktop peers started on it (closed after the test).
@pytest.fixture
def private_bus(tmp_path):
    bus = PrivateBus(tmp_path / "bus")
    yield bus
    bus.close()


@pytest.fixture
def peers():
    started = []
    yield started
    for peer in started:
        peer.close()


@pytest.fixture
def accessibility_bus(private_bus):
    """at-spi2-core's bus on a session bus of the test's own; yields the session bus
    and the accessibility bus's address. The launcher gets no display, so it leaves
    the shared screen's AT_SPI_BUS property alone."""
    env = private_bus.env()
    env.pop("DISPLAY", None)
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def address():
        out = subprocess.run(
            ["gdbus", "call", "--address", private_bus.address, "--dest", "org.a11y.Bus",
             "--object-path", "/org/a11y/bus", "--method", "org.a11y.Bus.GetAddress"],
            capture_output=True, text=True, timeout=30)
        return out.stdout.strip()[2:-3] if out.returncode == 0 else None
    yield private_bus, wait_until(address, 20, interval=0.2, what="the accessibility bus")
    end_process(launcher)
