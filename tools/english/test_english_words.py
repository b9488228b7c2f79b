"""Tests of the documentation reader and of how corpus words are chosen."""

import os
import struct
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import corpus  # noqa: E402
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


if __name__ == "__main__":
    unittest.main()
