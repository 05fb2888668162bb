#!/usr/bin/env python3
"""Runs the README's runnable examples as a reader pastes them after the main job.

    readme_examples.py README SOURCE_DIR BUILD_DIR WORK_DIR

A runnable example is the code block (indented or fenced) that follows a line
"<!-- example -->", or "<!-- example: window -->" for one that starts its own
X server. A code block after "<!-- output -->" shows what the example before
it prints: each of its lines other than "..." must turn up in that example's
output (standard output and error together), in order, each within one line,
runs of white space counting as one space.

The examples run from a stand-in for the checkout's top: links to the sources
and to the build's entries, but a build/main-job and build/try of its own, and
a demo store of its own in WORK_DIR, which the main job fills first, with a
random PIN. Each example runs in a new bash with errexit, nounset and
pipefail, so any failing command in it fails it; files carry over from one
example to the next, as in a reader's shell.

Each example, and the main job, has QUENZ_TEST_WAIT seconds (120 when
unset; tests/support/test_wait.py); each line of the report gives its time.
A window example that fails leaves the pictures it took (build/try/*.png)
and, when it is still running at the end of its time, a picture of its X
server's screen in QUENZ_TEST_SCREENSHOTS (else WORK_DIR), and the report
names them.

Exit status: 0 every example ran and showed its output; 77 the window
examples were skipped (no xvfb-run, Xvfb, xdotool or import) and the others
passed; 1 otherwise.
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import time

# The shared module, without leaving compiled files in the source tree.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
from test_wait import wait_bound  # noqa: E402

MARKER = re.compile(r"^<!--\s*(example|output)(?:\s*:\s*(\S+))?\s*-->\s*$")
WINDOW_TOOLS = ("xvfb-run", "Xvfb", "xauth", "xdotool", "import")
# Left out of the stand-in's build directory: what the examples write.
PRIVATE_BUILD_ENTRIES = ("main-job", "try")


class ReadmeError(Exception):
    pass


class Block:
    def __init__(self, line, kind, text):
        self.line = line  # 1-based line of the marker
        self.kind = kind  # "example", "window" or "output"
        self.text = text
        self.output = None  # the output block that follows an example


def code_block_after(lines, start, marker_line):
    """The code block beginning at the first non-blank line from `start`."""
    i = start
    while i < len(lines) and not lines[i].strip():
        i += 1
    if i < len(lines):
        fence = re.match(r"^(`{3,}|~{3,})", lines[i])
        if fence:
            body = []
            i += 1
            while i < len(lines) and not lines[i].startswith(fence.group(1)):
                body.append(lines[i])
                i += 1
            if i == len(lines):
                raise ReadmeError(f"line {marker_line}: the fenced block is not closed")
            return "\n".join(body) + "\n"
        if lines[i].startswith("    ") or lines[i].startswith("\t"):
            body = []
            while i < len(lines) and (not lines[i].strip() or lines[i].startswith(("    ", "\t"))):
                line = lines[i]
                body.append(line[4:] if line.startswith("    ") else line[1:])
                i += 1
            while body and not body[-1].strip():
                body.pop()
            return "\n".join(body) + "\n"
    raise ReadmeError(f"line {marker_line}: the marker is not followed by a code block")


def read_blocks(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    examples = []
    for number, line in enumerate(lines, 1):
        stripped = line.strip()
        if not stripped.startswith("<!--"):
            continue
        match = MARKER.match(stripped)
        if not match:
            if re.search(r"\b(example|output)\b", stripped):
                raise ReadmeError(f"line {number}: not a marker this test knows: {stripped}")
            continue
        what, option = match.group(1), match.group(2)
        text = code_block_after(lines, number, number)
        if what == "example":
            if option not in (None, "window"):
                raise ReadmeError(f"line {number}: unknown kind of example: {option}")
            examples.append(Block(number, option or "example", text))
        else:
            if option is not None:
                raise ReadmeError(f"line {number}: an output marker takes no option")
            if not examples or examples[-1].output is not None:
                raise ReadmeError(f"line {number}: an output block without its example before it")
            examples[-1].output = Block(number, "output", text)
    if not examples:
        raise ReadmeError("no runnable example found")
    return examples


def squeezed(text):
    return " ".join(text.split())


def missing_output(shown, actual):
    """The first shown line that the actual output lacks (in order), or None."""
    lines = [squeezed(line) for line in actual.split("\n")]
    at = 0
    for want in shown.split("\n"):
        want = squeezed(want)
        if not want or want == "...":
            continue
        while at < len(lines) and want not in lines[at]:
            at += 1
        if at == len(lines):
            return want
        at += 1
    return None


def stand_in_checkout(source, build, work):
    """WORK/checkout: the sources and the build's entries as links, with
    build/main-job and build/try left for the main job and the examples."""
    root = os.path.join(work, "checkout")
    os.makedirs(os.path.join(root, "build"))
    for entry in os.listdir(source):
        if entry != "build":
            os.symlink(os.path.join(source, entry), os.path.join(root, entry))
    for entry in os.listdir(build):
        if entry not in PRIVATE_BUILD_ENTRIES:
            os.symlink(os.path.join(build, entry), os.path.join(root, "build", entry))
    return root


def environment(work):
    env = dict(os.environ)
    # A reader's plain shell: no display (window examples start Xvfb
    # themselves), no test switches of the stand-ins, no PIN given.
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME", "QUENZ_DEMO_PIN",
                 "QUENZ_BUILD_DIR", "QUENZ_TRUST_DIR", "QUENZ_STUB_FAULTS", "QUENZ_STUB_NOW",
                 "QUENZ_SOFTTOKEN_SELECT", "QUENZ_APP_STAMP_TRACE", "LC_ALL"):
        env.pop(name, None)
    for name in ("store", "tmp", "config"):
        os.makedirs(os.path.join(work, name))
    env.update({
        "QUENZ_SOFTTOKEN_DIR": os.path.join(work, "store"),
        "TMPDIR": os.path.join(work, "tmp"),
        # An empty configuration directory: no installed settings apply.
        "QUENZ_SEALCLIENT_INSTALL_PREFIX": os.path.join(work, "config"),
        "LANG": "C.UTF-8",
    })
    return env


class Outcome:
    def __init__(self, status, out, seconds, screens):
        self.status = status  # None when it ran out of time
        self.out = out  # standard output and error together
        self.seconds = seconds
        self.screens = screens  # pictures of its X servers' screens then


def x_servers(session):
    """The Xvfb servers of a session: (display, authority file or None)."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                stat = f.read()
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                argv = [a.decode("utf-8", "replace") for a in f.read().split(b"\0")]
        except OSError:
            continue
        # After the command's name in parentheses: state, parent, group, session.
        fields = stat[stat.rindex(")") + 2:].split()
        if len(fields) < 4 or int(fields[3]) != session or os.path.basename(argv[0]) != "Xvfb":
            continue
        display = next((a for a in argv[1:] if a.startswith(":")), None)
        authority = argv[argv.index("-auth") + 1] if "-auth" in argv[:-1] else None
        if display:
            found.append((display, authority))
    return found


def grab_screens(session, stem):
    """Pictures of the screens of the session's X servers, as they are now."""
    pictures = []
    for number, (display, authority) in enumerate(x_servers(session)):
        picture = f"{stem}-screen{number}.png"
        env = dict(os.environ, DISPLAY=display)
        if authority:
            env["XAUTHORITY"] = authority
        try:
            grabbed = subprocess.run(["import", "-window", "root", picture], env=env, timeout=30,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
        except (OSError, subprocess.TimeoutExpired):
            grabbed = False
        pictures.append(picture if grabbed else f"no picture of {display} (import failed)")
    return pictures


def run(command, cwd, env, stem):
    """Runs `command` in a session of its own; its whole process group is
    ended when it runs past the wait bound, after a picture of any X server
    of it (named from `stem`)."""
    started = time.monotonic()
    process = subprocess.Popen(command, cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               stdin=subprocess.DEVNULL, start_new_session=True)
    try:
        out, _ = process.communicate(timeout=wait_bound())
        status, screens = process.returncode, []
    except subprocess.TimeoutExpired:
        screens = grab_screens(process.pid, stem)
        os.killpg(process.pid, signal.SIGKILL)
        out, _ = process.communicate()
        status = None
    return Outcome(status, out.decode("utf-8", "replace"), time.monotonic() - started, screens)


def kept_pictures(root, since, stem):
    """The pictures an example wrote under build/try, copied where they
    stay (named from `stem`)."""
    kept = []
    try_dir = os.path.join(root, "build", "try")
    if not os.path.isdir(try_dir):
        return kept
    for name in sorted(os.listdir(try_dir)):
        path = os.path.join(try_dir, name)
        if name.endswith(".png") and os.path.getmtime(path) >= since:
            copy = f"{stem}-{name}"
            shutil.copyfile(path, copy)
            kept.append(copy)
    return kept


def indented(text):
    return "".join("    | " + line + "\n" for line in text.rstrip("\n").split("\n"))


def main():
    if len(sys.argv) != 5:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    readme, source, build, work = (os.path.abspath(a) for a in sys.argv[1:])
    try:
        examples = read_blocks(readme)
        bound = wait_bound()
    except (ReadmeError, ValueError) as e:
        print(f"FAIL {readme}: {e}")
        return 1
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    screenshots = os.environ.get("QUENZ_TEST_SCREENSHOTS") or work
    os.makedirs(screenshots, exist_ok=True)
    stem = os.path.join(screenshots, "readme-examples-" + time.strftime("%Y%m%d-%H%M%S") + f"-{os.getpid()}")
    root = stand_in_checkout(source, build, work)
    env = environment(work)

    job = run(["bash", os.path.join(source, "scripts", "main-job.sh")], root,
              dict(env, QUENZ_BUILD_DIR=os.path.join(root, "build")), stem + "-main-job")
    if job.status != 0 or not os.path.isfile(os.path.join(work, "store", "pin.txt")):
        ended = f"exit {job.status}" if job.status is not None else f"still running after {bound} s"
        print(f"FAIL the main job ({ended}, {job.seconds:.1f} s) left no demo store with its PIN:\n"
              f"{indented(job.out)}")
        return 1
    print(f"ok   the main job ({job.seconds:.1f} s)", flush=True)

    windows = all(shutil.which(tool) for tool in WINDOW_TOOLS)
    failed = skipped = 0
    for example in examples:
        where = f"README.md:{example.line}"
        if example.kind == "window" and not windows:
            print(f"skip {where}: needs {', '.join(WINDOW_TOOLS)}")
            skipped += 1
            continue
        since = time.time() - 1
        example_stem = f"{stem}-line{example.line}"
        result = run(["bash", "--noprofile", "--norc", "-e", "-u", "-o", "pipefail", "-c", example.text],
                     root, env, example_stem)
        problem = None
        if result.status is None:
            problem = f"still running after {bound} s"
        elif result.status != 0:
            problem = f"exit status {result.status} after {result.seconds:.1f} s"
        elif example.output is not None:
            lacking = missing_output(example.output.text, result.out)
            if lacking is not None:
                problem = f"the output lacks \"{lacking}\" (README.md:{example.output.line} shows it)"
        if problem is None:
            print(f"ok   {where} ({result.seconds:.1f} s)", flush=True)
        else:
            failed += 1
            print(f"FAIL {where}: {problem}\n  the example:\n{indented(example.text)}  its output:\n"
                  f"{indented(result.out)}", end="")
            if example.kind == "window":
                pictures = result.screens + kept_pictures(root, since, example_stem)
                print("  pictures: " + (", ".join(pictures) if pictures else "none"))
            sys.stdout.flush()
    ran = len(examples) - skipped
    print(f"{ran - failed} of {ran} examples passed, {skipped} skipped")
    if failed:
        return 1
    return 77 if skipped else 0


if __name__ == "__main__":
    sys.exit(main())
