#!/usr/bin/env python3
"""The clang check's cache (cmake/clang_syntax_check.py): a unit that
passed is skipped only while its source and every file it includes are as
they were; a change to any one of them has it checked again.

    clang_syntax_check_test.py CHECK_SCRIPT WORK_DIR

Each row starts from a unit that passed (main.cpp including first.h and
second.h, its cache written), changes one file, or none, and runs the check
again: a file made wrong must be refused, whichever it is. Exit status 0
every row as expected; 1 not; 77 no clang here.
"""

import json
import os
import shutil
import subprocess
import sys

GOOD = {
    "main.cpp": '#include "first.h"\n#include "second.h"\nint main() { return first() + second(); }\n',
    "first.h": "inline int first() { return 1; }\n",
    "second.h": "inline int second() { return 2; }\n",
}
# The same files, each wrong in a way of its own (and of another size, so
# that the change shows whatever the clock's grain).
WRONG = {
    "main.cpp": '#include "first.h"\n#include "second.h"\nint main() { return first() + missing(); }\n',
    "first.h": "inline int first() { return undeclared_in_first; }\n",
    "second.h": "inline int second() { return undeclared_in_second_header; }\n",
}


def run_check(script, unit_dir, cache_dir):
    return subprocess.run(
        [sys.executable, script, os.path.join(unit_dir, "compile_commands.json"), "clang", "clang++", cache_dir,
         "1", "1"],
        capture_output=True, text=True, stdin=subprocess.DEVNULL)


def write(path, text):
    with open(path, "w", encoding="utf-8") as file:
        file.write(text)


def main(argv):
    if len(argv) != 3:
        print("usage: clang_syntax_check_test.py CHECK_SCRIPT WORK_DIR", file=sys.stderr)
        return 2
    script, work = argv[1], argv[2]
    if not shutil.which("clang") or not shutil.which("clang++"):
        print("skipped: no clang here")
        return 77
    shutil.rmtree(work, ignore_errors=True)
    # name | the file changed (none: nothing) | how | exit status of the second run | a word its output must hold
    rows = [
        ("nothing changed", None, None, 0, "0 checked now"),
        ("the source made wrong", "main.cpp", "wrong", 1, "missing"),
        ("the first header made wrong", "first.h", "wrong", 1, "undeclared_in_first"),
        ("the second header made wrong", "second.h", "wrong", 1, "undeclared_in_second_header"),
        ("the second header removed", "second.h", "removed", 1, "second.h"),
    ]
    failures = 0
    for number, (name, changed, how, want_status, want_word) in enumerate(rows, 1):
        unit_dir = os.path.join(work, f"row{number}")
        cache_dir = os.path.join(unit_dir, "cache")
        os.makedirs(unit_dir)
        for file_name, text in GOOD.items():
            write(os.path.join(unit_dir, file_name), text)
        commands = [{"directory": unit_dir, "file": "main.cpp",
                     "command": "c++ -std=c++17 -Wall -Werror -c main.cpp -o main.o"}]
        write(os.path.join(unit_dir, "compile_commands.json"), json.dumps(commands))
        first = run_check(script, unit_dir, cache_dir)
        if first.returncode != 0 or "1 checked now" not in first.stdout:
            print(f"FAIL ({name}): the first run, exit {first.returncode}:\n{first.stdout}{first.stderr}")
            failures += 1
            continue
        if how == "wrong":
            write(os.path.join(unit_dir, changed), WRONG[changed])
        elif how == "removed":
            os.remove(os.path.join(unit_dir, changed))
        second = run_check(script, unit_dir, cache_dir)
        output = second.stdout + second.stderr
        if second.returncode != want_status or want_word not in output:
            print(f"FAIL ({name}): exit {second.returncode}, not {want_status}, or no \"{want_word}\" in:\n{output}")
            failures += 1
            continue
        print(f"ok: {name}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
