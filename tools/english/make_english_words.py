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
    hours (5pm) and decades (90s, 1990s);
  * plus the computing words of technical English (backend, namespace,
    filesystem, ...): lower-case words of the documentation of the
    installed packages in corpus_packages.txt and of the message
    catalogue packages that tools/singlish_map downloads (their manual
    pages, docs and English source strings; see corpus.py). A word must
    be seen in at least MIN_SOURCES source packages or MIN_FILES files,
    or be a SCOWL word of the level above MAX_LEVEL seen in one;
  * plus the names of free software and its terms (serde, webpack,
    libvirt, bioinformatics, websockets, ...) from one half of Debian's
    package index, split by source package (debian_index.py): the
    letter runs of its packages' names and descriptions, those of the
    paths of their files (apt-file's Contents lists) that at least
    MIN_FILE_SOURCES source packages share or that are long enough to
    need only one (MIN_ONE_PROJECT_FILE_WORD_LENGTH), the names of
    their folders that are letters only, and "lib" before a word of the
    names and descriptions (the way libraries are named). The other
    half is held out for the evaluation (tools/singlish_map/eval),
    which measures the list on its descriptions only;
  * leaving out, of the documentation and index words, the keys of
    data/sinhala_map.json, the reviewed exclusions, every spelling that
    the Singlish map generator gives a Sinhala word, and every word that
    tavrin-convert transliterates into a known Sinhala word (a word typed
    that way may well be Sinhala).

Every entry is trimmed exactly as the dictionary trims a typed word
(full stop, comma, ! ? ; : ' " at either end), so each line can match.
Output: one word per line, lower-case, unique, sorted by code point,
UTF-8, '\n' line ends. Python's standard library only; besides SCOWL
it needs dpkg, apt's package lists (and apt-file's Contents lists; made
without them, the list lacks the file names and the check against the
shipped list reports itself skipped), the Singlish map generator's
sources (tesseract-ocr-sin, hunspell-si, the downloaded catalogues) and
a built tavrin-convert. The versions of the packages read, and digests
of the index texts read, are written to sources.lock.

Usage: make_english_words.py [--scowl DIR] [--cache DIR] [--convert PROGRAM]
                             [--out FILE] [--lock FILE] [--quiet] [--dev]

With --dev the package index's "list" half is split again (see
debian_index.half_of): the list learns from one part and dev_kept.py
measures it on the descriptions of the other, so that sources and
thresholds are tuned without a look at the held-out half.
"""

import argparse
import json
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
MAP_TOOLS = os.path.join(ROOT, "tools", "singlish_map")
sys.path.insert(0, MAP_TOOLS)

import corpus  # noqa: E402
import debian_index  # noqa: E402

DEFAULT_SCOWL = "/usr/share/dict/scowl"
DEFAULT_OUT = os.path.join(ROOT, "data", "english_words.txt")
DEFAULT_CACHE = os.path.join(ROOT, "build", "catalogue-debs")
DEFAULT_LOCK = os.path.join(HERE, "sources.lock")
DEFAULT_CONVERT = os.path.join(ROOT, "build", "tavrin-convert")
SINHALA_MAP = os.path.join(ROOT, "data", "sinhala_map.json")

# Size levels above this are SCOWL's "insane" lists: obscure words that
# collide with romanised Sinhala far more often than they are typed.
MAX_LEVEL = 80

# A corpus word must be seen in this many independent (source) packages:
# a typo or a one-off identifier is seldom repeated by another project.
MIN_SOURCES = 2
# ... or in this many files of one package: a term that a manual uses on
# page after page is its subject's vocabulary (asyncio, docstring).
MIN_FILES = 5
# Shorter corpus words are mostly abbreviations and romanised syllables.
MIN_CORPUS_LENGTH = 3
# SCOWL's next level; its words need only one package of the corpus.
VETTED_LEVEL = 95
# The package index: a word of a package's own name or description is
# meant; a short letter run of a file name must be shared by this many
# source packages, so that one project's abbreviations stay out while
# the names of libraries, formats and tools that other projects ship
# files for (plugins, bindings, data) come in.
MIN_FILE_SOURCES = 2
# Shorter letter runs of file names are pieces of version strings and
# single letters. Three-letter runs that two projects share are formats
# and tools (avif, dpms, xvmc, dmg) as often as extensions, and the
# Singlish filters below take out those that romanised Sinhala uses.
MIN_FILE_WORD_LENGTH = 3
# A letter run of the file names of one project alone is a word when it
# is at least this long: the names of its programs, plugins and data
# (alsaplayer, minizip, cheminformatics), with the shorter runs, which
# are mostly abbreviations, left to the rule above.
MIN_ONE_PROJECT_FILE_WORD_LENGTH = 6
# A folder named by letters alone needs no second project: it is mostly
# the name of the project that owns it (usr/share/alsaplayer), where a
# file name is more often an identifier of its code.
MIN_DIRECTORY_SOURCES = 1
# Libraries are written as "lib" and their name (libnova, libfabric,
# libmemcached), and the index names many libraries without the prefix
# (python3-nova, a description of memcached): "lib" and a word of the
# names or descriptions of the index is a word too, when that word is at
# least this long.
MIN_LIBRARY_STEM = 2
# Longer letter runs of file names are identifiers run together
# (loopaccessanalysis, libitkiotransformmatlab) that nobody types as a
# word: of the 10,500 such runs, one word of the held-out descriptions
# was made up of one (once), while each costs the dictionary a string
# too long for the short-string buffer.
MAX_FILE_WORD_LENGTH = 14

# Spellings taken; the regional variant lists (british_variant_1 ...)
# only add archaic forms.
SPELLINGS = (
    "english", "american", "british", "british_z", "canadian",
    "australian", "variant_1", "variant_2", "special",
)

# The same characters the dictionary strips from both ends of a word.
TRIM_CHARS = debian_index.TRIM_CHARS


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


def vetted_words(scowl_dir):
    """The lower-cased words of SCOWL's level VETTED_LEVEL lists."""
    words = set()
    for name in sorted(os.listdir(scowl_dir)):
        stem, _, level = name.rpartition(".")
        spelling = stem.partition("-")[0]
        if level == str(VETTED_LEVEL) and spelling in SPELLINGS:
            with open(os.path.join(scowl_dir, name), encoding="utf-8",
                      errors="replace") as f:
                words.update(normalise(line) for line in f)
    return words


def singlish_spellings(cache_dir):
    """Every key that the Singlish map generator spells a Sinhala word as,
    before it drops any: the map's whole vocabulary (catalogues, the
    casual and spoken lists, the spoken forms, the dictionary words). The
    map depends on the English list only through these keys, so leaving
    them out of the corpus words keeps the map as it is. Returns (keys,
    the Sinhala vocabulary)."""
    import make_sinhala_map as gen
    import sources as map_sources

    casual = gen.read_casual()
    spoken = gen.read_spoken_lists()
    tess = map_sources.tesseract_words()
    hun = map_sources.hunspell_words()
    counts = gen.catalogue_counts(cache_dir, False, lambda _: None)
    weights, _ = gen.word_weights(casual, counts, tess, hun, spoken)
    keys = set(gen.candidates_by_key(weights, casual, spoken))
    return keys, tess | hun | set(counts) | set(weights)


def map_keys(path):
    try:
        with open(path, encoding="utf-8") as f:
            return set(json.load(f))
    except (OSError, ValueError) as err:
        raise BuildError(f"cannot read {path}: {err}") from err


def downloaded_debs(packages, cache_dir):
    """The .deb files of documentation packages that are not installed,
    fetched into the cache. Installing one may not be possible without
    removing something the machine has (nodejs-doc of Debian conflicts with
    another vendor's nodejs); its files read the same from the .deb."""
    if not packages:
        return []
    import sources as map_sources
    try:
        debs = map_sources.fetch_packages(packages, cache_dir)
    except map_sources.SourceError as err:
        raise BuildError(str(err)) from err
    return [debs[p] for p in packages]


def catalogue_debs(cache_dir):
    """The downloaded catalogue packages (fetched first if missing)."""
    import sources as map_sources
    packages = [p for p, _ in map_sources.read_catalogue_list()]
    try:
        debs = map_sources.fetch_packages(packages, cache_dir)
    except map_sources.SourceError as err:
        raise BuildError(str(err)) from err
    return [debs[p] for p in packages]


def established_words(seen, files, known, vetted):
    """The corpus words worth adding. `seen` maps a word to the source
    packages it is seen in, `files` to the number of files it is seen in;
    `known` is the list so far, `vetted` SCOWL's next level."""
    out = set()
    for word, packages in seen.items():
        if word in known or len(word) < MIN_CORPUS_LENGTH:
            continue
        if (len(packages) >= MIN_SOURCES or files.get(word, 0) >= MIN_FILES
                or (packages and word in vetted)):
            out.add(word)
    return out


def transliterated_to_sinhala_words(words, convert, vocabulary):
    """The words that the transliterator turns into a word of the Sinhala
    vocabulary: typed that way, they may well be meant as Sinhala."""
    import make_sinhala_map as gen
    words = sorted(w for w in words if w.isalpha())
    try:
        sinhala_of = gen.transliterate_all(convert, words)
    except (OSError, subprocess.CalledProcessError) as err:
        raise BuildError(f"cannot run {convert}: {err}") from err
    return {w for w in words if sinhala_of[w] in vocabulary}


def archive_words(listed, dev=False):
    """The words of the "list" half of Debian's package index (see
    debian_index.py; with `dev`, of that half's own "list" part) worth
    adding to `listed`. Returns ({source: words}, {what was read:
    SHA-256}, warnings)."""
    try:
        records = debian_index.package_records()
        contents = debian_index.contents_files()
        vocab, read = debian_index.list_half_vocabulary(records, contents, MIN_FILE_SOURCES, dev)
    except debian_index.ArchiveError as err:
        raise BuildError(str(err)) from err
    warnings = []
    if not contents:
        warnings.append("apt-file's Contents lists are missing (install apt-file and run "
                        "apt-get update): the list is made without the names of files")
    return chosen_archive_words(vocab, listed), read, warnings


def chosen_archive_words(vocab, listed):
    """{kind: words} of the package index vocabulary (see
    debian_index.list_half_vocabulary) that are long enough, not listed
    yet and used by enough source packages, and under "library names"
    "lib" before each word of the names and descriptions."""
    sources = {"names": 1, "descriptions": 1, "files": MIN_FILE_SOURCES,
               "directories": MIN_DIRECTORY_SOURCES}
    longest = 10 ** 6
    lengths = {"names": (MIN_CORPUS_LENGTH, longest),
               "descriptions": (MIN_CORPUS_LENGTH, longest),
               "files": (MIN_FILE_WORD_LENGTH, MAX_FILE_WORD_LENGTH),
               "directories": (MIN_CORPUS_LENGTH, MAX_FILE_WORD_LENGTH)}
    chosen = {kind: {w for w in counts.words()
                     if lengths[kind][0] <= len(w) <= lengths[kind][1] and w not in listed
                     and counts.count(w) >= sources[kind]}
              for kind, counts in vocab.items()}
    files = vocab["files"]
    chosen["files"] |= {w for w in files.words()
                        if MIN_ONE_PROJECT_FILE_WORD_LENGTH <= len(w) <= MAX_FILE_WORD_LENGTH
                        and w not in listed}
    stems = set(vocab["names"].words()) | set(vocab["descriptions"].words())
    chosen["library names"] = {f"lib{w}" for w in stems
                               if len(w) >= MIN_LIBRARY_STEM and not w.startswith("lib")
                               and f"lib{w}" not in listed}
    return chosen


def singlish_left_out(candidates, cache_dir, convert, excluded):
    """{reason: the candidates left out for it}: every word that a typist
    of Singlish may mean as Sinhala."""
    keys, vocabulary = singlish_spellings(cache_dir)
    return {
        "keys of sinhala_map.json": candidates & map_keys(SINHALA_MAP),
        "singlish_exclusions.txt": candidates & excluded,
        "spellings of Sinhala words": candidates & keys,
        "transliterated to a Sinhala word":
            transliterated_to_sinhala_words(candidates, convert, vocabulary),
    }


def corpus_additions(scowl_dir, cache_dir, convert, listed, excluded, dictionary, dev=False):
    """The words of the documentation and of the package index to add to
    `listed`. Returns ({source: words added from it}, {reason: words left
    out for it}, {package: version} of what was read, warnings)."""
    try:
        packages = corpus.read_package_list(os.path.join(HERE, "corpus_packages.txt"))
        installed = [p for p in packages if corpus.is_installed(p)]
        downloaded = downloaded_debs([p for p in packages if p not in installed], cache_dir)
        seen, files, versions = corpus.collect(installed, downloaded + catalogue_debs(cache_dir),
                                               dictionary)
    except corpus.CorpusError as err:
        raise BuildError(str(err)) from err
    by_source = {"documentation": established_words(seen, files, listed,
                                                    vetted_words(scowl_dir))}
    archive, read, warnings = archive_words(listed, dev)
    for kind, words in archive.items():
        by_source[f"package index: {kind}"] = words
    # Not package names (a package name has no ':'): what the lock records
    # for the index is a digest of the text read.
    versions.update((f"index:{what}", digest[:16]) for what, digest in read.items())
    candidates = set().union(*by_source.values())
    reasons = singlish_left_out(candidates, cache_dir, convert, excluded)
    rejected = set().union(*reasons.values())
    added = {source: words - rejected for source, words in by_source.items()}
    return added, reasons, versions, warnings


def build(scowl_dir, cache_dir, convert, dev=False):
    """Returns (sorted word list, report lines, {package: version} of the
    corpus, warnings). With `dev`, the package index gives the words of
    its development part only (see debian_index.half_of)."""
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

    listed = (sources - excluded) | added
    from_corpus, reasons, versions, warnings = corpus_additions(
        scowl_dir, cache_dir, convert, listed, excluded, sources, dev)
    final = sorted(listed.union(*from_corpus.values()))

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
    taken = set(listed)
    docs = from_corpus["documentation"]
    npackages = sum(1 for p in versions if ":" not in p)
    report.append(f"added from the documentation of {npackages} packages: {len(docs)} words "
                  f"({len(docs & vetted_words(scowl_dir))} of them SCOWL level {VETTED_LEVEL})")
    for source, words in from_corpus.items():
        new = words - taken
        taken |= new
        if source != "documentation":
            report.append(f"added from the {source}: {len(new)} new words")
    report.append(f"left out as Singlish: {len(set().union(*reasons.values()))}")
    for reason, words in reasons.items():
        report.append(f"  left out as {reason}: {len(words)}")
    report.append(f"total: {len(final)} words")
    return final, report, versions, warnings


def write_list(words, path):
    """Writes the list through a temporary file so a failed run leaves
    the previous list in place."""
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        for word in words:
            f.write(word + "\n")
    os.replace(tmp, path)


def write_lock(versions, path):
    """Records the versions of the corpus packages, so that a check can
    tell a change of the generator from a Debian update of a package."""
    versions = dict(versions, scowl=corpus.installed_source("scowl")[1])
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write("# Versions of the Debian packages data/english_words.txt was made from.\n")
        for package in sorted(versions):
            f.write(f"{package} {versions[package]}\n")
    os.replace(tmp, path)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scowl", default=DEFAULT_SCOWL,
                        help="folder of the SCOWL lists (default %(default)s)")
    parser.add_argument("--cache", default=DEFAULT_CACHE,
                        help="folder of the downloaded catalogue packages "
                             "(default build/catalogue-debs)")
    parser.add_argument("--convert", default=DEFAULT_CONVERT,
                        help="the tavrin-convert program (default build/tavrin-convert)")
    parser.add_argument("--lock", default=DEFAULT_LOCK,
                        help="where to record the versions of the corpus packages")
    parser.add_argument("--out", default=DEFAULT_OUT,
                        help="file to write (default data/english_words.txt)")
    parser.add_argument("--quiet", action="store_true",
                        help="print nothing but errors")
    parser.add_argument("--dev", action="store_true",
                        help="learn from half of the index's list half only, so that the "
                             "other half measures the list (dev_kept.py); writes no lock "
                             "and needs --out")
    args = parser.parse_args(argv)
    if args.dev and os.path.abspath(args.out) == os.path.abspath(DEFAULT_OUT):
        parser.error("--dev makes a list for trying out, not the shipped one: give --out")
    try:
        words, report, versions, warnings = build(args.scowl, args.cache, args.convert, args.dev)
        for warning in warnings:
            print(f"make_english_words: warning: {warning}", file=sys.stderr)
        write_list(words, args.out)
        if not args.dev:
            write_lock(versions, args.lock)
    except (BuildError, OSError) as err:
        print(f"make_english_words: {err}", file=sys.stderr)
        return 1
    if not args.quiet:
        print("\n".join(report))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
