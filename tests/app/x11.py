#!/usr/bin/python3
"""Looks at and drives an X display for the application's end-to-end tests (Debian's python3-xlib).

  x11.py windows PID       the windows of a process as JSON, one object a line
  x11.py click ID X Y BTN  presses and releases a mouse button at X,Y inside a window (XTest)
  x11.py close ID          asks a window to close, as a window manager does (WM_DELETE_WINDOW)
  x11.py watch-maps        prints a line for each window mapped on the screen, after "ready"
  x11.py has-tray          prints "yes" when a system tray runs on the screen, else "no"
"""
import json
import socket
import sys

from Xlib import X, display
from Xlib.error import BadWindow, XError
from Xlib.ext import xtest
from Xlib.protocol import event
from Xlib.support import unix_connect


def connect_like_xcb(get_socket):
    # A local display has two sockets: an abstract one, which belongs to the network namespace,
    # and a file in /tmp/.X11-unix, which every namespace shares. libxcb, and so the application
    # and every other client of the display, takes the abstract socket first; python-xlib takes the
    # file first, which can belong to a server of another namespace that holds the same number.
    # So this script takes the abstract socket first too, and sees the application's own server.
    def get_abstract_socket_first(dname, protocol, host, dno):
        if protocol in (None, 'unix') and host in ('', 'unix'):
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            try:
                s.connect('\0/tmp/.X11-unix/X%d' % dno)
                return s
            except OSError:
                s.close()
        return get_socket(dname, protocol, host, dno)
    return get_abstract_socket_first


unix_connect.get_socket = connect_like_xcb(unix_connect.get_socket)


def all_windows(window):
    yield window
    try:
        children = window.query_tree().children
    except BadWindow:
        return
    for child in children:
        yield from all_windows(child)


def client_of(d, window_id):
    # Every window id a client makes carries the client's base in the bits outside the id mask.
    return window_id & ~d.display.info.resource_id_mask


def tray_owner(d):
    owner = d.get_selection_owner(d.intern_atom('_NET_SYSTEM_TRAY_S%d' % d.get_default_screen()))
    return owner if owner else None


def windows(d, pid):
    root = d.screen().root
    pid_atom = d.intern_atom('_NET_WM_PID')
    name_atom = d.intern_atom('_NET_WM_NAME')
    owner = tray_owner(d)
    tray_client = client_of(d, owner.id) if owner else None
    for window in all_windows(root):
        try:
            prop = window.get_full_property(pid_atom, X.AnyPropertyType)
            if not prop or prop.value[0] != pid:
                continue
            attributes = window.get_attributes()
            geometry = window.get_geometry()
            parent = window.query_tree().parent
            position = root.translate_coords(window, 0, 0)
            name = window.get_full_property(name_atom, X.AnyPropertyType)
        except (BadWindow, XError):
            continue
        print(json.dumps({
            'id': window.id,
            'viewable': attributes.map_state == X.IsViewable,
            'overrideRedirect': bool(attributes.override_redirect),
            'topLevel': parent.id == root.id,
            'inTray': tray_client is not None and client_of(d, parent.id) == tray_client,
            'name': name.value.decode('utf-8') if name else None,
            'x': position.x,
            'y': position.y,
            'width': geometry.width,
            'height': geometry.height,
            'screenWidth': d.screen().width_in_pixels,
            'screenHeight': d.screen().height_in_pixels,
        }))


def click(d, window_id, x, y, button):
    window = d.create_resource_object('window', window_id)
    position = d.screen().root.translate_coords(window, x, y)
    xtest.fake_input(d, X.MotionNotify, x=position.x, y=position.y)
    d.sync()
    xtest.fake_input(d, X.ButtonPress, button)
    d.sync()
    xtest.fake_input(d, X.ButtonRelease, button)
    d.sync()


def close(d, window_id):
    window = d.create_resource_object('window', window_id)
    message = event.ClientMessage(
        window=window, client_type=d.intern_atom('WM_PROTOCOLS'),
        data=(32, [d.intern_atom('WM_DELETE_WINDOW'), X.CurrentTime, 0, 0, 0]))
    window.send_event(message, event_mask=X.NoEventMask)
    d.sync()


def watch_maps(d):
    d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
    d.sync()
    print('ready', flush=True)
    while True:
        e = d.next_event()
        if e.type == X.MapNotify:
            print(json.dumps({'mapped': e.window.id, 'overrideRedirect': bool(e.override)}), flush=True)


def main(argv):
    d = display.Display()
    command = argv[1]
    if command == 'windows':
        windows(d, int(argv[2]))
    elif command == 'click':
        click(d, int(argv[2]), int(argv[3]), int(argv[4]), int(argv[5]))
    elif command == 'close':
        close(d, int(argv[2]))
    elif command == 'watch-maps':
        watch_maps(d)
    elif command == 'has-tray':
        print('yes' if tray_owner(d) else 'no')
    else:
        sys.exit('unknown command ' + command)


if __name__ == '__main__':
    main(sys.argv)
