#!/usr/bin/env python3
"""Checks that a shipped data file is what its generator makes.

  compare_generated.py SHIPPED FRESH SHIPPED_LOCK FRESH_LOCK REMAKE_COMMAND

Exit 0 when SHIPPED and FRESH are the same bytes. When they differ and some
source package has another version than the shipped file was made from (a
Debian update), the packages are named and the exit status is 77, which
ctest reports as skipped: the difference is not the code's. Otherwise exit 1:
the generator or its reviewed lists changed and the file was not remade.
"""

import os
import sys


def read_lock(path):
    versions = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                package, version = line.split()
                versions[package] = version
    return versions


def main(shipped, fresh, shipped_lock, fresh_lock, remake="remake it with its generator"):
    name = "data/" + os.path.basename(shipped)
    with open(shipped, "rb") as a, open(fresh, "rb") as b:
        if a.read() == b.read():
            print(f"{name} is what the generator makes")
            return 0
    old, new = read_lock(shipped_lock), read_lock(fresh_lock)
    changed = sorted(p for p in set(old) | set(new) if old.get(p) != new.get(p))
    if changed:
        for p in changed:
            print(f"source package changed: {p} {old.get(p, '-')} -> {new.get(p, '-')}")
        print(f"{name} differs because its sources did; remake it: {remake}")
        return 77
    print(f"{name} is not what the generator makes from the same packages; remake it: {remake}")
    return 1


if __name__ == "__main__":
    if len(sys.argv) != 6:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
