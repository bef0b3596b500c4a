"""Another X client that claims one key combination, as a second program on the
desktop would. Prints "grabbed" or "refused <X error code>", then holds the grab
until its standard input closes.

    x_key_grabber.py <keysym name> <modifier mask>
"""

import ctypes
import sys

LOCK, NUM_LOCK = 0x2, 0x10  # LockMask, Mod2Mask (NumLock on the default map)


class XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p),
                ("resourceid", ctypes.c_ulong), ("serial", ctypes.c_ulong),
                ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.POINTER(XErrorEvent))


def main():
    keysym_name, mods = sys.argv[1], int(sys.argv[2], 0)
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XStringToKeysym.restype = ctypes.c_ulong
    x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong,
                             ctypes.c_int, ctypes.c_int, ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XSetErrorHandler.argtypes = [ERROR_HANDLER]

    errors = []

    def on_error(_display, event):
        errors.append(event.contents.error_code)
        return 0

    handler = ERROR_HANDLER(on_error)
    x11.XSetErrorHandler(handler)
    display = x11.XOpenDisplay(None)
    if not display:
        print("no display", flush=True)
        return 1
    code = x11.XKeysymToKeycode(display, x11.XStringToKeysym(keysym_name.encode()))
    root = x11.XDefaultRootWindow(display)
    for lock in (0, LOCK, NUM_LOCK, LOCK | NUM_LOCK):
        x11.XGrabKey(display, code, mods | lock, root, 0, 1, 1)  # GrabModeAsync
    x11.XSync(display, 0)
    print(f"refused {errors[0]}" if errors else "grabbed", flush=True)
    sys.stdin.read()
    return 0


if __name__ == "__main__":
    sys.exit(main())
