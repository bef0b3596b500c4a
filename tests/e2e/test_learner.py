"""A learner's day in the window: spelling marked in German and Vietnamese fields that
ask for it, the application named Kelvora for assistive technologies, Alt with a
marked letter opening a top-level menu, a GTK theme chosen dark by name, and the
microphone recorded by MediaRecorder."""

import os
import subprocess

import pytest

from harness import end_process, page, wait_until
from test_app_menu import _clipboard, _fill_clipboard, _start
from test_web_view import _focus
from test_window_events import _theme_page

# Fields in tab order; the one with the misspelling comes last, so that by the time
# its marking shows, the fields typed before it have been checked too. Large black
# text on white, no caret: the only red on the page is the engine's spelling marker.
SPELLING_FIELDS = [
    ("off", "false", "Fehlr "),
    ("german", "true", "Guten Morgen "),
    ("vietnamese", "true", "xin cho ban "),
    ("on", "true", "Fehlr "),
]

SPELLING = page(
    "".join(f"<input id='{name}' spellcheck='{flag}' autocomplete='off'><br>"
            for name, flag, _ in SPELLING_FIELDS),
    head="""
<style>
  body { margin: 0; background: white; }
  input { font: 40px sans-serif; color: black; background: white; caret-color: transparent;
          border: 1px solid #ccc; width: 600px; height: 70px; margin: 10px; outline: none; }
</style>
<script>
  addEventListener("DOMContentLoaded", () => {
    const fields = [...document.querySelectorAll("input")];
    for (const f of fields) f.addEventListener("input", () => report("value", [f.id, f.value]));
    fields[0].focus();
    const rects = Object.fromEntries(fields.map((f) => {
      const r = f.getBoundingClientRect();
      return [f.id, [r.left, r.top, r.width, r.height]];
    }));
    report("ready", { rects, innerHeight });
  });
</script>""")


def _geometry(display, window):
    out = display.run("xdotool", "getwindowgeometry", "--shell", window).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def _red_pixels(display, box):
    """How many pixels inside `box` (x, y, width, height on the screen) are red."""
    shot = display.pixels()
    x0, y0, w, h = box
    count = 0
    for y in range(max(0, y0), min(display.height, y0 + h)):
        row = y * display.width * 3
        for x in range(max(0, x0), min(display.width, x0 + w)):
            r, g, b = shot[row + 3 * x:row + 3 * x + 3]
            if r > 150 and g < 110 and b < 110:
                count += 1
    return count


def test_spelling_is_marked_in_fields_that_ask_for_it(launch, server, display):
    server.serve("/chat", SPELLING)
    app = launch()
    window = launch.main_window(app)
    ready = server.wait_for("ready")
    _focus(display, window)

    keys = []
    for i, (_, _, text) in enumerate(SPELLING_FIELDS):
        if i:
            keys.append("Tab")
        keys.extend("space" if c == " " else c for c in text)
    display.run("xdotool", "key", "--delay", "30", *keys)
    wait_until(lambda: {tuple(r["value"]) for r in list(server.results) if r["name"] == "value"}
               >= {(name, text) for name, _, text in SPELLING_FIELDS}, 30,
               what="every field to hold its text")

    wx, wy, _, wh = _geometry(display, window)
    top = wy + wh - ready["innerHeight"]  # the web view fills the window's bottom

    def box(name):
        left, y, width, height = ready["rects"][name]
        return (wx + int(left), top + int(y), int(width), int(height))

    wait_until(lambda: _red_pixels(display, box("on")) > 20, 20,
               what="the misspelt word in the checked field to be marked")
    for name in ("off", "german", "vietnamese"):
        assert _red_pixels(display, box(name)) == 0, name
    assert app.running()


# Lists the applications on the accessibility bus as "pid<TAB>name" lines.
LIST_ACCESSIBLE_APPS = """
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi
desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    child = desktop.get_child_at_index(i)
    if child is not None:
        print(f"{child.get_process_id()}\t{child.get_name()}")
"""


def test_assistive_technologies_name_the_application_kelvora(launch, server, display,
                                                             accessibility_bus):
    session, a11y = accessibility_bus
    server.serve("/chat", page("<p>Hallo</p>", "<script>report('ready', 1)</script>"))
    # The test environment turns the toolkit's accessibility off; this run has it.
    app = launch(env={"NO_AT_BRIDGE": None, "DBUS_SESSION_BUS_ADDRESS": session.address,
                      "AT_SPI_BUS_ADDRESS": a11y})
    launch.main_window(app)
    server.wait_for("ready")

    def names():
        out = subprocess.run(["/usr/bin/python3", "-c", LIST_ACCESSIBLE_APPS],
                             env=session.env({"AT_SPI_BUS_ADDRESS": a11y}),
                             capture_output=True, text=True, timeout=30)
        apps = [line.split("\t", 1) for line in out.stdout.splitlines() if "\t" in line]
        return [name for pid, name in apps if pid == str(app.pid)] or None
    assert wait_until(names, 30, interval=0.5, what="the application on the accessibility bus") \
        == ["Kelvora"]
    assert app.running()


def test_alt_with_a_titles_marked_letter_opens_that_menu(launch, server, display):
    _, _, height = _start(launch, server, display)
    _fill_clipboard(display, "vorher")
    display.run("xdotool", "key", "ctrl+a")

    # Alt+E opens Edit, hidden menubar and all; its Copy is chosen by its own letter.
    display.run("xdotool", "key", "alt+e")
    shown = server.wait_for("height")
    assert 0 < shown < height
    display.run("xdotool", "key", "c")
    wait_until(lambda: _clipboard(display) == "Guten Morgen", 15, what="the copied text")
    assert server.wait_for("height", count=2) == height


GTK_PREFERS_DARK = "[Settings]\ngtk-application-prefer-dark-theme=true\n"


# GTK_THEME overrides the theme setting for the whole toolkit; the setting's dark
# preference comes from the user's settings.ini.
@pytest.mark.parametrize("chosen", ["GTK_THEME", "settings.ini"])
def test_a_gtk_theme_chosen_dark_reads_dark(chosen, launch, probe_binary, server, display, home):
    env = {"KELVORA_PROBE_INVOKE_KEY": "probe-key-0123456789"}
    if chosen == "GTK_THEME":
        env["GTK_THEME"] = "Adwaita:dark"
    else:
        (home / ".config/gtk-3.0").mkdir(parents=True)
        (home / ".config/gtk-3.0/settings.ini").write_text(GTK_PREFERS_DARK)
    server.serve("/chat", _theme_page("dark"))
    app = launch(probe_binary, env)
    assert server.wait_for("initial") == "dark"
    assert app.running()


@pytest.fixture
def tone(tmp_path):
    """A PulseAudio daemon of the test's own, run as an ordinary user daemon (no
    real-time scheduling, no bus, no shared memory) whose only source is a 440 Hz
    sine; yields the server address for PULSE_SERVER."""
    run = tmp_path / "pulse"
    run.mkdir()
    env = {k: v for k, v in os.environ.items() if not k.startswith(("DBUS_", "DISPLAY", "XDG_"))}
    env.update(PULSE_RUNTIME_PATH=str(run), HOME=str(tmp_path))
    daemon = subprocess.Popen(
        ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--realtime=no",
         "--high-priority=no", "--disable-shm=yes", "--use-pid-file=no",
         "-L", f"module-native-protocol-unix socket={run}/native auth-anonymous=1",
         "-L", "module-sine-source source_name=tone rate=48000 frequency=440",
         "-L", "module-null-sink sink_name=quiet"],
        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    address = f"unix:{run}/native"
    wait_until(lambda: subprocess.run(["pactl", "--server", address, "info"],
                                      capture_output=True, timeout=30).returncode == 0,
               20, interval=0.2, what="PulseAudio to answer")
    yield address
    end_process(daemon)


RECORD_MS = 3000

# Records a few seconds of the microphone in one piece or in slices, then decodes what
# it got and reports its type, length, loudness and pitch (rising zero crossings per
# second).
RECORD = page("", """
<script>
  const slice = __SLICE__;
  const RECORD_MS = __RECORD_MS__;
  addEventListener("DOMContentLoaded", async () => {
    try {
      const stream = await navigator.mediaDevices.getUserMedia({ audio: true });
      // The engine's capture may take seconds to bring sound on a loaded machine; the
      // recording starts once the tone is heard, so that it is the recorder on test.
      const probe = new AudioContext();
      const analyser = probe.createAnalyser();
      probe.createMediaStreamSource(stream).connect(analyser);
      const heard = new Float32Array(analyser.fftSize);
      for (const until = performance.now() + 20000; performance.now() < until;) {
        analyser.getFloatTimeDomainData(heard);
        if (heard.some((sample) => Math.abs(sample) > 0.05)) break;
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      await probe.close();
      const recorder = new MediaRecorder(stream);
      const chunks = [];
      recorder.ondataavailable = (e) => chunks.push(e.data);
      recorder.onstart = () => setTimeout(() => recorder.stop(), RECORD_MS);
      recorder.onstop = async () => {
        const blob = new Blob(chunks, { type: recorder.mimeType });
        const context = new AudioContext();
        const audio = await context.decodeAudioData(await blob.arrayBuffer());
        const samples = audio.getChannelData(0);
        let peak = 0, rises = 0;
        for (let i = 1; i < samples.length; i++) {
          peak = Math.max(peak, Math.abs(samples[i]));
          if (samples[i - 1] < 0 && samples[i] >= 0) rises++;
        }
        report("recorded", { type: blob.type, chunks: chunks.length, bytes: blob.size,
                             seconds: audio.duration, peak, pitch: rises / audio.duration });
      };
      recorder.start(slice);
      report("state", [recorder.state, recorder.mimeType,
                       MediaRecorder.isTypeSupported("audio/wav"),
                       MediaRecorder.isTypeSupported("audio/flac")]);
      try { new MediaRecorder(stream, { mimeType: "audio/flac" }); report("flac", "made"); }
      catch (e) { report("flac", e.name); }
    } catch (e) {
      report("recorded", String(e));
    }
  });
</script>""")


@pytest.mark.parametrize("slice_ms", [None, 250])
def test_media_recorder_records_the_microphone(slice_ms, launch, server, display, tone):
    server.serve("/chat", RECORD.replace("__SLICE__", str(slice_ms or "undefined"))
                 .replace("__RECORD_MS__", str(RECORD_MS)))
    app = launch(env={"PULSE_SERVER": tone})
    launch.main_window(app)
    recorded = server.wait_for("recorded", timeout=30)
    assert isinstance(recorded, dict), recorded
    assert server.wait_for("state") == ["recording", "audio/wav", True, False]
    assert server.wait_for("flac") == "NotSupportedError"
    assert recorded["type"] == "audio/wav"
    if slice_ms:
        assert recorded["chunks"] >= 3
    else:
        assert recorded["chunks"] == 1
    # The engine's capture falls behind on a busy machine (it has delivered as little
    # as 7% of a second) and the gaps are left out: a recording may be much shorter
    # than the time it ran, never longer. It runs three seconds so that even then
    # enough is kept: the pitch shows that the samples kept are the tone's, at the
    # rate the file says; 0.15 s is the least over which a count of its periods still
    # tells 440 Hz within the bounds below.
    assert 0.15 <= recorded["seconds"] <= RECORD_MS / 1000 + 0.2, recorded
    assert recorded["peak"] > 0.05, recorded
    assert 425 <= recorded["pitch"] <= 455, recorded
    assert app.running()
