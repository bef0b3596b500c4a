"""The soak's reading of a LeakSanitizer report: which leaks it counts as this
program's. Frames name the program's sources relative to the build folder when the
compiler was given relative paths (as ccache's base_dir does), absolute otherwise."""

from soak import OUR_FRAME, REPO, leaks

REPORT = f"""
=================================================================
==4242==ERROR: LeakSanitizer: detected memory leaks

Direct leak of 64 byte(s) in 1 object(s) allocated from:
    #0 0x7f1aa8eb89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69
    #1 0x7f1aa0e9b2d1 in g_malloc (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5e2d1)
    #2 0x559fc8e91c8c in kelvora::platform::gtk::GtkShellWindow::create(_GtkApplication*) ../../platform/gtk/gtk_window.cpp:157

Direct leak of 32 byte(s) in 2 object(s) allocated from:
    #0 0x7f1aa8eb89cf in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69
    #1 0x559fc8d3e4ff in on_open {REPO}/platform/gtk/gtk_application.cpp:71

Indirect leak of 512 byte(s) in 1 object(s) allocated from:
    #0 0x7f1aa8eb78d5 in __interceptor_realloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:85
    #1 0x7f1aa0e754d8  (/lib/x86_64-linux-gnu/libfontconfig.so.1+0x234d8)
    #2 0x7f1aa0599523  (/lib/x86_64-linux-gnu/libcairo.so.2+0xbd523)

SUMMARY: AddressSanitizer: 608 byte(s) leaked in 4 allocation(s).
"""


def test_the_programs_own_leaks_are_told_from_the_libraries():
    found = leaks(REPORT)
    assert [(kind, size, objects) for kind, size, objects, _ in found] == [
        ("Direct", 64, 1), ("Direct", 32, 2), ("Indirect", 512, 1)]
    ours = [any(OUR_FRAME.search(frame) for frame in frames[1:]) for *_, frames in found]
    assert ours == [True, True, False]
    # The sanitizer's own sources are under a src/ folder too.
    assert not OUR_FRAME.search(found[2][3][0])


def test_the_engines_memory_monitor_files_opened_once_are_not_growth():
    from soak import grown_descriptors
    before = {"socket:[1]": 2, "/dev/null": 1}
    after = {"socket:[1]": 2, "/dev/null": 1, "/proc/meminfo": 1, "/proc/123/cgroup": 1,
             "/sys/fs/cgroup/memory/memory.usage_in_bytes": 1}
    assert grown_descriptors(before, after) == {}
    # Anything else, or a monitor file opened again and again, is growth.
    after.update({"socket:[1]": 3, "/proc/meminfo": 2})
    assert grown_descriptors(before, after) == {"socket:[1]": (2, 3), "/proc/meminfo": (0, 2)}
