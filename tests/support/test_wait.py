"""How long a test waits for an event (a window shown, a process ended, a
server ready) before it gives up: QUENZ_TEST_WAIT seconds from the
environment, 120 when unset. The one bound of the suite's waits, which
x11_steps.sh and test_wait.h read too: far above what any step takes on a
loaded two-core machine, so that only a fault reaches it."""
import os
import re


def wait_bound():
    """The bound in seconds; ValueError when QUENZ_TEST_WAIT is set but is
    no positive whole number."""
    text = os.environ.get("QUENZ_TEST_WAIT", "")
    if not text:
        return 120
    if not re.fullmatch(r"[0-9]+", text) or not 0 < int(text) <= 24 * 3600:
        raise ValueError(f'QUENZ_TEST_WAIT is a whole number of seconds, not "{text}"')
    return int(text)
