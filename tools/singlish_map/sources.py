"""Readers for the Debian packages that the Singlish map is made from.

Every reader returns plain Python data and never depends on the order in
which the file system lists files, so the same packages always give the
same map.

  * tesseract_words: the word list inside tesseract-ocr-sin's traineddata
    (Apache-2.0), unpacked with the tesseract tools combine_tessdata and
    dawg2wordlist.
  * hunspell_words: hunspell-si's stems with their suffixes applied
    (GPL-3.0-or-later). The affix file has suffix rules only, one level.
  * catalogue_tokens: the Sinhala words of the "si" message catalogues
    of the packages listed in catalogues.txt, fetched with
    `apt-get download` (nothing is installed) and cached.
  * scowl_levels: the lowest SCOWL size level of every lower-case
    English word.
"""

import glob
import os
import re
import struct
import subprocess
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
TESSDATA_GLOBS = ("/usr/share/tesseract-ocr/*/tessdata/sin.traineddata",
                  "/usr/share/tessdata/sin.traineddata")
HUNSPELL_DIC = "/usr/share/hunspell/si_LK.dic"
HUNSPELL_AFF = "/usr/share/hunspell/si_LK.aff"
SCOWL_DIR = "/usr/share/dict/scowl"

ZWNJ = "\u200c"
ZWJ = "\u200d"
# A run of Sinhala letters and signs, with the joiners that sit inside
# words; anything else (Latin, digits, punctuation, spaces) splits words.
SINHALA_RUN = re.compile("[\u0d80-\u0dff\u200c\u200d]+")
SINHALA_ONLY = re.compile("^[\u0d80-\u0dff\u200d]+$")


class SourceError(Exception):
    """A source package is missing or not as expected."""


def clean_word(word):
    """Drops the zero width non-joiner (the OCR list puts one after every
    virama) and any joiner at either end, where it does nothing."""
    return word.replace(ZWNJ, "").strip(ZWJ)


def _find_traineddata():
    for pattern in TESSDATA_GLOBS:
        hits = sorted(glob.glob(pattern))
        if hits:
            return hits[-1]
    raise SourceError("sin.traineddata not found: install tesseract-ocr-sin")


def tesseract_words():
    """The OCR word list: a set of Sinhala words."""
    traineddata = _find_traineddata()
    with tempfile.TemporaryDirectory() as tmp:
        prefix = os.path.join(tmp, "sin.")
        subprocess.run(["combine_tessdata", "-u", traineddata, prefix],
                       check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        out = os.path.join(tmp, "words.txt")
        subprocess.run(["dawg2wordlist", prefix + "lstm-unicharset",
                        prefix + "lstm-word-dawg", out],
                       check=True, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        with open(out, encoding="utf-8") as f:
            raw = f.read().split()
    words = set()
    for w in raw:
        w = clean_word(w)
        if SINHALA_ONLY.match(w):
            words.add(w)
    return words


def _suffix_rules(aff_path):
    rules = {}
    with open(aff_path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) < 5 or parts[0] != "SFX":
                continue
            flag, strip, add, cond = parts[1], parts[2], parts[3], parts[4]
            strip = "" if strip == "0" else strip
            add = add.split("/")[0]
            add = "" if add == "0" else add
            pattern = re.compile("(?:" + cond + ")$")
            rules.setdefault(flag, []).append((strip, add, pattern))
    return rules


def hunspell_words(dic_path=HUNSPELL_DIC, aff_path=HUNSPELL_AFF):
    """Every stem of the hunspell dictionary and every form its suffix
    flags allow."""
    if not os.path.exists(dic_path):
        raise SourceError(dic_path + " not found: install hunspell-si")
    rules = _suffix_rules(aff_path)
    words = set()
    with open(dic_path, encoding="utf-8") as f:
        lines = f.read().splitlines()[1:]  # the first line is the count
    for line in lines:
        stem, _, flags = line.partition("/")
        stem = clean_word(stem.strip())
        if not stem:
            continue
        forms = [stem]
        for flag in flags.split(","):
            for strip, add, cond in rules.get(flag.strip(), ()):
                if stem.endswith(strip) and cond.search(stem):
                    forms.append(stem[:len(stem) - len(strip)] + add)
        for w in forms:
            w = clean_word(w)
            if SINHALA_ONLY.match(w):
                words.add(w)
    return words


# ---- message catalogues ---------------------------------------------------

def catalogue_packages(role, dev=False):
    """The packages of one half of catalogues.txt. With `dev`, the ranking
    half is split again, so that weights can be tried out without looking
    at the held-out half: "rank" gives its even places, "eval" its odd
    ones."""
    pairs = read_catalogue_list()
    if not dev:
        return [p for p, r in pairs if r == role]
    ranking = [p for p, r in pairs if r == "rank"]
    return ranking[0::2] if role == "rank" else ranking[1::2]


def read_catalogue_list(path=os.path.join(HERE, "catalogues.txt")):
    """(package, role) pairs; role is "rank" or "eval"."""
    pairs = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            pkg, role = line.split()
            if role not in ("rank", "eval"):
                raise SourceError("catalogues.txt: bad role for " + pkg)
            pairs.append((pkg, role))
    return pairs


def fetch_packages(packages, cache_dir):
    """Downloads the .deb of every package not yet in `cache_dir` and
    returns {package: path of its .deb}."""
    os.makedirs(cache_dir, exist_ok=True)

    def present():
        # With several versions of a package in the cache, the newest.
        found = {}
        for deb in sorted(os.listdir(cache_dir)):
            if not deb.endswith(".deb"):
                continue
            pkg = deb.split("_", 1)[0]
            path = os.path.join(cache_dir, deb)
            if pkg not in found or _newer(deb_version(path), deb_version(found[pkg])):
                found[pkg] = path
        return found

    have = present()
    missing = [p for p in packages if p not in have]
    if missing:
        cmd = ["apt-get", "download", "-q"] + missing
        if subprocess.run(cmd, cwd=cache_dir, stdout=subprocess.DEVNULL).returncode != 0:
            # Old package lists name versions the archive no longer has.
            subprocess.run(["apt-get", "update", "-qq"], check=False)
            subprocess.run(cmd, cwd=cache_dir, stdout=subprocess.DEVNULL, check=False)
        have = present()
    lost = [p for p in packages if p not in have]
    if lost:
        raise SourceError("could not download: " + " ".join(lost))
    return {p: have[p] for p in packages}


def deb_version(path):
    """The version of a downloaded .deb, from its file name
    (package_version_arch.deb, the epoch's colon written %3a)."""
    return os.path.basename(path).split("_")[1].replace("%3a", ":")


def _newer(a, b):
    return subprocess.run(["dpkg", "--compare-versions", a, "gt", b]).returncode == 0


def installed_version(package):
    res = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return res.stdout.decode().strip() if res.returncode == 0 else "not-installed"


INSTALLED_SOURCES = ("tesseract-ocr", "tesseract-ocr-sin", "hunspell-si", "scowl")


def source_versions(debs):
    """{package: version} of every package the map is made from: the
    installed ones and the downloaded catalogues (`debs` as
    fetch_packages returns it)."""
    versions = {p: installed_version(p) for p in INSTALLED_SOURCES}
    versions.update({p: deb_version(path) for p, path in debs.items()})
    return dict(sorted(versions.items()))


def _mo_strings(data):
    """The translated strings of one GNU .mo file (the header skipped)."""
    magic = struct.unpack("<I", data[:4])[0]
    endian = "<" if magic == 0x950412DE else ">"
    _, count, _, trans_off = struct.unpack(endian + "4I", data[4:20])
    out = []
    for i in range(count):
        length, offset = struct.unpack(endian + "2I", data[trans_off + 8 * i:trans_off + 8 * i + 8])
        text = data[offset:offset + length].decode("utf-8", "replace")
        if text.startswith("Project-Id-Version") or "Content-Type:" in text[:400]:
            continue
        out.extend(text.split("\0"))  # plural forms
    return out


_LANGPACK_TEXT = (".ftl", ".properties", ".dtd")


def _deb_texts(deb_path):
    """The translated strings of the Sinhala catalogues in one .deb: .mo
    files under a "si" folder, and the text files of a Sinhala language
    pack (.xpi)."""
    with tempfile.TemporaryDirectory() as tmp:
        tar = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb_path], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", tmp, "--wildcards",
                        "*/si/*", "*langpack-si*"],
                       stdin=tar.stdout, stderr=subprocess.DEVNULL, check=False)
        tar.wait()
        texts = []
        for root, dirs, files in os.walk(tmp):
            dirs.sort()
            for name in sorted(files):
                path = os.path.join(root, name)
                if name.endswith(".mo") and os.sep + "si" + os.sep in path:
                    with open(path, "rb") as f:
                        texts.extend(_mo_strings(f.read()))
                elif name.endswith(".xpi"):
                    with zipfile.ZipFile(path) as z:
                        for member in sorted(z.namelist()):
                            if member.endswith(_LANGPACK_TEXT):
                                texts.append(z.read(member).decode("utf-8", "replace"))
        return texts


def catalogue_texts(packages, cache_dir):
    """{package: list of translated strings}, in package order."""
    debs = fetch_packages(packages, cache_dir)
    return {p: _deb_texts(debs[p]) for p in packages}


def sinhala_tokens(text):
    """The Sinhala words of a text, in order, cleaned."""
    out = []
    for run in SINHALA_RUN.findall(text):
        w = clean_word(run)
        if w:
            out.append(w)
    return out


# ---- English --------------------------------------------------------------

def scowl_levels(scowl_dir=SCOWL_DIR):
    """{lower-cased word: lowest size level} over SCOWL's lists of words,
    upper-case words and contractions of every spelling. Names and
    abbreviations are left out: they are typed with capitals."""
    levels = {}
    pattern = re.compile(r"^[a-z_0-9]+-(words|upper|contractions)\.(\d+)$")
    for name in sorted(os.listdir(scowl_dir)):
        m = pattern.match(name)
        if not m:
            continue
        level = int(m.group(2))
        with open(os.path.join(scowl_dir, name), encoding="latin-1") as f:
            for line in f:
                w = line.strip().lower()
                if w and w.isascii() and levels.get(w, 999) > level:
                    levels[w] = level
    return levels


def english_words(path):
    with open(path, encoding="utf-8") as f:
        return {line.strip() for line in f if line.strip()}
