#!/usr/bin/env python3
"""Whether clang accepts every C and C++ source that the build compiles.

    clang_syntax_check.py COMPILE_COMMANDS CLANG CLANGXX CACHE_DIR SHARD SHARDS

The suite builds with GCC, which accepts some code that the standard and
clang refuse (a lambda that captures a structured binding, for one); the
README's fuzz build compiles the same sources, tests included, with clang.
This check runs each translation unit of COMPILE_COMMANDS (the build's
compile_commands.json) again with its own flags through clang's front end
only (-fsyntax-only: no code, no object written), so such code fails before
it lands rather than in the first clang build someone makes.

The flags are the build's, warnings included: where the build treats
warnings as errors (QUENZ_WERROR), a warning clang alone gives fails here
too, as it would fail a clang build. Options GCC knows and clang does not
are ignored (-Wno-unknown-warning-option).

A unit compiled twice with the same flags (a source in two targets) is
checked once. The units, sorted, are dealt out to SHARDS checks (numbered
from 1) that CTest runs side by side; this one checks the units of SHARD.
A unit that passed is not checked again while its command, clang and every
file it read (clang's dependency list, kept in CACHE_DIR) are unchanged, so
a second run checks only what changed.

Exit status: 0 clang accepted every unit of the shard; 1 it refused at least
one (each is named, with clang's messages); 2 bad arguments or no units;
77 (CTest's skip) no clang here.
"""

import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys

# Options whose next argument is an output of the build, which a syntax
# check neither writes nor needs.
OUTPUT_OPTIONS = {"-o", "-MF", "-MT", "-MQ"}
# Dependency-file options without an argument.
DEPENDENCY_OPTIONS = {"-MD", "-MMD"}
# clang's messages per refused unit kept in the report.
REPORT_LINES = 40


def arguments_of(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def checked_command(arguments, clang, clangxx, source):
    """The unit's compile command turned into a clang syntax check."""
    command = [clang if source.endswith(".c") else clangxx]
    rest = iter(arguments[1:])
    for argument in rest:
        if argument in OUTPUT_OPTIONS:
            next(rest, None)
        elif argument not in DEPENDENCY_OPTIONS:
            command.append(argument)
    return command + ["-fsyntax-only", "-Wno-unknown-warning-option"]


def units(compile_commands, clang, clangxx):
    found = {}
    for entry in compile_commands:
        source = os.path.join(entry["directory"], entry["file"])
        if source.endswith((".c", ".cc", ".cpp", ".cxx")):
            command = checked_command(arguments_of(entry), clang, clangxx, source)
            found.setdefault((source, tuple(command)), entry["directory"])
    return sorted((source, directory, list(command)) for (source, command), directory in found.items())


def stamp(path):
    """What says a file changed: its modification time and size."""
    try:
        status = os.stat(path)
    except OSError:
        return None
    return [status.st_mtime_ns, status.st_size]


def read_dependencies(path):
    """The files of a make-style dependency list, as clang writes it."""
    with open(path, encoding="utf-8") as file:
        text = file.read().replace("\\\n", " ")
    _, _, files = text.partition(": ")
    names, name, escaped = [], "", False
    for character in files:
        if escaped:
            name += character
            escaped = False
        elif character == "\\":
            escaped = True
        elif character.isspace():
            if name:
                names.append(name)
            name = ""
        else:
            name += character
    if name:
        names.append(name)
    return names


class Cache:
    """The dependencies, with their stamps, of each unit that passed."""

    def __init__(self, directory, compiler):
        self.directory = directory
        self.compiler = compiler
        os.makedirs(directory, exist_ok=True)

    def path(self, command):
        key = json.dumps([command, self.compiler]).encode()
        return os.path.join(self.directory, hashlib.sha256(key).hexdigest() + ".json")

    def unchanged(self, command):
        try:
            with open(self.path(command), encoding="utf-8") as file:
                stamps = json.load(file)
        except (OSError, ValueError):
            return False
        return bool(stamps) and all(stamp(name) == kept for name, kept in stamps.items())

    def passed(self, command, dependency_file, directory):
        names = [os.path.join(directory, name) for name in read_dependencies(dependency_file)]
        stamps = {name: stamp(name) for name in names}
        path = self.path(command)
        with open(path + ".new", "w", encoding="utf-8") as file:
            json.dump(stamps, file)
        os.replace(path + ".new", path)

    def forget(self, command):
        try:
            os.remove(self.path(command))
        except FileNotFoundError:
            pass


def main(argv):
    if len(argv) != 7:
        print("usage: clang_syntax_check.py COMPILE_COMMANDS CLANG CLANGXX CACHE_DIR SHARD SHARDS", file=sys.stderr)
        return 2
    path, clang, clangxx, cache_dir = argv[1:5]
    shard, shards = int(argv[5]), int(argv[6])
    if not 1 <= shard <= shards:
        print(f"clang_syntax_check: shard {shard} of {shards}?", file=sys.stderr)
        return 2
    for program in (clang, clangxx):
        if not shutil.which(program):
            print(f"clang_syntax_check: no {program} here (the clang package; scripts/apt-packages.txt lists it)")
            return 77
    with open(path, encoding="utf-8") as file:
        every = units(json.load(file), clang, clangxx)
    if not every:
        print(f"clang_syntax_check: no C or C++ unit in {path}", file=sys.stderr)
        return 2
    # A new clang checks everything again.
    programs = [os.path.realpath(shutil.which(program)) for program in (clang, clangxx)]
    cache = Cache(cache_dir, [[program, stamp(program)] for program in programs])
    dependency_file = os.path.join(cache_dir, f"shard{shard}.d")
    mine = every[shard - 1 :: shards]
    refused, checked = [], 0
    for source, directory, command in mine:
        if cache.unchanged(command):
            continue
        checked += 1
        run = subprocess.run(command + ["-MD", "-MF", dependency_file], cwd=directory, stdin=subprocess.DEVNULL,
                             capture_output=True, text=True)
        if run.returncode == 0:
            cache.passed(command, dependency_file, directory)
            continue
        cache.forget(command)
        refused.append(source)
        lines = (run.stdout + run.stderr).splitlines()
        print(f"--- clang refuses {source}:")
        print("\n".join(lines[:REPORT_LINES]))
        if len(lines) > REPORT_LINES:
            print(f"... {len(lines) - REPORT_LINES} more lines")
        print("    checked with: " + shlex.join(command))
    if refused:
        print(f"clang_syntax_check: clang refuses {len(refused)} of the {len(mine)} units of shard {shard}/{shards}:"
              " code GCC accepts and the standard or clang does not (or, with warnings as errors, a warning"
              " clang gives); the clang build would stop there")
        return 1
    print(f"clang_syntax_check: clang accepts the {len(mine)} units of shard {shard}/{shards} ({len(every)} in"
          f" the build; {checked} checked now, the others unchanged since they passed)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
