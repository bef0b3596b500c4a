"""The X server's own clock, read from the time stamp of a property change on a
window of ours. The server runs its expired timers (key repeats among them) before
it handles the next request, so a time stamp past a timer's expiry means the timer
has fired."""

import ctypes

PROPERTY_CHANGE_MASK = 1 << 22
PROPERTY_NOTIFY = 28
PROP_MODE_REPLACE = 0


class ServerClock:
    def __init__(self, display_name):
        x11 = self.x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XCreateSimpleWindow.restype = ctypes.c_ulong
        x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + [ctypes.c_int] * 2 \
            + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        x11.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_char_p, ctypes.c_int]
        x11.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = x11.XOpenDisplay(display_name.encode())
        if not self.display:
            raise RuntimeError("cannot open the X display")
        root = x11.XDefaultRootWindow(self.display)
        self.window = x11.XCreateSimpleWindow(self.display, root, 0, 0, 1, 1, 0, 0, 0)
        x11.XSelectInput(self.display, self.window, PROPERTY_CHANGE_MASK)
        self.atom = x11.XInternAtom(self.display, b"KELVORA_TEST_CLOCK", 0)
        self.string = x11.XInternAtom(self.display, b"STRING", 0)

    def now(self):
        """Milliseconds on the server's clock."""
        self.x11.XChangeProperty(self.display, self.window, self.atom, self.string, 8,
                                 PROP_MODE_REPLACE, b"x", 1)
        event = (ctypes.c_long * 24)()
        while True:
            self.x11.XNextEvent(self.display, event)
            if event[0] & 0xFFFFFFFF == PROPERTY_NOTIFY:
                return event[6] & 0xFFFFFFFF  # XPropertyEvent.time

    def close(self):
        self.x11.XCloseDisplay(self.display)
