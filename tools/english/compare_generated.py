#!/usr/bin/env python3
"""Checks that the shipped English list is what the generator makes.

  compare_generated.py SHIPPED_LIST FRESH_LIST SHIPPED_LOCK FRESH_LOCK

Exit 0 when the lists are the same bytes. When they differ and some
source package has another version than the shipped list was made from
(a Debian update), the packages are named and the exit status is 77,
which ctest reports as skipped. Otherwise exit 1: the generator or its
reviewed lists changed and the list was not remade.
"""

import sys

REMAKE = "remake it: python3 tools/english/make_english_words.py --cache build/catalogue-debs"


def read_lock(path):
    versions = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                package, version = line.split()
                versions[package] = version
    return versions


def main(shipped, fresh, shipped_lock, fresh_lock):
    with open(shipped, "rb") as a, open(fresh, "rb") as b:
        if a.read() == b.read():
            print("data/english_words.txt is what the generator makes")
            return 0
    old, new = read_lock(shipped_lock), read_lock(fresh_lock)
    changed = sorted(p for p in set(old) | set(new) if old.get(p) != new.get(p))
    if changed:
        for p in changed:
            print(f"source package changed: {p} {old.get(p, '-')} -> {new.get(p, '-')}")
        print("the list differs because its sources did; " + REMAKE)
        return 77
    print("data/english_words.txt is not what the generator makes from the same packages; " + REMAKE)
    return 1


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
