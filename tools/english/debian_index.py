"""Debian's package index as English text, split in two halves by source
package.

The English word list learns the names and terms of free software from
one half ("list"): the names of its packages, their descriptions and the
names of the files they install (apt-file's Contents lists). The other
half ("eval") is held out: only the evaluation reads its descriptions, so
a word of a held-out package's description is in the list only when
packages of the other half use it too. All binary packages built from one
source package fall in the same half, so that a project's many packages
(libfoo1, libfoo-dev, foo-doc) never straddle the split.

Everything is read through apt's own tools (apt-cache dumpavail,
apt-get indextargets, apt-helper cat-file), from the lists that
`apt-get update` left on the machine, in a fixed order.
"""

import hashlib
import re
import subprocess

# "Name: value", the first line of a field of a package record.
_FIELD = re.compile(r"^([A-Za-z0-9-]+):[ \t]?(.*)$")
# Runs of letters: names and paths are split at everything else.
_LETTERS = re.compile(r"[A-Za-z]+")
# A path segment with a run of hex digits mixing digits and letters is a
# checksum, build id or UUID; its letter runs are no words.
_HEX_RUN = re.compile(r"[0-9a-fA-F]{8,}")
_HAS_DIGIT = re.compile(r"[0-9]")
_HAS_LETTER = re.compile(r"[a-fA-F]")
# The trimming set of a typed word; the evaluation tokenises like the
# dictionary does.
TRIM_CHARS = ".,!?;:'\""


class ArchiveError(Exception):
    """apt's lists cannot be read."""


class PackageRecord:
    __slots__ = ("package", "source", "description")

    def __init__(self, package, source, description):
        self.package = package
        self.source = source
        self.description = description


def half_of(source, dev=False):
    """The half ("list" or "eval") that a source package belongs to, by a
    hash of its name that does not change between runs or machines.

    With `dev`, the "list" half is split again by the next bit of the
    hash, so that the list's sources and rules can be tried out and
    measured without reading the held-out half: its sources give "list"
    or "eval", and those of the held-out half give None (in neither)."""
    first = hashlib.sha256(source.encode("utf-8")).digest()[0]
    if not dev:
        return "eval" if first & 1 else "list"
    if first & 1:
        return None
    return "eval" if first & 2 else "list"


def parse_records(lines):
    """Package records of an apt "Packages" text: (package, source, first
    description line). The Source field may carry a version in brackets."""
    records = []
    fields = {}

    def flush():
        if "Package" in fields:
            source = fields.get("Source", "").split(" ")[0] or fields["Package"]
            records.append(PackageRecord(fields["Package"], source,
                                         fields.get("Description", "")))
        fields.clear()

    for line in lines:
        line = line.rstrip("\n")
        if not line.strip():
            flush()
            continue
        if line[0] in " \t":
            continue  # a continuation line of a multi-line field
        m = _FIELD.match(line)
        if m:
            fields[m.group(1)] = m.group(2).strip()
    flush()
    return records


def package_records():
    """The records of every package that apt knows, in apt's order."""
    try:
        dump = subprocess.run(["apt-cache", "dumpavail"], stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, check=True)
    except (OSError, subprocess.CalledProcessError) as err:
        raise ArchiveError(f"cannot read apt's package lists (apt-cache dumpavail): {err}") from err
    records = parse_records(dump.stdout.decode("utf-8", "replace").splitlines())
    if not records:
        raise ArchiveError("apt's package lists are empty: run apt-get update")
    return records


def typed_words(text):
    """The lower-case words of a text as a typist types them: split at
    white space, trimmed like a typed word, letters a-z only."""
    out = []
    for token in text.split():
        word = token.strip(TRIM_CHARS)
        if word.isascii() and word.isalpha() and word.islower():
            out.append(word)
    return out


def name_words(text):
    """The lower-cased letter runs of a package name or a description:
    "libblockdev-crypto2" gives libblockdev and crypto."""
    return [w.lower() for w in _LETTERS.findall(text)]


def segment_words(segment):
    """The lower-cased letter runs of one segment of a path; none for a
    segment that carries a checksum or a build id."""
    if any(_HAS_DIGIT.search(r) and _HAS_LETTER.search(r) for r in _HEX_RUN.findall(segment)):
        return []
    return [w.lower() for w in _LETTERS.findall(segment)]


def path_words(path):
    """The lower-cased letter runs of a file's path, leaving out the
    segments that carry a checksum or a build id."""
    out = []
    for segment in path.split("/"):
        out.extend(segment_words(segment))
    return out


def directory_words(path):
    """The lower-cased names of the folders of a file's path that are
    letters only: the name a project gives its own folder
    (usr/share/alsaplayer, usr/lib/python3/dist-packages/minizip) is
    mostly its name, while file names run words together."""
    return {s.lower() for s in path.split("/")[:-1] if s.isascii() and s.isalpha()}


def contents_files():
    """apt-file's Contents lists of the release itself (not of its -updates
    or -security suites, which change every week), sorted; [] when apt-file
    is not set up."""
    try:
        res = subprocess.run(["apt-get", "indextargets", "Created-By: Contents-deb",
                              "--format", "$(CODENAME) $(FILENAME)"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True)
    except (OSError, subprocess.CalledProcessError):
        return []
    files = []
    for line in res.stdout.decode("utf-8", "replace").splitlines():
        codename, _, filename = line.partition(" ")
        if filename and "-" not in codename:
            files.append(filename)
    return sorted(files)


def read_contents(filename, visit):
    """Calls visit(path, (binary package, ...)) for every line of one Contents
    list, decompressed by apt; returns the SHA-256 of its text."""
    digest = hashlib.sha256()
    try:
        proc = subprocess.Popen(["/usr/lib/apt/apt-helper", "cat-file", filename],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    except OSError as err:
        raise ArchiveError(f"cannot run apt-helper: {err}") from err
    # The files of one package come in long runs with the same owners
    # field: each field is split once.
    owners_of = {}
    with proc:
        assert proc.stdout is not None
        for raw in proc.stdout:
            digest.update(raw)
            path, _, field = raw.decode("utf-8", "replace").rstrip("\n").rpartition(" ")
            path = path.rstrip()
            if path and field:
                owners = owners_of.get(field)
                if owners is None:
                    owners = owners_of[field] = tuple(o.rpartition("/")[2] for o in field.split(","))
                visit(path, owners)
    if proc.returncode != 0:
        raise ArchiveError(f"cannot read {filename} (apt-helper cat-file)")
    return digest.hexdigest()


class SourceCounts:
    """How many source packages use each word, counted up to `cap`: the
    choice of words only asks whether a word is used by one package or
    by several, and a full set per word of every file name would not fit
    in memory."""

    def __init__(self, cap=2):
        self.cap = cap
        self._sources = {}

    def add(self, word, source):
        seen = self._sources.get(word)
        if seen is None:
            self._sources[word] = {source}
        elif len(seen) < self.cap:
            seen.add(source)

    def count(self, word):
        return len(self._sources.get(word, ()))

    def words(self):
        return self._sources.keys()


def list_half_vocabulary(records, contents, cap=2, dev=False):
    """The words that the packages of the "list" half (with `dev`, of its
    own "list" part; see half_of) use: the letter runs of their names, of
    their descriptions and of the paths of their files.
    Returns ({"names" | "descriptions" | "files" | "directories":
    SourceCounts},
    {what was read: SHA-256}) for the lock."""
    vocab = {kind: SourceCounts(cap)
             for kind in ("names", "descriptions", "files", "directories")}
    source_of = {}
    digest = hashlib.sha256()
    for r in records:
        if half_of(r.source, dev) != "list":
            continue
        source_of[r.package] = r.source
        digest.update(f"{r.package}\t{r.source}\t{r.description}\n".encode("utf-8"))
        for w in name_words(r.package):
            vocab["names"].add(w, r.source)
        for w in name_words(r.description):
            vocab["descriptions"].add(w, r.source)
    read = {"package-index": digest.hexdigest()}

    # A Contents list is sorted by path, so the files of one folder come
    # one after another, mostly with the same owners: the folder's words
    # are counted once for the run, and each file adds its own name's.
    # Counting a word twice for the same source changes nothing.
    last_run = None  # (folder, sources) of the line before
    sources_of = {}

    def visit(path, owners):
        nonlocal last_run
        sources = sources_of.get(owners)
        if sources is None:
            sources = sources_of[owners] = frozenset(source_of[o] for o in owners if o in source_of)
        if not sources:
            return
        folder, _, name = path.rpartition("/")
        if (folder, sources) != last_run:
            last_run = (folder, sources)
            for w in set(path_words(folder)):
                for s in sources:
                    vocab["files"].add(w, s)
            for w in directory_words(path):
                for s in sources:
                    vocab["directories"].add(w, s)
        for w in set(segment_words(name)):
            for s in sources:
                vocab["files"].add(w, s)

    for filename in contents:
        name = filename.rpartition("/")[2].rpartition("_")[2].partition(".")[0]
        read[name] = read_contents(filename, visit)
    return vocab, read


def descriptions_of(records, half, excluded_sources=(), dev=False):
    """The descriptions of the packages of one half (see half_of), each
    text once (many packages share one, such as "transitional package"),
    leaving out the packages of `excluded_sources`."""
    seen = set()
    for r in records:
        if (half_of(r.source, dev) != half or r.source in excluded_sources
                or r.description in seen):
            continue
        seen.add(r.description)
        yield r.description
