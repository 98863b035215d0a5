#!/usr/bin/python3
"""Looks at and drives an X display for the application's end-to-end tests (Debian's python3-xlib).

  x11.py windows PID...    the windows of the processes as JSON, one object a line
  x11.py click ID X Y BTN  presses and releases a mouse button at X,Y inside a window (XTest)
  x11.py move ID X Y       moves the pointer to X,Y inside a window, no button held (XTest)
  x11.py close ID          asks a window to close, as a window manager does (WM_DELETE_WINDOW)
  x11.py watch-maps        prints a line for each window mapped on the screen, after "ready"
  x11.py has-tray          prints "yes" when a system tray runs on the screen, else "no"
  x11.py has-wm            prints "yes" when a window manager runs on the screen, else "no"
  x11.py drag ID X1 Y1 X2 Y2
                           presses the left button at X1,Y1 inside a window, moves the pointer
                           to X2,Y2 in steps, and releases it there
  x11.py double-click ID X Y
                           two left clicks at X,Y inside a window
  x11.py wm-maximize ID    asks the window manager to toggle a window's maximized state, as its
                           own shortcuts and pagers do (_NET_WM_STATE)

A window manager reparents client windows into frames of its own; a client window is recognised by
its WM_STATE, and 'topLevel' is true for it as for a window directly below the root.
"""
import time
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


def atom_names(d, window, name):
    prop = window.get_full_property(d.intern_atom(name), X.AnyPropertyType)
    return [d.get_atom_name(a) for a in prop.value] if prop else []


def icon_sizes(values):
    # width, height, then width * height pixels; again for each size
    sizes, at = [], 0
    while at + 2 <= len(values):
        width, height = int(values[at]), int(values[at + 1])
        sizes.append([width, height])
        at += 2 + width * height
    return sizes


def windows(d, pids):
    root = d.screen().root
    pid_atom = d.intern_atom('_NET_WM_PID')
    name_atom = d.intern_atom('_NET_WM_NAME')
    wm_state_atom = d.intern_atom('WM_STATE')
    extents_atom = d.intern_atom('_NET_FRAME_EXTENTS')
    icon_atom = d.intern_atom('_NET_WM_ICON')
    owner = tray_owner(d)
    tray_client = client_of(d, owner.id) if owner else None
    for window in all_windows(root):
        try:
            prop = window.get_full_property(pid_atom, X.AnyPropertyType)
            if not prop or prop.value[0] not in pids:
                continue
            attributes = window.get_attributes()
            geometry = window.get_geometry()
            parent = window.query_tree().parent
            position = root.translate_coords(window, 0, 0)
            name = window.get_full_property(name_atom, X.AnyPropertyType)
            wm_state = window.get_full_property(wm_state_atom, X.AnyPropertyType)
            extents = window.get_full_property(extents_atom, X.AnyPropertyType)
            net_state = atom_names(d, window, '_NET_WM_STATE')
            wm_class = window.get_wm_class()
            icon = window.get_full_property(icon_atom, X.AnyPropertyType)
        except (BadWindow, XError):
            continue
        print(json.dumps({
            'id': window.id,
            'pid': int(prop.value[0]),
            'viewable': attributes.map_state == X.IsViewable,
            'overrideRedirect': bool(attributes.override_redirect),
            'topLevel': parent.id == root.id or wm_state is not None,
            # WM_STATE: 0 withdrawn, 1 normal, 3 iconic; None when no window manager manages it.
            'wmState': int(wm_state.value[0]) if wm_state else None,
            'frameExtents': list(extents.value) if extents else None,
            'netState': [n.replace('_NET_WM_STATE_', '').lower() for n in net_state],
            'inTray': tray_client is not None and client_of(d, parent.id) == tray_client,
            'name': name.value.decode('utf-8') if name else None,
            # WM_CLASS: [instance, class]; desktops match the class to StartupWMClass.
            'wmClass': list(wm_class) if wm_class else None,
            # _NET_WM_ICON: the sizes the window offers its icon in, as [width, height].
            'iconSizes': icon_sizes(icon.value) if icon else [],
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


def has_wm(d):
    root = d.screen().root
    prop = root.get_full_property(d.intern_atom('_NET_SUPPORTING_WM_CHECK'), X.AnyPropertyType)
    if not prop:
        return False
    try:
        child = d.create_resource_object('window', prop.value[0])
        check = child.get_full_property(d.intern_atom('_NET_SUPPORTING_WM_CHECK'), X.AnyPropertyType)
        return bool(check) and check.value[0] == prop.value[0]
    except (BadWindow, XError):
        return False


def move_pointer(d, x, y):
    xtest.fake_input(d, X.MotionNotify, x=x, y=y)
    d.sync()


def drag(d, window_id, x1, y1, x2, y2):
    window = d.create_resource_object('window', window_id)
    root = d.screen().root
    start = root.translate_coords(window, x1, y1)
    move_pointer(d, start.x, start.y)
    time.sleep(0.1)
    xtest.fake_input(d, X.ButtonPress, 1)
    d.sync()
    time.sleep(0.2)
    # Small steps with pauses, as a hand moves: the page sees the first move and asks for the drag,
    # and the window manager takes over the pointer while the button is still held.
    steps = 20
    for i in range(1, steps + 1):
        move_pointer(d, start.x + (x2 - x1) * i // steps, start.y + (y2 - y1) * i // steps)
        time.sleep(0.05)
    time.sleep(0.3)
    move_pointer(d, start.x + x2 - x1, start.y + y2 - y1)
    time.sleep(0.2)
    xtest.fake_input(d, X.ButtonRelease, 1)
    d.sync()


def double_click(d, window_id, x, y):
    window = d.create_resource_object('window', window_id)
    position = d.screen().root.translate_coords(window, x, y)
    move_pointer(d, position.x, position.y)
    for _ in range(2):
        xtest.fake_input(d, X.ButtonPress, 1)
        d.sync()
        xtest.fake_input(d, X.ButtonRelease, 1)
        d.sync()
        time.sleep(0.05)


def wm_maximize(d, window_id):
    window = d.create_resource_object('window', window_id)
    toggle = 2
    message = event.ClientMessage(
        window=window, client_type=d.intern_atom('_NET_WM_STATE'),
        data=(32, [toggle, d.intern_atom('_NET_WM_STATE_MAXIMIZED_VERT'),
                   d.intern_atom('_NET_WM_STATE_MAXIMIZED_HORZ'), 1, 0]))
    d.screen().root.send_event(
        message, event_mask=X.SubstructureRedirectMask | X.SubstructureNotifyMask)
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
        windows(d, [int(pid) for pid in argv[2:]])
    elif command == 'click':
        click(d, int(argv[2]), int(argv[3]), int(argv[4]), int(argv[5]))
    elif command == 'move':
        window = d.create_resource_object('window', int(argv[2]))
        position = d.screen().root.translate_coords(window, int(argv[3]), int(argv[4]))
        move_pointer(d, position.x, position.y)
    elif command == 'close':
        close(d, int(argv[2]))
    elif command == 'watch-maps':
        watch_maps(d)
    elif command == 'has-wm':
        print('yes' if has_wm(d) else 'no')
    elif command == 'drag':
        drag(d, *[int(a) for a in argv[2:7]])
    elif command == 'double-click':
        double_click(d, int(argv[2]), int(argv[3]), int(argv[4]))
    elif command == 'wm-maximize':
        wm_maximize(d, int(argv[2]))
    elif command == 'has-tray':
        print('yes' if tray_owner(d) else 'no')
    else:
        sys.exit('unknown command ' + command)


if __name__ == '__main__':
    main(sys.argv)
