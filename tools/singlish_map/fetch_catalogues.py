#!/usr/bin/env python3
"""Downloads the packages of catalogues.txt into a cache folder (with
`apt-get download`; nothing is installed), so that the map generator and
the evaluation can read their Sinhala message catalogues.

Usage: fetch_catalogues.py --cache DIR
"""

import argparse
import sys

import sources


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--cache", required=True)
    args = ap.parse_args()
    packages = [p for p, _ in sources.read_catalogue_list()]
    try:
        debs = sources.fetch_packages(packages, args.cache)
    except (sources.SourceError, OSError) as e:
        print(f"fetch_catalogues: {e}", file=sys.stderr)
        return 1
    print(f"{len(debs)} catalogue packages in {args.cache}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
