"""Tests of the documentation reader and of how corpus words are chosen."""

import collections
import os
import struct
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "singlish_map", "eval"))

import corpus  # noqa: E402
import debian_index  # noqa: E402
import make_english_words as gen  # noqa: E402

DICTIONARY = set("the a of to is and in it file with this for on system".split())


def mo_file(pairs):
    """A little-endian GNU .mo file holding (msgid, msgstr) pairs."""
    n = len(pairs)
    ids = [m.encode() for m, _ in pairs]
    strs = [t.encode() for _, t in pairs]
    orig_off, trans_off = 28, 28 + 8 * n
    data_off = trans_off + 8 * n
    blob, orig, trans = b"", [], []
    for table, items in ((orig, ids), (trans, strs)):
        for b in items:
            table.append((len(b), data_off + len(blob)))
            blob += b + b"\0"
    head = struct.pack("<7I", 0x950412DE, 0, n, orig_off, trans_off, 0, 0)
    tables = b"".join(struct.pack("<2I", *e) for e in orig + trans)
    return head + tables + blob


class Words(unittest.TestCase):
    def test_identifiers_paths_and_addresses_are_not_words(self):
        cases = [
            ("the backend is pluggable", ["the", "backend", "is", "pluggable"]),
            ("call g_object_new or fooBar", ["call", "or"]),
            ("see /usr/share/doc and ~/.config", ["see", "and"]),
            ("mail someone@example.org now", ["mail", "now"]),
            ("file-roller, libfoo.so and x86 disk2", ["and"]),
            ("Capitalised Words are left out", ["are", "left", "out"]),
            ("end of sentence. next one", ["end", "of", "sentence", "next", "one"]),
        ]
        for text, want in cases:
            with self.subTest(text=text):
                self.assertEqual(corpus.words_of(text), want)

    def test_manual_page_escapes_and_requests_are_dropped(self):
        page = ".TH FOO 1\n.SH NAME\nfoo \\- mounts a \\fBfilesystem\\fR\n.B \\-v\nverbose\n"
        text = corpus.plain_text("/usr/share/man/man1/foo.1", page.encode())
        self.assertEqual(set(corpus.words_of(text)),
                         {"foo", "mounts", "a", "filesystem", "verbose"})

    def test_markup_is_stripped(self):
        text = corpus.plain_text("/usr/share/doc/x/index.html",
                                 b"<html><p class=\"note\">the <b>frontend</b></p>"
                                 b"<script>var hidden;</script></html>")
        self.assertEqual(set(corpus.words_of(text)), {"the", "frontend"})

    def test_only_english_texts_count(self):
        english = "this is the file system of the backend"
        german = "die datei ist in dem ordner mit einem namen"
        # French that a dictionary mostly knows, told apart by its
        # function words.
        french = "the system est une file pour les file system"
        self.assertIn("backend", corpus.english_words_of(english, DICTIONARY))
        self.assertEqual(corpus.english_words_of(german, DICTIONARY), set())
        self.assertEqual(corpus.english_words_of(french, DICTIONARY | {"est", "une"}), set())
        self.assertEqual(corpus.english_words_of("", DICTIONARY), set())

    def test_which_files_are_read(self):
        cases = [
            ("/usr/share/man/man1/ls.1.gz", True),
            ("/usr/share/man/de/man1/ls.1.gz", False),
            ("/usr/share/doc/git/README.md", True),
            ("/usr/share/doc/git/copyright", False),
            ("/usr/share/doc/HTML/en/kfind/index.docbook", True),
            ("/usr/share/doc/HTML/de/kfind/index.docbook", False),
            ("/usr/share/doc/python/html/_static/jquery.js", False),
            ("./usr/share/help/C/gedit/index.page", True),
            ("/usr/share/help/si/gedit/index.page", False),
            ("/usr/bin/ls", False),
        ]
        for path, want in cases:
            with self.subTest(path=path):
                self.assertEqual(corpus.wanted_file(path), want)

    def test_catalogue_gives_its_source_strings(self):
        data = mo_file([("", "Project-Id-Version: x\n"), ("Open the backend", "x"),
                        ("One file\0%d files", "y\0z")])
        self.assertEqual(corpus.mo_msgids(data), ["Open the backend", "One file", "%d files"])
        self.assertEqual(corpus.mo_msgids(b"short"), [])


class Choice(unittest.TestCase):
    def test_a_word_must_be_established(self):
        seen = {
            "backend": {"a", "b"},        # two packages: taken
            "golang": {"a"},              # one package, two files, not vetted
            "asyncio": {"a"},             # one package, many files: taken
            "combinator": {"a"},          # one package, vetted by SCOWL: taken
            "the": {"a", "b"},            # already listed
            "io": {"a", "b"},             # too short
        }
        files = {w: 2 for w in seen}
        files["asyncio"] = gen.MIN_FILES
        self.assertEqual(gen.established_words(seen, files, known={"the"}, vetted={"combinator"}),
                         {"backend", "asyncio", "combinator"})

    @unittest.skipUnless(os.environ.get("TAVRIN_CONVERT"), "TAVRIN_CONVERT not set")
    def test_words_that_type_a_sinhala_word_are_found(self):
        convert = os.environ["TAVRIN_CONVERT"]
        import make_sinhala_map
        sinhala_of = make_sinhala_map.transliterate_all(convert, ["amma", "backend"])
        vocabulary = {sinhala_of["amma"]}
        self.assertEqual(gen.transliterated_to_sinhala_words(
            {"amma", "backend", "e.g"}, convert, vocabulary), {"amma"})


def source_in(half, stem):
    """A made-up source package name that falls in `half`."""
    n = 0
    while debian_index.half_of(f"{stem}{n}") != half:
        n += 1
    return f"{stem}{n}"


def dev_source(part, stem):
    """A made-up source package name that falls in `part` of the list
    half's development split."""
    n = 0
    while debian_index.half_of(f"{stem}{n}", dev=True) != part:
        n += 1
    return f"{stem}{n}"


PACKAGES_TEXT = """\
Package: libfoo1
Source: foo (1.2-3)
Version: 1.2-3+b1
Description: shared library of the frobnicator
Description-md5: 0123
Tag: role::shared-lib,
 devel::library

Package: bar
Version: 2
Description: Bar tool
 a long description line that is not the synopsis

Package: baz
Source: bazsrc
"""


class PackageIndex(unittest.TestCase):
    def test_records_give_the_source_and_the_synopsis(self):
        records = debian_index.parse_records(PACKAGES_TEXT.splitlines())
        self.assertEqual([(r.package, r.source, r.description) for r in records],
                         [("libfoo1", "foo", "shared library of the frobnicator"),
                          ("bar", "bar", "Bar tool"),
                          ("baz", "bazsrc", "")])

    def test_word_splitting(self):
        cases = [
            (debian_index.typed_words, "Tool for the (new) e.g. web-based, rsync's serde!",
             ["for", "the", "serde"]),
            (debian_index.name_words, "libblockdev-crypto2", ["libblockdev", "crypto"]),
            (debian_index.name_words, "GNU Radio for SDRs", ["gnu", "radio", "for", "sdrs"]),
            (debian_index.path_words, "usr/share/doc/python3-aiohttp/changelog.Debian.gz",
             ["usr", "share", "doc", "python", "aiohttp", "changelog", "debian", "gz"]),
            # checksums and build ids give no words; a plain long word does
            (debian_index.path_words, "usr/lib/debug/.build-id/3f/2a9bcd0e1f77ab.debug",
             ["usr", "lib", "debug", "build", "id", "f"]),
            (debian_index.path_words, "usr/share/x/0d4e8f2a-77c1-4b5a/deadbeefcafe/icon.png",
             ["usr", "share", "x", "deadbeefcafe", "icon", "png"]),
        ]
        for split, text, want in cases:
            with self.subTest(text=text):
                self.assertEqual(split(text), want)

    def test_folder_names(self):
        cases = [
            ("usr/share/alsaplayer/skins/x.png", {"usr", "share", "alsaplayer", "skins"}),
            # a folder with a digit or a mark in its name is no name
            ("usr/lib/python3/dist-packages/minizip/__init__.py",
             {"usr", "lib", "minizip"}),
            # the file itself is no folder
            ("usr/bin/ddrescue", {"usr", "bin"}),
            ("usr/share/Fonts/é/x", {"usr", "share", "fonts"}),
        ]
        for path, want in cases:
            with self.subTest(path=path):
                self.assertEqual(debian_index.directory_words(path), want)

    def test_the_list_half_learns_nothing_from_held_out_packages(self):
        kept, shared, held = (source_in("list", "kept"), source_in("list", "shared"),
                              source_in("eval", "held"))
        records = [debian_index.PackageRecord("libkeptcore-dev", kept, "Keptcore headers"),
                   debian_index.PackageRecord("sharedtool", shared, "uses libkeptcore"),
                   debian_index.PackageRecord("heldtool", held, "heldtool frobnicates")]
        with tempfile.TemporaryDirectory() as tmp:
            contents = os.path.join(tmp, "bookworm_main_Contents-all")
            with open(contents, "w", encoding="utf-8") as f:
                f.write("usr/lib/plugins/keptcore/a.so    libs/libkeptcore-dev\n"
                        "usr/lib/plugins/keptcore/b.so    utils/sharedtool\n"
                        "usr/share/onlyone/c.txt          libs/libkeptcore-dev\n"
                        "usr/share/averyverylongname/f    libs/libkeptcore-dev\n"
                        "usr/share/averyverylongname/g    utils/sharedtool\n"
                        "usr/share/heldfiles/d.txt        utils/heldtool,utils/sharedtool\n"
                        "usr/share/heldonly/e.txt         utils/heldtool\n")
            vocab, read = debian_index.list_half_vocabulary(records, [contents])
        self.assertEqual(set(read), {"package-index", "Contents-all"})
        words = set().union(*(v.words() for v in vocab.values()))
        self.assertNotIn("heldonly", words)
        self.assertNotIn("frobnicates", words)
        self.assertEqual(vocab["files"].count("keptcore"), 2)
        self.assertEqual(vocab["files"].count("onlyone"), 1)
        # A file that a listed package shares with a held-out one counts
        # for the listed package only.
        self.assertEqual(vocab["files"].count("heldfiles"), 1)
        self.assertEqual(vocab["names"].count("libkeptcore"), 1)
        self.assertEqual(vocab["descriptions"].count("keptcore"), 1)

        self.assertEqual(vocab["directories"].count("keptcore"), 2)
        self.assertEqual(vocab["directories"].count("heldfiles"), 1)

        listed = {"uses", "headers"}
        chosen = gen.chosen_archive_words(vocab, listed)
        self.assertEqual(chosen["names"], {"libkeptcore", "dev", "sharedtool"})
        self.assertEqual(chosen["descriptions"], {"keptcore", "libkeptcore"})
        # Short runs need two projects (so and a, b, c, d of one do not
        # count), long runs one; runs run together past the longest
        # length are no words.
        self.assertEqual(vocab["files"].count("averyverylongname"), 2)
        self.assertEqual(chosen["files"], {"usr", "lib", "plugins", "keptcore", "share", "txt",
                                           "onlyone", "heldfiles"})
        self.assertEqual(chosen["directories"],
                         {"usr", "lib", "plugins", "keptcore", "share", "onlyone", "heldfiles"})
        # "lib" goes before the words of names and descriptions (English
        # ones too: libnova, libfabric), not before a library name again.
        self.assertEqual(chosen["library names"],
                         {"libdev", "libsharedtool", "libkeptcore", "libuses", "libheaders"})
        everything = set().union(*chosen.values())
        for held_word in ("heldonly", "heldtool", "frobnicates", "libheldtool"):
            self.assertNotIn(held_word, everything)

    def test_the_evaluation_reads_only_the_held_out_half(self):
        import evaluate
        held, docs, kept = (source_in("eval", "held"), source_in("eval", "docs"),
                            source_in("list", "kept"))
        records = [debian_index.PackageRecord("a", held, "transitional package"),
                   debian_index.PackageRecord("b", held, "transitional package"),
                   debian_index.PackageRecord("c", held, "the c tool"),
                   debian_index.PackageRecord("docs-doc", docs, "manual of docs"),
                   debian_index.PackageRecord("docs-bin", docs, "docs itself"),
                   debian_index.PackageRecord("k", kept, "listed tool")]
        self.assertEqual(list(evaluate.held_out_descriptions(records, {"docs-doc"})),
                         ["transitional package", "the c tool"])

    def test_the_development_split_stays_inside_the_list_half(self):
        names = [f"pkg{n}" for n in range(400)]
        for name in names:
            with self.subTest(name=name):
                if debian_index.half_of(name) == "eval":
                    self.assertIsNone(debian_index.half_of(name, dev=True))
                else:
                    self.assertIn(debian_index.half_of(name, dev=True), ("list", "eval"))
        dev_halves = collections.Counter(debian_index.half_of(n, dev=True) for n in names)
        # Both parts get a fair share of the list half.
        self.assertGreater(min(dev_halves["list"], dev_halves["eval"]), dev_halves[None] / 3)

    def test_the_development_list_and_its_measure_do_not_meet(self):
        import dev_kept
        learn, measure, held = (dev_source("list", "learn"), dev_source("eval", "measure"),
                                source_in("eval", "held"))
        records = [debian_index.PackageRecord("learntool", learn, "learnt words"),
                   debian_index.PackageRecord("measuretool", measure, "measured words"),
                   debian_index.PackageRecord("measure-doc", measure, "measured docs"),
                   debian_index.PackageRecord("other", dev_source("eval", "other"),
                                              "measured words"),
                   debian_index.PackageRecord("heldtool", held, "held out words")]
        vocab, _ = debian_index.list_half_vocabulary(records, [], dev=True)
        self.assertEqual(set(vocab["descriptions"].words()), {"learnt", "words"})
        self.assertEqual(set(vocab["names"].words()), {"learntool"})
        # Each description once; the documentation read by the list and
        # the held-out half are left out of the measure.
        self.assertEqual(dev_kept.development_words(records, {"measure-doc"}),
                         ["measured", "words"])
        self.assertEqual(dev_kept.development_words(records, set()),
                         ["measured", "words", "measured", "docs"])

    def test_the_split_is_fixed(self):
        # The halves must not depend on the run (Python's hash() does):
        # the shipped list and the evaluation are made in different runs.
        import subprocess
        code = ("import sys; sys.path.insert(0, sys.argv[1]); import debian_index as d; "
                "print([d.half_of(n) for n in ('glibc', 'python3.11', 'serde', 'libblockdev')])")
        runs = {subprocess.run([sys.executable, "-c", code, HERE], env=dict(os.environ,
                                                                          PYTHONHASHSEED=seed),
                               stdout=subprocess.PIPE, check=True).stdout
                for seed in ("1", "2")}
        self.assertEqual(len(runs), 1)
        halves = {debian_index.half_of(f"pkg{n}") for n in range(50)}
        self.assertEqual(halves, {"list", "eval"})


if __name__ == "__main__":
    unittest.main()
