#!/usr/bin/env python3
"""Drives the client by keyboard under Orca and prints, step by step, what Orca says.

Started by tools/orca_transcript/session inside its private display and session bus. Orca's
speech arrives as lines in speech.log (the logging module of speech-dispatcher); Orca's own
debug log shows the accessibility events it received. Exits 1 when Orca said nothing, when an
expected phrase is missing, or when a typed secret appears in either log.
"""
import os
import re
import subprocess
import sys
import time

WORK = os.environ["TW_TRANSCRIPT_WORK"]
LANG = os.environ["TW_TRANSCRIPT_LANG"]
CLIENT = os.environ["TW_TRANSCRIPT_CLIENT"]
SPEECH = os.path.join(WORK, "speech.log")
DEBUG = os.path.join(WORK, "orca-debug.log")

EMAIL = "demo@tarnwick.example"
WRONG = "orva-wrong"
RIGHT = "orva-demo"

# The client's own texts, in the language of the run.
TEXTS = {
    "en": {
        "email": "Your email", "password": "Password", "login": "Login", "sign_up": "Sign up",
        "forgot": "Forgot your password?", "language": "Change language",
        "wrong": "Incorrect email or password.", "access": "Invisible Access",
        "connect": "Connect", "disconnect": "Disconnect",
        "connecting": "Status: Connecting...", "connected": "Status: Connected",
        "disconnecting": "Status: Disconnecting...", "disconnected": "Status: Disconnected",
        "services": "Invisible Services", "first_disconnect": "Please firstly disconnect",
        "picker": "Please select a service:", "my_account": "My account", "menu": "Dana Demo menu",
        "services_tab": "Services page tab", "opens_menu": "My account, opens a menu",
        "selected": "Services selected",
    },
    "de": {
        "email": "Ihre E-Mail", "password": "Passwort", "login": "Anmelden", "sign_up": "Registrieren",
        "forgot": "Passwort vergessen?", "language": "Sprache ändern",
        "wrong": "Falsche E-Mail oder Passwort.", "access": "Invisible Access",
        "connect": "Verbinden", "disconnect": "Trennen",
        "connecting": "Status: Verbindung wird hergestellt...", "connected": "Status: Verbunden",
        "disconnecting": "Status: Trennen...", "disconnected": "Status: Getrennt",
        "services": "Invisible Services", "first_disconnect": "Bitte trennen Sie zuerst die Verbindung",
        "picker": "Bitte wählen Sie einen Dienst:", "my_account": "Mein Konto", "menu": "Menü Dana Demo",
        "services_tab": "Services Seitenreiter", "opens_menu": "Mein Konto, öffnet ein Menü",
        "selected": "Services ausgewählt",
    },
}[LANG]

failures = []


def spoken():
    try:
        with open(SPEECH, encoding="utf-8", errors="replace") as f:
            return [line.rstrip("\n") for line in f if line.strip()]
    except FileNotFoundError:
        return []


def settle(start, quiet=1.5, least=0.8, most=20.0):
    """Waits until Orca has been silent for `quiet` seconds; returns what it said since `start`."""
    begin = time.time()
    last_len, last_change = len(spoken()), time.time()
    while time.time() - begin < most:
        time.sleep(0.2)
        n = len(spoken())
        if n != last_len:
            last_len, last_change = n, time.time()
        elif time.time() - begin >= least and time.time() - last_change >= quiet:
            break
    return spoken()[start:]


def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)


def key(*names):
    for name in names:
        xdo("key", "--clearmodifiers", name)
        time.sleep(0.15)


def type_text(text):
    xdo("type", "--delay", "120", "--clearmodifiers", text)


def plain(text):
    """Compares texts as spoken: without case and punctuation ("..." is read as three dots)."""
    text = re.sub(r"\b(dot|punkt) \1 \1\b", " ", text.lower())
    return " ".join(re.sub(r"[^\w]+", " ", text).split())


def heard_all(heard, phrases):
    return all(plain(p) in plain(" ".join(heard)) for p in phrases)


def step(title, action=None, expect=(), wait=None, secret=None):
    start = len(spoken())
    if action:
        action()
    if wait:
        deadline = time.time() + 30
        heard = []
        while time.time() < deadline:
            heard = settle(start, quiet=1.0, most=5)
            if heard_all(heard, wait):
                break
        heard = settle(start)
    else:
        heard = settle(start)
    print(f"-- {title}")
    for line in heard:
        print(f"   {line}")
    if not heard:
        print("   (silence)")
    for phrase in expect:
        if not heard_all(heard, [phrase]):
            failures.append(f"{title}: expected '{phrase}'")
            print(f"   MISSING: {phrase}")
    if secret:
        for line in heard:
            if len(line.strip()) == 1 and line.strip().lower() in secret.lower():
                failures.append(f"{title}: a typed character was spoken: '{line.strip()}'")
    return heard


def tab_until(phrase, title, most=12, keyname="Tab", expect=()):
    """Presses the key until `phrase` is heard; what is then heard must hold `expect` too."""
    for _ in range(most):
        heard = step(f"{title} ({keyname})", lambda: key(keyname))
        if heard_all(heard, [phrase]):
            for p in expect:
                if not heard_all(heard, [p]):
                    failures.append(f"{title}: expected '{p}'")
                    print(f"   MISSING: {p}")
            return heard
    failures.append(f"{title}: '{phrase}' never heard")
    return []


def main():
    # Orca first, so that it hears the window open.
    for _ in range(100):
        if os.path.exists(DEBUG) and os.path.getsize(DEBUG) > 0:
            break
        time.sleep(0.2)
    time.sleep(3)
    client = subprocess.Popen([CLIENT], stdout=open(os.path.join(WORK, "client.log"), "w"),
                              stderr=subprocess.STDOUT)
    try:
        run()
    finally:
        client.terminate()
        try:
            client.wait(5)
        except subprocess.TimeoutExpired:
            client.kill()
    check_logs()
    if not spoken():
        failures.append("Orca produced no speech")
    if failures:
        print("FAILED:")
        for f in failures:
            print(f"  {f}")
        sys.exit(1)
    print("OK")


def focus_window():
    out = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Tarnwick ORVA$"], capture_output=True,
                         text=True, timeout=60).stdout.split()
    xdo("windowfocus", "--sync", out[0])


def run():
    t = TEXTS
    step("window opens", focus_window, expect=[t["email"]], wait=[t["email"]])
    step("Tab", lambda: key("Tab"), expect=[t["password"]])
    step("Tab", lambda: key("Tab"), expect=[t["login"]])
    step("Tab", lambda: key("Tab"), expect=[t["sign_up"]])
    step("Tab", lambda: key("Tab"), expect=[t["forgot"]])
    step("Tab", lambda: key("Tab"), expect=[t["language"]])
    step("Tab", lambda: key("Tab"), expect=[t["email"]])
    step(f"type {EMAIL}", lambda: type_text(EMAIL))
    step("Tab", lambda: key("Tab"), expect=[t["password"]])
    step(f"type a wrong password ({WRONG})", lambda: type_text(WRONG), secret=WRONG)
    step("Enter", lambda: key("Return"), expect=[t["wrong"]], wait=[t["wrong"]])
    step("select all", lambda: key("ctrl+a"))
    step(f"type the password ({RIGHT})", lambda: type_text(RIGHT), secret=RIGHT)
    step("Enter (sign in)", lambda: key("Return"), expect=[t["access"], t["disconnected"]],
         wait=[t["disconnected"]])
    tab_until(t["connect"], "to Connect")
    step("Space (connect) and wait", lambda: key("space"), expect=[t["connecting"], t["connected"], t["disconnect"]],
         wait=[t["connected"], t["disconnect"]])
    tab_until(t["services_tab"], "to the sidebar")
    step("Enter (Services while connected)", lambda: key("Return"), expect=[t["first_disconnect"]],
         wait=[t["first_disconnect"]])
    tab_until(t["disconnect"], "to Disconnect", keyname="shift+Tab")
    step("Space (disconnect) and wait", lambda: key("space"), expect=[t["disconnecting"], t["disconnected"]],
         wait=[t["disconnected"]])
    tab_until(t["services_tab"], "to the sidebar")
    # The entry chosen with Enter keeps the focus: it is told selected, then the page's heading.
    step("Enter (Services)", lambda: key("Return"), expect=[t["selected"], t["services"]],
         wait=[t["services"]])
    tab_until(t["picker"], "to the service picker")
    # The account button says that it opens a menu; opening it announces the menu, then the
    # entry that has focus.
    tab_until("Dana Demo", "to the account button", keyname="shift+Tab", expect=[t["opens_menu"]])
    step("Enter (account menu)", lambda: key("Return"), expect=[t["menu"], t["my_account"]],
         wait=[t["menu"], t["my_account"]])
    step("Escape", lambda: key("Escape"), expect=["Dana Demo"])


def check_logs():
    secrets = [WRONG, RIGHT]
    speech = "\n".join(spoken())
    for s in secrets:
        if s in speech:
            failures.append(f"the speech log holds a typed password ({s})")
    try:
        with open(DEBUG, encoding="utf-8", errors="replace") as f:
            debug = f.read()
    except FileNotFoundError:
        failures.append("Orca wrote no debug log")
        return
    for s in secrets:
        if s in debug:
            failures.append(f"Orca's debug log holds a typed password ({s})")
    # Every text event from a password field carries masks only (and there were such events).
    events = re.findall(r"object:text-changed:(?:insert|delete) for \[password text \|[^\]]*\][^\n]*"
                        r"\(\d+, \d+, ([^\n]*)\)$", debug, re.M)
    if not events:
        failures.append("no text event of the password field reached Orca")
    for data in events:
        if data.strip("\u2022"):
            failures.append(f"a password field sent its text: {data!r}")


if __name__ == "__main__":
    main()
