#!/usr/bin/env python3
"""Prints what the desktop accessibility bus (AT-SPI) shows of the running client: the tree
of the sign-in screen, then, after signing in through AT-SPI actions alone, the main page,
the events sent while connecting, the account menu and the settings dialog."""
import sys
import time

import pyatspi
from gi.repository import GLib

APP = sys.argv[1] if len(sys.argv) > 1 else "tarnwick-orva"


def find_app():
    for _ in range(100):
        desktop = pyatspi.Registry.getDesktop(0)
        for app in desktop:
            if app is not None and app.name == APP:
                return app
        time.sleep(0.2)
    sys.exit("the client is not on the accessibility bus")


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def dump(node, depth=0):
    if node is None or not showing(node):
        return
    states = node.getState()
    marks = [s for s, flag in (("focusable", pyatspi.STATE_FOCUSABLE), ("focused", pyatspi.STATE_FOCUSED),
                               ("disabled", None), ("selected", pyatspi.STATE_SELECTED),
                               ("busy", pyatspi.STATE_BUSY), ("checked", pyatspi.STATE_CHECKED),
                               ("modal", pyatspi.STATE_MODAL), ("has-popup", pyatspi.STATE_HAS_POPUP))
             if (flag is not None and states.contains(flag))
             or (flag is None and not states.contains(pyatspi.STATE_ENABLED))]
    desc = f" — {node.description}" if node.description else ""
    print(f"{'  ' * depth}[{node.getRoleName()}] {node.name!r}{desc}  {' '.join(marks)}")
    for child in node:
        dump(child, depth + 1)


def find(node, role, name=None):
    if node is None or not showing(node):
        return None
    if node.getRoleName() == role and (name is None or node.name == name):
        return node
    for child in node:
        hit = find(child, role, name)
        if hit is not None:
            return hit
    return None


def wait_for(app, role, name=None, seconds=15):
    deadline = time.time() + seconds
    while time.time() < deadline:
        hit = find(app, role, name)
        if hit is not None:
            return hit
        time.sleep(0.2)
    sys.exit(f"no {role} {name!r} appeared")


def press(node):
    node.queryAction().doAction(0)


def listen(seconds, action):
    """Runs `action`, then prints the events that arrive for `seconds`."""
    kinds = ["object:property-change:accessible-name", "object:state-changed", "focus:",
             "object:text-changed"]

    def on_event(event):
        src = event.source
        try:
            name, role = src.name, src.getRoleName()
        except Exception:
            name, role = "?", "?"
        print(f"  event {event.type} on [{role}] {name!r} detail={event.detail1}")

    pyatspi.Registry.registerEventListener(on_event, *kinds)
    GLib.timeout_add(100, lambda: (action(), False)[1])
    GLib.timeout_add(int(seconds * 1000), lambda: (pyatspi.Registry.stop(), False)[1])
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, *kinds)


app = find_app()
wait_for(app, "push button", "Login")
print("== sign-in screen")
dump(app)

email = find(app, "text", "Your email")
password = find(app, "password text", "Password") or find(app, "text", "Password")
email.queryEditableText().setTextContents("demo@tarnwick.example")
password.queryEditableText().setTextContents("orva-demo")
press(find(app, "push button", "Login"))
wait_for(app, "push button", "Connect", 20)
print("== main page, Invisible Access")
dump(app)

print("== events while connecting (Connect pressed through AT-SPI)")
listen(3, lambda: press(find(app, "push button", "Connect")))
print("== events of an alert (Services chosen while connected)")
listen(2, lambda: press(find(app, "page tab", "Services")))

print("== account menu")
press(find(app, "push button", "Disconnect"))
wait_for(app, "push button", "Connect", 20)


def account_button(node):
    """The button whose description says it is the account (and that it opens a menu)."""
    if node is None or not showing(node):
        return None
    if node.getRoleName() == "push button" and node.description.startswith("My account"):
        return node
    for child in node:
        hit = account_button(child)
        if hit is not None:
            return hit
    return None


press(account_button(app))
menu = wait_for(app, "popup menu")
dump(menu)
press(find(menu, "menu item", "Settings"))
dialog = wait_for(app, "dialog", "Application settings")
print("== settings dialog")
dump(dialog)
