#!/usr/bin/env python3
"""Drives the client by keyboard under Orca and prints, step by step, what Orca says.

Started by tools/orca_transcript/session inside its private display and session bus. Orca's
speech arrives as lines in speech.log (the logging module of speech-dispatcher); Orca's own
debug log shows the accessibility events it received. Exits 1 when Orca said nothing, when an
expected phrase is missing, when a typed password appears in either log, or when the one-time
code (shown as typed, so no secret to a screen reader) is not heard and sent as typed.

The client's own texts come from its catalogue (src/i18n/data), the account and the nodes from
the sim's data; only Orca's own words are written here, per language.
"""
import base64
import hashlib
import hmac
import json
import os
import re
import struct
import subprocess
import sys
import time

WORK = os.environ["TW_TRANSCRIPT_WORK"]
LANG = os.environ["TW_TRANSCRIPT_LANG"]
CLIENT = os.environ["TW_TRANSCRIPT_CLIENT"]
REPO = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
SPEECH = os.path.join(WORK, "speech.log")
DEBUG = os.path.join(WORK, "orca-debug.log")

# The sim's account with a second sign-in step, and the secret of its one-time codes.
EMAIL = "mfa@tarnwick.example"
WRONG = "orva-wrong"
RIGHT = "orva-demo"
TOTP_SECRET = "RIX7DCIXGJFDQNDSZO4Q46472KER3YOG"


def load_json(*path):
    with open(os.path.join(REPO, *path), encoding="utf-8") as f:
        return json.load(f)


ACCOUNT = next(u for u in load_json("src", "sim", "data", "accounts.json")["users"]
               if u["profile"]["email"] == EMAIL)
NAME = ACCOUNT["profile"]["name"]
# The country of each node the sim knows, by address: what the page names beside an address.
COUNTRIES = {n["address"]: n["location"]["country"] for n in load_json("src", "sim", "data", "nodes.json")}
CATALOGUE = load_json("src", "i18n", "data", f"{LANG}.json")


def msg(key, **params):
    """The client's text for a catalogue key in the language of the run, with its parameters."""
    text = CATALOGUE
    for part in key.split("."):
        text = text[part]
    for name, value in params.items():
        text = text.replace("{" + name + "}", value)
    return text


# Orca's own words (at-spi's role names, Orca's names of characters), in the language of the run.
ORCA = {
    "en": {"page tab": "page tab", "dot": "dot"},
    "de": {"page tab": "Seitenreiter", "dot": "Punkt"},
    "es": {"page tab": "pestaña de página", "dot": "punto"},
    "fr": {"page tab": "onglet de page", "dot": "point"},
    "it": {"page tab": "scheda", "dot": "punto"},
}[LANG]

# Texts the client shows in English in every language: names of the product's features.
ACCESS = "Invisible Access"
SERVICES = "Invisible Services"
SERVICES_TAB = "Services"


def status(key):
    return msg("status.status_status", status=msg(key))


TEXTS = {
    "email": msg("landing_page.your_email"), "password": msg("landing_page.password"),
    "login": msg("landing_page.login"), "sign_up": msg("landing_page.sign_up"),
    "forgot": msg("landing_page.forgot_your_password"), "language": msg("common.change_language"),
    "wrong": msg("error.incorrect_email_or_password"),
    "code_prompt": msg("landing_page.mfa.please_enter_the_code_generated_by_your_authenticator_a"),
    "code_field": msg("landing_page.mfa.enter_6digit_code"),
    "connect": msg("common.connect"), "disconnect": msg("common.disconnect"),
    "connecting": status("status.connecting"), "connected": status("status.connected"),
    "disconnecting": status("status.disconnecting"), "disconnected": status("status.disconnected"),
    "first_disconnect": msg("error.please_firstly_disconnect"),
    "picker": msg("invisible_services.please_select_a_service"), "my_account": msg("app.my_account"),
    "menu": msg("app.name_menu", name=NAME),
    "services_tab": f"{SERVICES_TAB} {ORCA['page tab']}",
    "opens_menu": f"{msg('app.my_account')}, {msg('app.opens_a_menu')}",
    "selected": msg("app.name_selected", name=SERVICES_TAB),
}


def public_ip_lines(address):
    """What the page shows under the status while connected."""
    return [msg("invisible_access.your_public_ip_is_publicvisibleip", publicVisibleIp=address),
            f"{msg('invisible_access.country')} {COUNTRIES[address]}"]


def selected_lines(address):
    """What the page shows under the status in every other state."""
    return [msg("invisible_access.selected_target_holonode"),
            f"{msg('invisible_access.ip_publicvisibleip__country', publicVisibleIp=address)} {COUNTRIES[address]}"]


def totp(secret, at=None):
    """The RFC 6238 code (HMAC-SHA1, six digits, 30-second steps) of a base32 secret."""
    key = base64.b32decode(secret)
    counter = int((time.time() if at is None else at) // 30)
    digest = hmac.new(key, struct.pack(">Q", counter), hashlib.sha1).digest()
    offset = digest[-1] & 0x0F
    value = struct.unpack(">I", digest[offset:offset + 4])[0] & 0x7FFFFFFF
    return f"{value % 1000000:06d}"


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
    dot = re.escape(ORCA["dot"].lower())
    text = re.sub(rf"\b({dot}) \1 \1\b", " ", text.lower())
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


def expect_heard(title, heard, phrases):
    for phrase in phrases:
        if not heard_all(heard, [phrase]):
            failures.append(f"{title}: expected '{phrase}'")
            print(f"   MISSING: {phrase}")


def heard_address(heard, key):
    """The IPv4 address heard in the place of the parameter of a catalogue text."""
    before = msg(key, publicVisibleIp="\0").split("\0")[0]
    m = re.search(re.escape(plain(before)) + r"\s*(\d+ \d+ \d+ \d+)\b", plain(" ".join(heard)))
    return m.group(1).replace(" ", ".") if m else None


def spoken_with(status_text, lines):
    """A status as spoken with the lines under it: one after the other."""
    return " ".join([status_text, *lines])


typed_code = ""


def run():
    global typed_code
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
    # The account asks for a one-time code: the form's text, then its field with focus.
    step("Enter (sign in)", lambda: key("Return"), expect=[t["code_prompt"], t["code_field"]],
         wait=[t["code_field"]])
    # The code shows as typed and is heard as typed.
    typed_code = totp(TOTP_SECRET)
    heard = step(f"type the one-time code ({typed_code})", lambda: type_text(typed_code))
    echoed = "".join(line.strip() for line in heard if len(line.strip()) == 1)
    if typed_code not in echoed:
        failures.append(f"the code typed was not heard as typed: '{echoed}'")
        print(f"   MISSING: {typed_code}")
    heard = step("Enter (code)", lambda: key("Return"), expect=[ACCESS, t["disconnected"]],
                 wait=[t["disconnected"], msg("invisible_access.selected_target_holonode")])
    # The Holonode that the page selected, heard with the status.
    address = heard_address(heard, "invisible_access.ip_publicvisibleip__country")
    if not address or address not in COUNTRIES:
        failures.append(f"Enter (code): no known address heard with the status ({address})")
        return
    expect_heard("Enter (code)", heard, [spoken_with(t["disconnected"], selected_lines(address))])
    tab_until(t["connect"], "to Connect")
    connected = spoken_with(t["connected"], public_ip_lines(address))
    step("Space (connect) and wait", lambda: key("space"), expect=[t["connecting"], connected, t["disconnect"]],
         wait=[connected, t["disconnect"]])
    tab_until(t["services_tab"], "to the sidebar")
    step("Enter (Services while connected)", lambda: key("Return"), expect=[t["first_disconnect"]],
         wait=[t["first_disconnect"]])
    tab_until(t["disconnect"], "to Disconnect", keyname="shift+Tab")
    disconnected = spoken_with(t["disconnected"], selected_lines(address))
    step("Space (disconnect) and wait", lambda: key("space"), expect=[t["disconnecting"], disconnected],
         wait=[disconnected])
    tab_until(t["services_tab"], "to the sidebar")
    # The entry chosen with Enter keeps the focus: it is told selected, then the page's heading.
    step("Enter (Services)", lambda: key("Return"), expect=[t["selected"], SERVICES],
         wait=[SERVICES])
    tab_until(t["picker"], "to the service picker")
    # The account button says that it opens a menu; opening it announces the menu, then the
    # entry that has focus.
    tab_until(NAME, "to the account button", keyname="shift+Tab", expect=[t["opens_menu"]])
    step("Enter (account menu)", lambda: key("Return"), expect=[t["menu"], t["my_account"]],
         wait=[t["menu"], t["my_account"]])
    step("Escape", lambda: key("Escape"), expect=[NAME])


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
    # The code field is plain text: its text events carry the digits typed.
    code_field = re.escape(TEXTS["code_field"])
    inserted = re.findall(rf"object:text-changed:insert for \[text \| {code_field}\][^\n]*"
                          r"\(\d+, \d+, ([^\n]*)\)$", debug, re.M)
    if typed_code and typed_code not in "".join(inserted):
        failures.append(f"the code field's text events did not carry the code: {inserted!r}")


if __name__ == "__main__":
    main()
