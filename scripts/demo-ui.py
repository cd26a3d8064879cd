#!/usr/bin/python3
"""Reads the windows of one running process through the desktop's accessibility bus, as a
screen reader does: which controls are shown, their texts, whether they are enabled, where they
are on the screen, and the value of a progress bar. scripts/demo.sh clicks and types with the
real pointer and keyboard (xdotool) at the places this reports and checks what it reads.

  demo-ui.py wait PID ROLE NAME [--enabled] [--timeout S]  prints "X Y", the centre of the first
                                                          shown control of that role whose name
                                                          matches NAME (a regular expression)
  demo-ui.py gone PID ROLE NAME [--timeout S]               waits until no such control is shown
  demo-ui.py value PID ROLE NAME                            prints a shown control's current value
  demo-ui.py dump PID                                       the shown tree, one control a line

Exit status: 0 found, 1 not found within the timeout, 2 usage. Needs Debian's python3 with
gi and gir1.2-atspi-2.0, and the program started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
"""
import re
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402  (the version must be chosen first)


def applications(pid):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is not None and app.get_process_id() == pid:
                # The tree changes under us; a fresh read every time, not the cached one.
                app.clear_cache()
                yield app
        except gi.repository.GLib.Error:
            continue


def shown(node, depth=0):
    """Every control below node that is on the screen, depth first."""
    try:
        states = node.get_state_set()
        if depth > 0 and not states.contains(Atspi.StateType.SHOWING):
            return
        yield node, depth
        for i in range(node.get_child_count()):
            child = node.get_child_at_index(i)
            if child is not None:
                yield from shown(child, depth + 1)
    except gi.repository.GLib.Error:
        return  # a window that closed while it was read


def find(pid, role, name, enabled=False):
    pattern = re.compile(name)
    for app in applications(pid):
        for node, _ in shown(app):
            try:
                if node.get_role_name() != role or not pattern.fullmatch(node.get_name() or ""):
                    continue
                if enabled and not node.get_state_set().contains(Atspi.StateType.ENABLED):
                    continue
                return node
            except gi.repository.GLib.Error:
                continue
    return None


def centre(node):
    box = node.get_extents(Atspi.CoordType.SCREEN)
    return box.x + box.width // 2, box.y + box.height // 2


def until(timeout, probe):
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result is not None or time.monotonic() >= deadline:
            return result
        time.sleep(0.25)


def main(argv):
    args = argv[1:]
    timeout = 60.0
    enabled = False
    if "--enabled" in args:
        args.remove("--enabled")
        enabled = True
    if "--timeout" in args:
        i = args.index("--timeout")
        timeout = float(args[i + 1])
        del args[i : i + 2]
    if len(args) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    command, pid = args[0], int(args[1])
    if command == "dump":
        for app in applications(pid):
            for node, depth in shown(app):
                state = "" if node.get_state_set().contains(Atspi.StateType.ENABLED) else " (off)"
                print(f"{'  ' * depth}{node.get_role_name()}: {node.get_name()!r}{state}")
        return 0
    if len(args) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    role, name = args[2], args[3]
    if command == "wait":
        node = until(timeout, lambda: find(pid, role, name, enabled))
        if node is None:
            return 1
        print(*centre(node))
        return 0
    if command == "gone":
        gone = until(timeout, lambda: True if find(pid, role, name) is None else None)
        return 0 if gone else 1
    if command == "value":
        node = find(pid, role, name)
        if node is None:
            return 1
        print(node.get_current_value())
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
