#!/usr/bin/python3
"""Top-level windows on the X display named by DISPLAY.

  xwindow.py wait NAME [--timeout S] [--pid P] [--settled S]
                                       print the id and geometry (id x y w h) of
                                       the first viewable window titled NAME;
                                       with --settled, once its place and size
                                       have stayed the same for S seconds (a
                                       window is mapped first and placed after);
                                       give up early if process P ends
  xwindow.py close ID                  ask the window to close, as a window
                                       manager's close button does
  xwindow.py gone ID [--timeout S]     wait until the window is no longer
                                       viewable (unmapped or destroyed)
  xwindow.py prepare                   create the window-manager atoms that a
                                       bare X server lacks (JUCE only offers
                                       WM_DELETE_WINDOW when the atom exists;
                                       the server must run with -noreset, or
                                       it forgets them when we disconnect)
"""

import argparse
import os
import select
import sys
import time

from Xlib import X, Xatom, display, error, protocol


def fail(message):
    print(f"xwindow: {message}", file=sys.stderr)
    sys.exit(1)


def title(d, w):
    """The window's title, from whichever of the two title properties it set."""
    utf8 = d.intern_atom("UTF8_STRING")
    for prop, kind in ((d.intern_atom("_NET_WM_NAME"), utf8), (Xatom.WM_NAME, X.AnyPropertyType)):
        value = w.get_full_property(prop, kind)
        if value is not None and value.value:
            text = value.value
            return text.decode("utf-8", "replace") if isinstance(text, bytes) else str(text)
    return None


def viewable_window(d, name):
    """Searches the whole tree: with no window manager the app's window is a
    child of the root, with one it sits inside a frame."""
    stack = [d.screen().root]
    while stack:
        w = stack.pop()
        try:
            if title(d, w) == name and w.get_attributes().map_state == X.IsViewable:
                return w
            stack.extend(w.query_tree().children)
        except error.BadWindow:
            continue  # gone while we looked
    return None


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def wait(args):
    d = display.Display()
    root = d.screen().root
    # Every map on the screen wakes us up; no fixed sleeps.
    root.change_attributes(event_mask=X.SubstructureNotifyMask)
    deadline = time.monotonic() + args.timeout
    seen, since = None, None
    while True:
        w = viewable_window(d, args.name)
        if w is not None:
            try:
                g = w.get_geometry()
                pos = w.translate_coords(root, 0, 0)
                place = (w.id, -pos.x, -pos.y, g.width, g.height)
            except error.BadWindow:
                place = None  # gone while we looked: look again
            if place is not None and place != seen:
                seen, since = place, time.monotonic()
            if place is not None and time.monotonic() - since >= args.settled:
                print(" ".join(str(v) for v in place))
                return
        if args.pid is not None and not alive(args.pid):
            fail(f"process {args.pid} ended before a window titled '{args.name}' appeared")
        left = deadline - time.monotonic()
        if left <= 0:
            fail(f"no viewable window titled '{args.name}' within {args.timeout} s")
        # Map events of children of children do not reach the root; look again
        # at least every second, and often while waiting for the place to settle.
        select.select([d], [], [], min(left, 1.0 if seen is None else 0.1))
        while d.pending_events():
            d.next_event()


def close(args):
    d = display.Display()
    w = d.create_resource_object("window", args.id)
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    supported = w.get_wm_protocols() or []
    if delete not in supported:
        fail("the window does not take WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(
        window=w, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(event, event_mask=X.NoEventMask)
    d.sync()


def gone(args):
    d = display.Display()
    w = d.create_resource_object("window", args.id)
    try:
        w.change_attributes(event_mask=X.StructureNotifyMask)
    except error.BadWindow:
        return
    deadline = time.monotonic() + args.timeout
    while True:
        try:
            if w.get_attributes().map_state != X.IsViewable:
                return
        except error.BadWindow:
            return
        left = deadline - time.monotonic()
        if left <= 0:
            fail(f"window {args.id} still viewable after {args.timeout} s")
        select.select([d], [], [], min(left, 0.05))
        while d.pending_events():
            d.next_event()


def prepare(args):
    d = display.Display()
    for name in ("WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"):
        d.intern_atom(name)
    d.sync()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("wait")
    p.add_argument("name")
    p.add_argument("--timeout", type=float, default=60.0)
    p.add_argument("--pid", type=int, default=None)
    p.add_argument("--settled", type=float, default=0.0,
                   help="seconds the window's place and size must stay the same")
    p.set_defaults(run=wait)
    p = sub.add_parser("gone")
    p.add_argument("id", type=lambda s: int(s, 0))
    p.add_argument("--timeout", type=float, default=60.0)
    p.set_defaults(run=gone)
    p = sub.add_parser("prepare")
    p.set_defaults(run=prepare)
    p = sub.add_parser("close")
    p.add_argument("id", type=lambda s: int(s, 0))
    p.set_defaults(run=close)
    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
