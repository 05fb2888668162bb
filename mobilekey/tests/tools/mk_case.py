"""What the mobile key service's end-to-end scripts (service_test.py,
broker_test.py, handlers_test.py) share: a failed check as an exception,
waiting for a condition with a sanity limit, and the run of one case in
the namespaces of tests/support/isolate.sh with a work directory of its
own, the tails of the service's logs printed when it fails.

Not a program: the scripts import it from this directory.
"""

import glob
import os
import subprocess
import sys
import tempfile
import time

# A sanity limit for one step, far above what any step takes, so a slow
# (sanitizer) build never fails on time while a hang still ends.
LIMIT = 30.0


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_until(predicate, limit=LIMIT, what="a condition"):
    """predicate's first true value; Failure after `limit` seconds."""
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.05)
    raise Failure("timed out waiting for %s" % what)


def _in_isolate_namespaces():
    link = subprocess.run(["ip", "-o", "link", "show", "veth0"], capture_output=True, text=True)
    return "link/ether 02:42:ac:11:00:02" in link.stdout


def run_case(case, work_prefix):
    """The exit status of case(work): 0, 1 on a Failure (with the last
    lines of every installation's log under work), 77 outside the
    namespaces of isolate.sh or where the case itself says 77."""
    if not _in_isolate_namespaces():
        print("not in the namespaces of tests/support/isolate.sh", file=sys.stderr)
        return 77
    work = tempfile.mkdtemp(prefix=work_prefix, dir="/tmp")
    try:
        if case(work) == 77:
            return 77
    except Failure as e:
        print("FAIL: %s" % e, file=sys.stderr)
        for path in sorted(glob.glob(os.path.join(work, "mk-install-*", "log", "*.log"))):
            with open(path, errors="replace") as f:
                lines = [line for line in f if ">>>>>" not in line and "<<<<<" not in line]
            print("---- %s (last lines)\n%s" % (path, "".join(lines[-60:])), file=sys.stderr)
        return 1
    print("ok")
    return 0
