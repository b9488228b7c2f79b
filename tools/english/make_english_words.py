#!/usr/bin/env python3
"""Builds data/english_words.txt, the English word list of hybrid mode.

A typed word that is in this list stays as typed; any other word is
converted to Sinhala. The list is made from the SCOWL word lists that
Debian's "scowl" package installs under /usr/share/dict/scowl:

  * every list of size level 80 or below (the size of Debian's "huge"
    dictionaries) for the American, British (-ise and -ize), Canadian
    and Australian spellings and their common variants, including names,
    abbreviations and contractions, all lower-cased;
  * minus the romanised Sinhala words in singlish_exclusions.txt, which
    SCOWL only holds as rare English (each entry says why);
  * plus what people type in English that dictionaries leave out:
    contractions.txt, abbreviations.txt (chat words included),
    possessives of possessive_bases.txt, ordinals 1st to 1000th, clock
    hours (5pm) and decades (90s, 1990s).

Every entry is trimmed exactly as the dictionary trims a typed word
(full stop, comma, ! ? ; : ' " at either end), so each line can match.
Output: one word per line, lower-case, unique, sorted by code point,
UTF-8, '\n' line ends. Standard library only, so it runs anywhere.

Usage: make_english_words.py [--scowl DIR] [--out FILE] [--quiet]
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_SCOWL = "/usr/share/dict/scowl"
DEFAULT_OUT = os.path.join(HERE, "..", "..", "data", "english_words.txt")

# Size levels above this are SCOWL's "insane" lists: obscure words that
# collide with romanised Sinhala far more often than they are typed.
MAX_LEVEL = 80

# Spellings taken; the regional variant lists (british_variant_1 ...)
# only add archaic forms.
SPELLINGS = (
    "english", "american", "british", "british_z", "canadian",
    "australian", "variant_1", "variant_2", "special",
)

# The same characters the dictionary strips from both ends of a word.
TRIM_CHARS = ".,!?;:'\""


class BuildError(Exception):
    """A source or a reviewed list is not as the build expects."""


def normalise(raw):
    """Lower-cases and trims one entry the way a typed word is trimmed."""
    return raw.strip().lower().strip(TRIM_CHARS)


def scowl_lists(scowl_dir):
    """Yields (group, rank, path) for every SCOWL list that is used; rank
    orders lists by level, then by the order of SPELLINGS."""
    try:
        names = sorted(os.listdir(scowl_dir))
    except OSError as err:
        raise BuildError(f"cannot read {scowl_dir}: {err.strerror} "
                         "(install the Debian package 'scowl')") from err
    for name in names:
        stem, _, level = name.rpartition(".")
        spelling, _, category = stem.partition("-")
        if not level.isdigit() or not category:
            continue
        if spelling in SPELLINGS and int(level) <= MAX_LEVEL:
            rank = (int(level), SPELLINGS.index(spelling), category)
            yield f"{spelling}-{category}", rank, os.path.join(scowl_dir, name)


def read_words(path):
    """Returns the normalised non-empty entries of one word-per-line file."""
    with open(path, encoding="utf-8") as f:
        return [w for w in (normalise(line) for line in f) if w]


def read_reviewed(path):
    """Reads a reviewed list: one entry per line, '#' starts a comment.

    Returns a list of (word, comment) in file order.
    """
    entries = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            text, _, comment = line.partition("#")
            word = text.strip()
            if not word:
                continue
            if word != normalise(word) or any(c.isspace() for c in word):
                raise BuildError(f"{path}:{number}: '{word}' is not a "
                                 "trimmed lower-case single word")
            entries.append((word, comment.strip()))
    return entries


def ordinal(n):
    """1 -> 1st, 2 -> 2nd, 11 -> 11th, 23 -> 23rd."""
    if n % 100 in (11, 12, 13):
        suffix = "th"
    else:
        suffix = {1: "st", 2: "nd", 3: "rd"}.get(n % 10, "th")
    return f"{n}{suffix}"


def number_words():
    """Ordinals, clock hours and decades as people type them."""
    words = [ordinal(n) for n in range(1, 1001)]
    words += [f"{h}{half}" for h in range(1, 13) for half in ("am", "pm")]
    words += [f"{d}s" for d in range(10, 100, 10)]
    words += [f"{y}s" for y in range(1800, 2100, 10)]
    return words


def possessives(bases):
    """The possessive of each base: "boss" -> "boss's", "james" -> "james's"."""
    return [f"{b}'s" for b in bases]


def collect_sources(scowl_dir):
    """Reads every used SCOWL list; returns (words, first_group_of_word).

    Groups are visited from the commonest level up, so a word is credited
    to the group in which it is commonest.
    """
    lists = sorted(scowl_lists(scowl_dir), key=lambda g: g[1])
    if not lists:
        raise BuildError(f"no SCOWL lists in {scowl_dir} "
                         "(install the Debian package 'scowl')")
    credit = {}
    for group, _, path in lists:
        for word in read_words(path):
            credit.setdefault(word, group)
    return credit


def check_exclusions(exclusions, sources, added):
    """A reviewed exclusion must explain itself and still be needed."""
    seen = set()
    for word, why in exclusions:
        if not why:
            raise BuildError(f"exclusion '{word}' gives no reason")
        if word in seen:
            raise BuildError(f"exclusion '{word}' is listed twice")
        seen.add(word)
        if word not in sources:
            raise BuildError(f"exclusion '{word}' is not in the sources "
                             "any more; remove it from the list")
        if word in added:
            raise BuildError(f"'{word}' is both excluded and added")
    return seen


def build(scowl_dir):
    """Returns (sorted word list, report lines)."""
    credit = collect_sources(scowl_dir)
    sources = set(credit)

    added_lists = {
        "contractions.txt": [w for w, _ in read_reviewed(os.path.join(HERE, "contractions.txt"))],
        "abbreviations.txt": [w for w, _ in read_reviewed(os.path.join(HERE, "abbreviations.txt"))],
        "possessive_bases.txt": possessives(
            w for w, _ in read_reviewed(os.path.join(HERE, "possessive_bases.txt"))),
        "numbers (ordinals, hours, decades)": number_words(),
    }
    added = set()
    for words in added_lists.values():
        added.update(words)

    exclusions = read_reviewed(os.path.join(HERE, "singlish_exclusions.txt"))
    excluded = check_exclusions(exclusions, sources, added)

    final = sorted((sources - excluded) | added)

    report = [f"SCOWL lists in {scowl_dir}, levels <= {MAX_LEVEL}:"]
    by_group = {}
    for word, group in credit.items():
        by_group[group] = by_group.get(group, 0) + 1
    for group in sorted(by_group, key=lambda g: -by_group[g]):
        report.append(f"  {group:32} {by_group[group]:7}")
    report.append(f"  {'all SCOWL words':32} {len(sources):7}")
    report.append(f"dropped by singlish_exclusions.txt: {len(excluded)}")
    taken = set(sources)
    for name, words in added_lists.items():
        new = set(words) - taken
        taken |= new
        report.append(f"added from {name}: {len(set(words))} listed, {len(new)} new")
    report.append(f"total: {len(final)} words")
    return final, report


def write_list(words, path):
    """Writes the list through a temporary file so a failed run leaves
    the previous list in place."""
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        for word in words:
            f.write(word + "\n")
    os.replace(tmp, path)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scowl", default=DEFAULT_SCOWL,
                        help="folder of the SCOWL lists (default %(default)s)")
    parser.add_argument("--out", default=DEFAULT_OUT,
                        help="file to write (default data/english_words.txt)")
    parser.add_argument("--quiet", action="store_true",
                        help="print nothing but errors")
    args = parser.parse_args(argv)
    try:
        words, report = build(args.scowl)
        write_list(words, args.out)
    except (BuildError, OSError) as err:
        print(f"make_english_words: {err}", file=sys.stderr)
        return 1
    if not args.quiet:
        print("\n".join(report))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
