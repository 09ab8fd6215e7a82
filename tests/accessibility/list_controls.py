#!/usr/bin/python3
"""Lists the controls of the running Lumivox window as a screen reader sees them (AT-SPI).

Prints one line per control: role, name, description. Exits 1 when a button, slider, list,
combo box or text box has no name or description, or when the window is not found."""
import sys
import time

import pyatspi

WANTED = {
    pyatspi.ROLE_PUSH_BUTTON: "button",
    pyatspi.ROLE_SLIDER: "slider",
    pyatspi.ROLE_LIST: "list",
    pyatspi.ROLE_TREE: "list",
    pyatspi.ROLE_TREE_TABLE: "list",
    pyatspi.ROLE_TABLE: "list",
    pyatspi.ROLE_LIST_BOX: "list",
    pyatspi.ROLE_COMBO_BOX: "combo box",
    pyatspi.ROLE_TEXT: "text box",
    pyatspi.ROLE_ENTRY: "text box",
    pyatspi.ROLE_RADIO_BUTTON: "option button",
}


def find_window(deadline):
    while time.time() < deadline:
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is None:
                continue
            for window in app:
                if window is not None and window.name == "Lumivox":
                    return window
        time.sleep(0.2)
    return None


def walk(node, found, depth=0):
    if node is None or depth > 30:
        return
    role = node.getRole()
    if role in WANTED:
        found.append((WANTED[role], node.name or "", node.description or ""))
        if role in (pyatspi.ROLE_TREE, pyatspi.ROLE_TREE_TABLE, pyatspi.ROLE_TABLE,
                    pyatspi.ROLE_LIST, pyatspi.ROLE_COMBO_BOX):
            return  # their rows are the user's data, not controls
    for child in node:
        walk(child, found, depth + 1)


def main():
    window = find_window(time.time() + float(sys.argv[1] if len(sys.argv) > 1 else 30))
    if window is None:
        print("the Lumivox window did not appear on the accessibility bus")
        return 1
    found = []
    walk(window, found)
    bad = 0
    for kind, name, description in found:
        ok = bool(name.strip()) and bool(description.strip())
        bad += not ok
        print(f"{'ok ' if ok else 'BAD'} {kind:13} {name!r:40} {description!r}")
    counts = {}
    for kind, _, _ in found:
        counts[kind] = counts.get(kind, 0) + 1
    print("counts:", ", ".join(f"{k}: {v}" for k, v in sorted(counts.items())))
    expected = {"button": 14, "slider": 2, "list": 1, "combo box": 1, "text box": 2,
                "option button": 2}
    for kind, count in expected.items():
        if counts.get(kind, 0) < count:
            print(f"missing: {count} {kind}(s) expected, {counts.get(kind, 0)} found")
            bad += 1
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
