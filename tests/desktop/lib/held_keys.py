#!/usr/bin/python3
"""Prints the keys the X server holds down right now (XQueryKeymap), one keysym
name a line; nothing when every key is up. The display is $DISPLAY."""
import ctypes
import sys

x11 = ctypes.cdll.LoadLibrary('libX11.so.6')
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char * 32]
x11.XkbKeycodeToKeysym.restype = ctypes.c_ulong
x11.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
x11.XKeysymToString.restype = ctypes.c_char_p
x11.XKeysymToString.argtypes = [ctypes.c_ulong]
x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit('cannot open the display')
keymap = (ctypes.c_char * 32)()
x11.XQueryKeymap(display, keymap)
for byte_index, byte in enumerate(keymap.raw):
    for bit in range(8):
        if byte & (1 << bit):
            keycode = byte_index * 8 + bit
            name = x11.XKeysymToString(x11.XkbKeycodeToKeysym(display, keycode, 0, 0))
            print(name.decode() if name else 'keycode-%d' % keycode)
x11.XCloseDisplay(display)
