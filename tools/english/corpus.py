"""English running text of Debian packages, for the computing words that
dictionaries leave out (backend, filesystem, namespace, ...).

Two kinds of package are read, each as one source package (binary
packages built from the same source share their changelogs, so they
count once):

  * installed packages named in corpus_packages.txt: their manual pages
    (English only), /usr/share/doc and /usr/share/help/C;
  * the .deb files that tools/singlish_map/fetch_catalogues.py has
    downloaded into the build folder: the same folders, and the English
    source strings (msgids) of their Sinhala message catalogues.

Only lower-case words of letters a-z are taken, and only where they stand
alone: a word joined to letters, digits, '_' or '@', one that follows
'-', '.' or '/', or one followed by them and a letter or digit, is part
of an identifier, option, address or path.
Copyright files are skipped: they are legal boilerplate and people's
names. Everything is read in sorted order so the same packages always
give the same words.
"""

import gzip
import html
import os
import re
import struct
import subprocess
import tempfile

# Folders of a package whose files are English documentation. Manual
# pages in other languages live in /usr/share/man/<lang>/ and are left out.
DOC_PATH = re.compile(r"^/?(\./)?usr/share/(man/man[^/]*|doc|help/C)/")
# Translated handbooks under /usr/share/doc/HTML/<lang>/; only "en" is read.
FOREIGN_HANDBOOK = re.compile(r"/usr/share/doc/HTML/(?!en/)")
# A file (or a catalogue's source strings) counts as English when at least
# this share of its words are dictionary words; translated manuals that
# sit among English ones fall far below it.
MIN_ENGLISH_SHARE = 0.6
# Function words of the other languages that documentation is translated
# into; English has none of them. French and Spanish share enough words
# with English dictionaries to pass the test above, but not this one.
FOREIGN_FUNCTION_WORDS = frozenset("""
    les des est une pour dans qui sont avec vous nous cette aux sur pas
    und ist nicht mit sich auf dem der eine ein wird werden auch oder
    los las del por una para con como pero esta
    della che sono gli delle questo non
    uma com isso
    het een van niet voor zijn wordt
    yang dan untuk dengan ini tidak dapat
""".split())
# A text with this share of such words is not English.
MAX_FOREIGN_SHARE = 0.02
WORD = re.compile(r"(?<![-A-Za-z0-9_@\\./])[a-z]+(?![A-Za-z0-9_@]|[-./][A-Za-z0-9])")
MARKUP = re.compile(r"<script.*?</script>|<style.*?</style>|<[^>]*>", re.S)
# Font and character escapes of manual pages (\fB, \f(CW, \f[I], \(em).
ROFF_ESCAPE = re.compile(r"\\f(\(..|\[[^]]*\]|.)|\\\(..|\\[&e|^~ ]")
ROFF_REQUEST = re.compile(r"^[.'][A-Za-z]{1,3}\b", re.M)
MARKUP_SUFFIXES = (".html", ".htm", ".xhtml", ".page", ".xml", ".docbook")
SKIPPED_SUFFIXES = (".js", ".css", ".png", ".svg", ".jpg", ".gif", ".ico",
                    ".inv", ".woff", ".woff2", ".ttf", ".json", ".map", ".pdf")


class CorpusError(Exception):
    """A package of the corpus is missing or cannot be read."""


def words_of(text):
    """The stand-alone lower-case words of one text, in order."""
    return WORD.findall(text)


def english_words_of(text, dictionary):
    """The set of words of a text, or an empty set when the text is not
    English (too few of its words are in `dictionary`)."""
    words = words_of(text)
    known = sum(1 for w in words if w in dictionary)
    foreign = sum(1 for w in words if w in FOREIGN_FUNCTION_WORDS)
    if (not words or known < MIN_ENGLISH_SHARE * len(words)
            or foreign > MAX_FOREIGN_SHARE * len(words)):
        return set()
    return set(words)


def plain_text(name, data):
    """The readable text of one documentation file, or None for a file
    that is not text."""
    if name.endswith(".gz"):
        try:
            data = gzip.decompress(data)
        except (OSError, EOFError):
            return None
        name = name[:-3]
    if b"\0" in data[:4096]:
        return None
    text = data.decode("utf-8", "replace")
    if name.endswith(MARKUP_SUFFIXES) or "<html" in text[:2000].lower():
        return html.unescape(MARKUP.sub(" ", text))
    if re.search(r"/man[^/]*/[^/]+\.[0-9][a-z]*$", name):
        # "\-v" is an option: keep its hyphen so that "v" is no word.
        text = ROFF_ESCAPE.sub(" ", text.replace("\\-", "-"))
        return ROFF_REQUEST.sub(" ", text)
    return text


def wanted_file(path):
    base = os.path.basename(path)
    return (DOC_PATH.match(path) is not None and base != "copyright"
            and not FOREIGN_HANDBOOK.search(path)
            and not base.endswith(SKIPPED_SUFFIXES))


def file_words(path, data, dictionary):
    """Words of one English file, or an empty set."""
    text = plain_text(path, data)
    return english_words_of(text, dictionary) if text else set()


# ---- installed packages -------------------------------------------------------

def _query(package, fmt):
    res = subprocess.run(["dpkg-query", "-W", "-f=" + fmt, package],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    if res.returncode != 0:
        raise CorpusError(f"package '{package}' is not installed "
                          "(tools/setup.sh installs it)")
    return res.stdout.decode("utf-8", "replace")


def is_installed(package):
    res = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return res.returncode == 0 and res.stdout.decode("utf-8", "replace").endswith("installed")


def installed_source(package):
    """(source package, version) of an installed package."""
    source = _query(package, "${source:Package}").strip() or package
    return source, _query(package, "${Version}").strip()


def installed_words(package, dictionary):
    """The word sets of the English documentation files of one installed
    package, one set per file."""
    listing = subprocess.run(["dpkg-query", "-L", package], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, check=False)
    out = []
    listed = [p for p in sorted(listing.stdout.decode("utf-8", "replace").splitlines())
              if wanted_file(p)]
    for path in listed:
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        with open(path, "rb") as f:
            out.append(file_words(path, f.read(), dictionary))
    if listed and not out:
        # Minimal system images tell dpkg not to unpack documentation
        # (path-exclude in /etc/dpkg/dpkg.cfg.d); the list would then
        # silently lose the package's words.
        raise CorpusError(f"the documentation of '{package}' is not on disk "
                          "(is /usr/share/doc or /usr/share/man excluded by dpkg?)")
    return out


# ---- downloaded .deb files ------------------------------------------------------

def mo_msgids(data):
    """The source strings of one GNU .mo file (the empty header id left out)."""
    if len(data) < 20:
        return []
    magic = struct.unpack("<I", data[:4])[0]
    endian = "<" if magic == 0x950412DE else ">"
    _, count, orig_off = struct.unpack(endian + "3I", data[4:16])
    out = []
    for i in range(count):
        entry = data[orig_off + 8 * i:orig_off + 8 * i + 8]
        if len(entry) < 8:
            break
        length, offset = struct.unpack(endian + "2I", entry)
        text = data[offset:offset + length].decode("utf-8", "replace")
        if text:
            out.extend(text.split("\0"))  # singular and plural
    return out


def deb_field(deb_path, field):
    res = subprocess.run(["dpkg-deb", "-f", deb_path, field], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=False)
    return res.stdout.decode("utf-8", "replace").strip()


def deb_source(deb_path):
    """(source package, version) of a .deb; a "Source: name (version)"
    field gives the name only."""
    source = deb_field(deb_path, "Source").split(" ")[0] or deb_field(deb_path, "Package")
    return source, deb_field(deb_path, "Version")


def deb_words(deb_path, dictionary):
    """The word sets of the English documentation files and catalogue
    msgids of a .deb, one set per file."""
    out = []
    with tempfile.TemporaryDirectory() as tmp:
        tar = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb_path], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", tmp, "--wildcards", "--no-same-owner",
                        "./usr/share/man/man*", "./usr/share/doc/*",
                        "./usr/share/help/C/*", "*/si/*.mo"],
                       stdin=tar.stdout, stderr=subprocess.DEVNULL, check=False)
        tar.wait()
        for root, dirs, files in os.walk(tmp):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(root, name)
                rel = "/" + os.path.relpath(path, tmp)
                if os.path.islink(path):
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                if name.endswith(".mo"):
                    out.append(english_words_of("\n".join(mo_msgids(data)), dictionary))
                elif wanted_file(rel):
                    out.append(file_words(rel, data, dictionary))
    return out


def read_package_list(path):
    names = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            name = line.split("#", 1)[0].strip()
            if name:
                names.append(name)
    return names


def collect(packages, debs, dictionary):
    """Reads the corpus: `packages` installed, `debs` downloaded; a text is
    taken when it is English by `dictionary`. Returns
    ({word: set of source packages}, {word: number of files},
    {binary package: version})."""
    seen, files, versions = {}, {}, {}

    def note(package, source, version, word_sets):
        versions[package] = version
        for words in word_sets:
            for w in words:
                seen.setdefault(w, set()).add(source)
                files[w] = files.get(w, 0) + 1

    for package in packages:
        source, version = installed_source(package)
        note(package, source, version, installed_words(package, dictionary))
    for deb in debs:
        source, version = deb_source(deb)
        package = deb_field(deb, "Package")
        note(package, source, version, deb_words(deb, dictionary))
    return seen, files, versions
