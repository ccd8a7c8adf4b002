#!/usr/bin/python3
"""What a screen reader gets of a bench program's window, read as one reads it.

The program runs on a virtual display (Xvfb) with a private session bus and
the accessibility bus it starts (at-spi2-core); this script is the client, as
a screen reader is one, through Debian's pyatspi: it walks the window's tree,
presses buttons through their Action interface and listens for the events a
screen reader follows.

    accessibility_atspi.py BUILD_DIR PROGRAM          the checks below
    accessibility_atspi.py BUILD_DIR PROGRAM --dump   print the tree after Open

Checked, for the program on the simulated board with known status flags:
- before Open, every read-back box has the Text interface and reads empty;
- every bit button is a check box named by its field, checked when its bit
  is 1, and every read-back box is read-only text named by its field;
- after Open, the boxes read the known flags, and each register's decimal box
  reads the bits of its row;
- a press of a bit button (its Action) flips its checked state and tells the
  client so; after "Write I2C" the bit's read-back box reads the new value,
  tells the client its text changed, and "read current line" gives it.

Exits 77 (skipped) only when a package it needs is not installed.
"""

import importlib.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

SKIPPED = 77

# Per program: the simulated board's status flags, read-back boxes with the
# text they must show after Open, and the bit pressed (then written). A
# program without a row (a new tool folder) is checked on the board's own
# status, with the first bit that can be pressed and has a read-back box.
KNOWN = {
    "lnc820_i2c": {
        "status": "SR1=0x12,SR5=0x00",
        "boxes": {"OTF": "1", "CABF": "0", "OUVF": "0", "OLF": "1", "BCF": "0",
                  "OLF2": "0", "SR1, decimal": "18"},
        "press": "DCL",
    },
    "lnc310_i2c": {
        "status": "SR1=0x09",
        "boxes": {"OTF": "0", "CABF": "1", "OUVF": "0", "OLF": "0", "BCF": "1",
                  "SR1, decimal": "9"},
        "press": "DCL",
    },
    "lnc510_i2c": {
        "status": "SR1=0x01,SR2=0x02",
        "boxes": {"OLF1": "1", "OTF": "1", "OLF2": "0"},
        "press": "DCL",
    },
    "lnc710_i2c": {
        "status": "SR1=0x00,SR2=0x02",
        "boxes": {"OLF1": "0", "OTF": "1", "OLF2": "0"},
        "press": "EN2",
    },
}

# A loaded machine (ctest -j2 beside a build) can be slow; nothing here waits
# for a fixed time, only up to this long for a condition.
TIME_LIMIT = 60.0


class Failure(Exception):
    pass


def missing_packages():
    """The packages this test needs that are not installed, by name."""
    missing = []
    if shutil.which("Xvfb") is None:
        missing.append("xvfb")
    if shutil.which("dbus-daemon") is None:
        missing.append("dbus-daemon")
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("at-spi2-core")
    if importlib.util.find_spec("pyatspi") is None:
        missing.append("python3-pyatspi")
    return missing


class Session:
    """A virtual display and a private session bus, as a desktop has them."""

    def __init__(self, scratch):
        self.scratch = scratch
        self.processes = []
        self.env = dict(os.environ)

    def start(self):
        runtime = os.path.join(self.scratch, "runtime")
        os.mkdir(runtime, 0o700)
        self.env.update({
            "XDG_RUNTIME_DIR": runtime,
            "HOME": self.scratch,
            "GSETTINGS_BACKEND": "memory",
        })
        display = self._read_from(["Xvfb", "-displayfd", "{fd}", "-screen", "0", "1280x1024x24",
                                   "-nolisten", "tcp", "-noreset"], "Xvfb")
        self.env["DISPLAY"] = ":" + display
        address = self._read_from(["dbus-daemon", "--session", "--nofork", "--print-address={fd}"],
                                  "dbus-daemon")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        os.environ.update(self.env)

    def _read_from(self, command, name):
        """Starts `command` and returns the first line it writes to the
        descriptor put in place of {fd}: it writes it once it is ready."""
        read_end, write_end = os.pipe()
        command = [part.replace("{fd}", str(write_end)) for part in command]
        log = open(os.path.join(self.scratch, name + ".log"), "wb")
        process = subprocess.Popen(command, pass_fds=(write_end,), stdout=log, stderr=log,
                                   env=self.env, start_new_session=True)
        self.processes.append(process)
        os.close(write_end)
        os.set_blocking(read_end, False)
        line = b""
        deadline = time.monotonic() + TIME_LIMIT
        while not line.endswith(b"\n"):
            try:
                chunk = os.read(read_end, 256)
            except BlockingIOError:
                chunk = None
            if chunk == b"" or process.poll() is not None or time.monotonic() > deadline:
                os.close(read_end)
                raise Failure(f"{name} did not start: {read_log(log.name)}")
            if chunk:
                line += chunk
            else:
                time.sleep(0.02)
        os.close(read_end)
        return line.decode().strip()

    def stop(self):
        # The bus's own children (the accessibility bus and its registry) lie
        # in its process group.
        for process in reversed(self.processes):
            try:
                os.killpg(process.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(process.pid, signal.SIGKILL)
                process.wait()


def read_log(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError as e:
        return str(e)


class Client:
    """The screen reader's side: the tree, actions and events through pyatspi,
    loaded once the session's bus is in the environment."""

    def __init__(self):
        import pyatspi
        from gi.repository import Atspi, GLib
        self.pyatspi = pyatspi
        self.glib = GLib
        self.process = None
        # A call waits for an answer as long as a busy machine may need.
        Atspi.set_timeout(int(TIME_LIMIT * 1000), int(TIME_LIMIT * 1000))
        # Registered before the program starts: a program asks once at its
        # start which events anyone listens to, then hears of new listeners,
        # and one that registers in between goes unheard.
        self.events = []
        pyatspi.Registry.registerEventListener(self._heard, "object:state-changed:checked",
                                               "object:text-changed")

    def _heard(self, event):
        self.events.append((event.type, event.source, event.detail1, event.any_data))

    def wait_for(self, what, condition):
        """Polls `condition`, with the bus's events handled in between, until
        it gives something true, and returns that."""
        deadline = time.monotonic() + TIME_LIMIT
        while True:
            context = self.glib.MainContext.default()
            while context.iteration(False):
                pass
            value = condition()
            if value:
                return value
            status = self.process.poll()
            if status is not None:
                raise Failure(f"the program ended with status {status} while waiting for {what}")
            if time.monotonic() > deadline:
                raise Failure(f"no {what} within {TIME_LIMIT:.0f} s")
            time.sleep(0.05)

    def window(self):
        """The program's window, once it shows its controls."""
        def found():
            for app in self.pyatspi.Registry.getDesktop(0):
                if app is None or app.get_process_id() != self.process.pid:
                    continue
                for window in app:
                    if window is not None and window.childCount > 0:
                        return window
            return None
        return self.wait_for("window on the accessibility bus", found)

    def walk(self, node):
        for i in range(node.childCount):
            child = node.getChildAtIndex(i)
            if child is None:
                raise Failure(f"child {i} of {node.name!r} is missing")
            yield child
            yield from self.walk(child)

    def states(self, node):
        return {self.pyatspi.stateToString(state) for state in node.getState().getStates()}

    def text(self, node):
        if "Text" not in node.get_interfaces():
            return None
        return node.queryText().getText(0, -1)

    def current_line(self, node):
        """What "read current line" reads: the line at the caret."""
        text = node.queryText()
        line, _, _ = text.getTextAtOffset(text.caretOffset, self.pyatspi.TEXT_BOUNDARY_LINE_START)
        return line

    def press(self, node):
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "Press" not in names:
            raise Failure(f"{node.name!r} cannot be pressed: its actions are {names}")
        action.doAction(names.index("Press"))

    def heard(self, kind, node):
        return [(detail, data) for event, source, detail, data in self.events
                if event == kind and source == node]


class Window:
    """The window's controls as the client finds them: bit buttons (check
    boxes), other buttons and read-back boxes, by name."""

    def __init__(self, client, root):
        self.client = client
        self.nodes = list(client.walk(root))

    def of_role(self, role):
        return [node for node in self.nodes if node.getRoleName() == role]

    def one(self, role, name):
        found = [node for node in self.of_role(role) if node.name == name]
        if len(found) != 1:
            raise Failure(f"{len(found)} {role}s named {name!r}, not one")
        return found[0]

    def boxes(self):
        return self.of_role("text")

    def bits(self):
        return self.of_role("check box")



# A bit's description: "OLF: SR1 bit 1", "index bit: SR1 bit 7".
BIT = re.compile(r"^(.+): SR(\d) bit ([0-7])$")


def check_controls(client, window):
    """Every bit button is a check box named by its field; every read-back
    box is read-only text with the Text interface, named by its field."""
    bits, boxes = window.bits(), window.boxes()
    if not bits or not boxes:
        raise Failure(f"{len(bits)} bit buttons and {len(boxes)} read-back boxes reached")
    for node in bits + boxes:
        described = BIT.match(node.description)
        if node.getRoleName() == "text" and node.name.endswith(", decimal"):
            continue
        if described is None:
            raise Failure(f"{node.getRoleName()} {node.name!r} is described "
                          f"{node.description!r}, not by its field, register and bit")
        field, register, bit = described.groups()
        # A bit without a field of its own goes by where it lies.
        if node.name not in (field, f"SR{register} bit {bit}"):
            raise Failure(f"{node.getRoleName()} {node.name!r} is described {node.description!r}")
    for box in boxes:
        states = client.states(box)
        if "Text" not in box.get_interfaces():
            raise Failure(f"box {box.name!r} has no Text interface: {box.get_interfaces()}")
        if "read only" not in states or "editable" in states:
            raise Failure(f"box {box.name!r} is not read-only text: {sorted(states)}")
    for bit in bits:
        if "Action" not in bit.get_interfaces():
            raise Failure(f"bit {bit.name!r} has no Action interface")
    # A push button tells no value.
    for button in window.of_role("push button"):
        if BIT.match(button.description):
            raise Failure(f"bit {button.name!r} is a push button")


def check_rows(client, window):
    """Each register's decimal box reads the bits its row's boxes show."""
    bits = 0
    for box in window.boxes():
        described = BIT.match(box.description)
        shown = client.text(box)
        if described is None or shown == "":
            continue
        _, register, bit = described.groups()
        byte = client.text(window.one("text", f"SR{register}, decimal"))
        if not byte.strip().isdigit() or shown not in ("0", "1"):
            raise Failure(f"box {box.name!r} reads {shown!r}, SR{register}'s byte {byte!r}")
        if (int(byte) >> int(bit)) & 1 != int(shown):
            raise Failure(f"box {box.name!r} reads {shown}, bit {bit} of SR{register} = {byte}")
        bits += 1
    if bits == 0:
        raise Failure("no box reads a bit of its register")


def pressable_field(client, window):
    """The first bit button that can be pressed and whose field has a
    read-back box of the same name."""
    boxes = {box.name for box in window.boxes()}
    for bit in window.bits():
        if bit.name in boxes and "sensitive" in client.states(bit):
            return bit.name
    raise Failure("no enabled bit button has a read-back box of its field")


def dump(client, window):
    for node in window.nodes:
        print(f"{node.getRoleName():12} {node.name!r:32} {node.description!r:28} "
              f"{'/'.join(node.get_interfaces()):40} {','.join(sorted(client.states(node)))} "
              f"text={client.text(node)!r}")


def run(build, program, stderr_path, env, dump_tree):
    known = KNOWN.get(program, {"status": "", "boxes": {}, "press": None})
    client = Client()
    with open(stderr_path, "wb") as stderr:
        process = subprocess.Popen(
            [os.path.join(build, "bin", program)], stdout=stderr, stderr=stderr,
            env=dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                     QUILLON_SIM_STATUS=known["status"]))
    client.process = process
    try:
        window = Window(client, client.window())
        check_controls(client, window)
        # Nothing has been read: every box reads as empty.
        unread = [(box.name, client.text(box)) for box in window.boxes() if client.text(box)]
        if unread:
            raise Failure(f"boxes read before Open: {unread}")

        client.press(window.one("push button", "Open Device"))
        expected = known["boxes"]
        client.wait_for(f"boxes reading {expected}", lambda: all(
            client.text(window.one("text", name)).strip() == text
            for name, text in expected.items()))
        if dump_tree:
            dump(client, window)
        check_rows(client, window)

        # A press of a bit button flips its checked state, and the client is
        # told; the written bit comes back in its box as a text change.
        field = known["press"] or pressable_field(client, window)
        bit, box = window.one("check box", field), window.one("text", field)
        was = "checked" in client.states(bit)
        client.events.clear()
        client.press(bit)
        now = "not checked" if was else "checked"
        client.wait_for(f"{field} {now}", lambda: ("checked" in client.states(bit)) != was)
        client.wait_for(f"{field} telling it is {now}", lambda: [
            detail for detail, _ in client.heard("object:state-changed:checked", bit)
            if detail == int(not was)])
        value = "0" if was else "1"
        client.press(window.one("push button", "Write I2C"))
        client.wait_for(f"box {field} reading {value}", lambda: client.text(box) == value)
        client.wait_for(f"box {field} telling its new text {value}",
                        lambda: (0, value) in client.heard("object:text-changed:insert", box))
        if client.current_line(box) != value:
            raise Failure(f"box {field}: read current line gives {client.current_line(box)!r}")
        check_rows(client, window)
        print(f"{program}: {len(window.bits())} bit buttons, {len(window.boxes())} read-back "
              f"boxes; {field} pressed and written, its box told {value}")
        return 0
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["--dump"]):
        print(f"usage: {sys.argv[0]} BUILD_DIR PROGRAM [--dump]", file=sys.stderr)
        return 2
    missing = missing_packages()
    if missing:
        print("skipped: not installed: " + " ".join(missing) + " (scripts/setup test)")
        return SKIPPED
    build, program = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory(prefix="accessibility_atspi.") as scratch:
        session = Session(scratch)
        stderr_path = os.path.join(scratch, program + ".stderr")
        try:
            session.start()
            return run(build, program, stderr_path, session.env, "--dump" in sys.argv)
        except Exception as failure:  # a client call that failed too
            if not isinstance(failure, Failure):
                traceback.print_exc()
            print(f"FAIL: {program}: {failure}", file=sys.stderr)
            print(f"--- {program}'s standard error:\n{read_log(stderr_path)}", file=sys.stderr)
            return 1
        finally:
            session.stop()


if __name__ == "__main__":
    sys.exit(main())
