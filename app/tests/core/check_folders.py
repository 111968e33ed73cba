#!/usr/bin/python3
"""Checks what each part of the core includes against what it may use.

    check_folders.py CORE_DIR PART:USES...

A part is a folder of CORE_DIR, or a file directly in it by its name without
extension (paths for paths.hpp and paths.cpp). Each PART:USES names the parts
that PART may include besides itself, separated by spaces. Fails, naming the
file and the line, on an include of a part that its part may not use, on a
part that is not listed, on a list that would let parts include each other
round in a circle, and on the window's or the command line's headers or Qt's
in the core, which knows neither.
"""

import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def part_of(relative: pathlib.PurePosixPath) -> str:
    return relative.parts[0] if len(relative.parts) > 1 else relative.stem


def parse_uses(entries):
    uses = {}
    for entry in entries:
        name, _, listed = entry.partition(":")
        uses[name] = set(listed.split())
    return uses


def find_circle(uses):
    """A circle of parts, each of which may use the next, or None."""
    state = {}
    path = []

    def visit(part):
        state[part] = "open"
        path.append(part)
        for used in sorted(uses.get(part, ())):
            if state.get(used) == "open":
                return path[path.index(used):] + [used]
            if used not in state:
                circle = visit(used)
                if circle:
                    return circle
        path.pop()
        state[part] = "done"
        return None

    for part in sorted(uses):
        if part not in state:
            circle = visit(part)
            if circle:
                return circle
    return None


def check(core: pathlib.Path, uses) -> list:
    faults = []
    parts = set()
    for source in sorted(core.rglob("*")):
        if source.suffix not in (".hpp", ".cpp"):
            continue
        relative = pathlib.PurePosixPath(source.relative_to(core).as_posix())
        part = part_of(relative)
        parts.add(part)
        if part not in uses:
            faults.append(f"{relative}: its part {part} is not in the list of what parts may use")
            continue
        lines = source.read_text(encoding="utf-8").splitlines()
        for number, line in enumerate(lines, start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quoted, name = match.group(1) == '"', match.group(2)
            where = f"{relative}:{number}"
            if not quoted:
                if re.match(r"Q[A-Za-z]*$|Qt", name):
                    faults.append(f"{where}: the core knows no Qt: <{name}>")
                continue
            if name.startswith(("app/gui/", "app/cli/")):
                faults.append(f"{where}: the core includes {name}")
                continue
            if not name.startswith("app/core/"):
                continue
            used = part_of(pathlib.PurePosixPath(name[len("app/core/"):]))
            if used != part and used not in uses[part]:
                faults.append(f"{where}: {part} may not use {used} ({name})")
    for part in sorted(set(uses) - parts):
        faults.append(f"{part} is in the list, but the core has no such part")
    circle = find_circle(uses)
    if circle:
        faults.append("the list lets parts use each other in a circle: " + " -> ".join(circle))
    return faults


def main(arguments) -> int:
    if len(arguments) < 2:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    faults = check(pathlib.Path(arguments[0]), parse_uses(arguments[1:]))
    for fault in faults:
        print(fault)
    print(f"{'no' if not faults else len(faults)} fault{'' if len(faults) == 1 else 's'} "
          "in what the core's parts include")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
