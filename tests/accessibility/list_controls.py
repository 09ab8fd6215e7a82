#!/usr/bin/python3
"""Lists the controls of the running Lumivox window as a screen reader sees them (AT-SPI).

Prints one line per control: role, name, description. Exits 1 when a button, slider, list,
combo box or text box has no name or description, when any other control that takes focus has
no name, when the voice list is not named "Voice" (and the format box "Audio format"), when
the window is not found, or when a
message box does not reach the bus as an alert."""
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
    elif node.getState().contains(pyatspi.STATE_FOCUSABLE):
        # Any other control that takes focus needs a name too.
        found.append((node.getRoleName(), node.name or "", node.description or "-"))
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
    expected = {"button": 14, "slider": 2, "list": 1, "combo box": 2, "text box": 2,
                "option button": 2}
    for kind, count in expected.items():
        if counts.get(kind, 0) < count:
            print(f"missing: {count} {kind}(s) expected, {counts.get(kind, 0)} found")
            bad += 1
    # The voice list first, then the audio format beside the save options.
    combos = [name for kind, name, _ in found if kind == "combo box"]
    if combos != ["Voice", "Audio format"]:
        print(f"BAD the combo boxes are named {combos!r}, not ['Voice', 'Audio format']")
        bad += 1
    bad += not message_is_announced(window)
    return 1 if bad else 0


def find_named(node, role, name, depth=0):
    if node is None or depth > 30:
        return None
    if node.getRole() == role and node.name == name:
        return node
    for child in node:
        hit = find_named(child, role, name, depth + 1)
        if hit is not None:
            return hit
    return None


def texts_of(node, depth=0):
    if node is None or depth > 10:
        return []
    found = [node.name or ""]
    for child in node:
        found += texts_of(child, depth + 1)
    return found


def message_is_announced(window):
    """Presses "Start Reading" with an empty text box, as a screen reader would, and looks for
    the message it brings up: an alert or dialog on the bus holding the message's text."""
    button = find_named(window, pyatspi.ROLE_PUSH_BUTTON, "Start Reading")
    if button is None:
        print("BAD no Start Reading button")
        return False
    button.queryAction().doAction(0)
    app = window.getApplication()
    deadline = time.time() + 20
    while time.time() < deadline:
        for top in app:
            if top is None or top.getRole() not in (pyatspi.ROLE_ALERT, pyatspi.ROLE_DIALOG):
                continue
            texts = " ".join(texts_of(top))
            if "No text to read" in texts:
                print(f"ok  message     {top.getRoleName()!r} announced: {texts.strip()[:70]!r}")
                ok = find_named(top, pyatspi.ROLE_PUSH_BUTTON, "OK")
                if ok is not None:
                    ok.queryAction().doAction(0)
                return True
        time.sleep(0.2)
    print("BAD the message of an empty Start Reading did not appear on the bus")
    return False


if __name__ == "__main__":
    sys.exit(main())
