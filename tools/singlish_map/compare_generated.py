#!/usr/bin/env python3
"""Checks that the shipped map is what the generator makes.

  compare_generated.py SHIPPED_MAP FRESH_MAP SHIPPED_LOCK FRESH_LOCK

Exit 0 when the maps are the same bytes. When they differ and the source
packages have other versions than the shipped map was made from (a
Debian update), the difference is not the code's: the packages that
changed are listed and the exit status is 77, which ctest reports as
skipped. Otherwise exit 1: the generator, its lists or the English list
changed and the map was not remade.
"""

import sys


def read_lock(path):
    out = {}
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                p, v = line.split()
                out[p] = v
    return out


def main(shipped_map, fresh_map, shipped_lock, fresh_lock):
    with open(shipped_map, "rb") as a, open(fresh_map, "rb") as b:
        if a.read() == b.read():
            print("data/sinhala_map.json is what the generator makes")
            return 0
    old, new = read_lock(shipped_lock), read_lock(fresh_lock)
    changed = sorted(p for p in set(old) | set(new) if old.get(p) != new.get(p))
    remake = ("remake it: python3 tools/singlish_map/make_sinhala_map.py "
              "--convert build/tavrin-convert --cache build/catalogue-debs")
    if changed:
        for p in changed:
            print(f"source package changed: {p} {old.get(p, '-')} -> {new.get(p, '-')}")
        print("the map differs because its sources did; " + remake)
        return 77
    print("data/sinhala_map.json is not what the generator makes from the same packages; " + remake)
    return 1


if __name__ == "__main__":
    if len(sys.argv) != 5:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
