"""Tests of the Singlish map's generator pieces and of the shipped map.

Run by ctest (singlish_map_tools) with TAVRIN_CONVERT naming the built
tavrin-convert and TAVRIN_DATA_DIR the data folder; the cases that need
them are skipped when they are not set.
"""

import json
import os
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "eval"))

import make_sinhala_map  # noqa: E402
import sinhala  # noqa: E402
import sources  # noqa: E402
import spoken  # noqa: E402
import typist  # noqa: E402

CONVERT = os.environ.get("TAVRIN_CONVERT")
DATA = os.environ.get("TAVRIN_DATA_DIR", os.path.join(HERE, "..", "..", "data"))


def hexs(text):
    return " ".join(f"U+{ord(c):04X}" for c in text)


def transliterate(words):
    words = list(words)
    sinhala_of = make_sinhala_map.transliterate_all(CONVERT, words)
    return [sinhala_of[w] for w in words]


# Words covering every kind of unit: independent vowels, every vowel sign,
# virama, the joined forms, anusvara, visarga, prenasalised letters.
SAMPLE_WORDS = [
    "කොහොමද", "ආයුබෝවන්", "ඉංග්‍රීසි", "ප්‍රශ්නය", "ක්‍රියාව", "ව්‍යාපෘතිය",
    "ළමයා", "ණය", "ඩිජිටල්", "ධර්මය", "ශ්‍රී", "විෂය", "කඳ", "අඬ", "හඟ", "අඹ",
    "ගෞරවය", "කෘෂිකර්මය", "ඊළඟ", "ඌරා", "ඒක", "ඕනෑ", "ඇති", "ඈත", "දුඃඛ",
    "සූදානම", "පේළිය", "සෝදා", "ථෙර", "ඵලය", "භාෂාව", "ඛනිජ", "ඝෝෂාව", "ඡන්දය",
]


class SyllableTest(unittest.TestCase):
    def test_well_formed_words(self):
        for w in SAMPLE_WORDS:
            with self.subTest(word=hexs(w)):
                self.assertTrue(sinhala.well_formed(w))

    def test_malformed_words(self):
        cases = {
            "sign first": "\u0dcf\u0d9a",
            "two signs": "\u0d9a\u0dcf\u0dd2",
            "sign after vowel": "\u0d85\u0dcf",
            "joiner at the end": "\u0d9a\u0dca\u200d",
            "joiner without virama": "\u0d9a\u200d\u0dba",
            "mark first": "\u0d82\u0d9a",
            "two marks": "\u0d9a\u0d82\u0d82",
            "mark after virama": "\u0d9a\u0dca\u0d82",
            "Latin inside": "\u0d9ax",
            "empty": "",
        }
        for name, w in cases.items():
            with self.subTest(case=name):
                self.assertFalse(sinhala.well_formed(w))

    def test_skeleton_joins_spelling_variants_only(self):
        same = [("ඇතුළත්", "ඇතුලත්"), ("සඳහා", "සදහා"), ("කිරීම", "කිරිම"),
                ("පිංතූර", "පින්තූර"), ("ආරක්‍ෂා", "ආරක්ෂා"), ("භාෂාව", "භාශාව")]
        different = [("කළ", "කළා"), ("ගැන", "ගෙන"), ("හට", "හත"), ("එය", "එයා")]
        for a, b in same:
            with self.subTest(same=(hexs(a), hexs(b))):
                self.assertEqual(sinhala.skeleton(a), sinhala.skeleton(b))
        for a, b in different:
            with self.subTest(different=(hexs(a), hexs(b))):
                self.assertNotEqual(sinhala.skeleton(a), sinhala.skeleton(b))

    def test_loose_skeleton_only_for_long_words(self):
        self.assertEqual(sinhala.loose_skeleton("භාවිත"), sinhala.loose_skeleton("භාවිතා"))
        self.assertEqual(sinhala.loose_skeleton("උත්සහය"), sinhala.loose_skeleton("උත්සාහය"))
        self.assertIsNone(sinhala.loose_skeleton("කළා"))
        self.assertNotEqual(sinhala.loose_skeleton("සංවාදය"), sinhala.loose_skeleton("සංවාඩය"))

    def test_canonical_joiners(self):
        cases = [
            ("\u0d9a\u0dca\u0dc2", "\u0d9a\u0dca\u200d\u0dc2"),               # ක්ෂ gets one
            ("\u0dc0\u0dbb\u0dca\u200d\u0d9c", "\u0dc0\u0dbb\u0dca\u0d9c"),     # repaya form loses it
            ("\u0db4\u0dca\u200d\u0dbb", "\u0db4\u0dca\u200d\u0dbb"),           # ප්‍ර stays
            ("\u0db1\u0dca\u0daf", "\u0db1\u0dca\u0daf"),                       # න්ද has none
        ]
        for given, want in cases:
            with self.subTest(word=hexs(given)):
                self.assertEqual(hexs(sinhala.canonical_joiners(given)), hexs(want))


class SpellingTest(unittest.TestCase):
    def test_spellings_start_with_the_careful_one(self):
        for w in SAMPLE_WORDS:
            keys = sinhala.spellings(w, 5.0, 64)
            with self.subTest(word=hexs(w)):
                self.assertEqual(keys[0][1], 0.0)
                self.assertIn((sinhala.careful(w).lower(), 0.0), keys)
                self.assertTrue(all(k.isascii() and k == k.lower() for k, _ in keys))
                costs = [c for _, c in keys]
                self.assertEqual(costs, sorted(costs))

    def test_casual_variants_are_offered(self):
        cases = [("ළමයා", "lamaya"), ("වැඩ", "wada"), ("කැමති", "kamathi"),
                 ("භාෂාව", "bashawa"), ("තියෙනවා", "tiyenawa")]
        for w, key in cases:
            with self.subTest(word=hexs(w)):
                self.assertIn(key, [k for k, _ in sinhala.spellings(w, 5.0, 64)])

    def test_spellings_people_use_and_where_they_apply(self):
        # (word, key, cost it must not exceed, or None: the key must not be offered)
        cases = [("නෑ", "naee", 0.2), ("ඈත", "aeetha", 0.2),            # aee for ෑ
                 ("කොළඹ", "kolamba", 0.2), ("හොඳ", "honda", 0.1),       # mb, nd
                 ("අඬනවා", "andanawa", 0.4), ("ගඟ", "ganga", 0.1),       # nd, ng
                 ("ලස්සනයි", "lassanai", 0.3), ("හොඳයි", "hondai", 0.4),  # closing -ai
                 ("යනවා", "yanawa", 0.3), ("ඉස්කෝලේ", "iskoole", 0.3),  # final vowel short
                 ("මගේ", "mage", 0.6),        # more in a word of two syllables (කර, කරා)
                 ("ඉස්කෝලේ", "iskole", 1.3), ("වුණා", "una", 1.2),       # both; wu- as u-
                 ("වාහනය", "wahanaya", 1.0),                             # inside a word it costs more
                 ("ඇයි", "ai", None),        # -ai only after a consonant's vowel
                 ("කවුද", "kaud", None)]     # u- only at the start of a word
        for w, key, most in cases:
            got = dict(sinhala.spellings(w, 5.0, 256))
            with self.subTest(word=hexs(w), key=key):
                if most is None:
                    self.assertNotIn(key, got)
                else:
                    self.assertIn(key, got)
                    self.assertLessEqual(got[key], most + 1e-9)

    @unittest.skipUnless(CONVERT, "TAVRIN_CONVERT not set")
    def test_careful_spellings_transliterate_back(self):
        # The careful spelling is the transliterator's own: typed as it is
        # (with its capitals) it must give the word back, or the costs
        # of the generator and the careful typist of the evaluation are
        # measured against the wrong spelling. (A few letter pairs cannot
        # be typed at all, since the scan reads them as one cluster: ණ්ඩ
        # as ND, ොව as ov; such words need the map.)
        words = [w for w in SAMPLE_WORDS if "ෞ" not in w and "ඃ" not in w]
        typed = [sinhala.careful(w) for w in words]
        for w, t, got in zip(words, typed, transliterate(typed)):
            with self.subTest(word=hexs(w), typed=t):
                self.assertEqual(hexs(got), hexs(sinhala.canonical_joiners(w)))
        careful = [typist.type_word(w, "careful") for w in words]
        for w, t, got in zip(words, careful, transliterate(careful)):
            with self.subTest(word=hexs(w), typed=t):
                self.assertEqual(hexs(got), hexs(sinhala.canonical_joiners(w)))


class SpokenFormsTest(unittest.TestCase):
    def test_derivations(self):
        cases = [("ගියේය", "ගියා"), ("කළේය", "කළා"), ("ගමෙහි", "ගමේ"), ("කරයි", "කරනවා"),
                 ("ඉතුරු", "ඉතුරුයි"), ("ලේසි", "ලේසියි"),
                 ("කරන්න", "කරමු"), ("කරන්න", "කරලා"), ("හදනවා", "හදලා"), ("හදනවා", "හදනවද"),
                 ("යනවා", "යන්නේ"), ("අක්කා", "අක්කේ"), ("ගියා", "ගියේ"), ("කාලය", "කාලේ"),
                 ("ගම", "ගමේ"), ("පාර", "පාරේ"), ("ලස්සන", "ලස්සනයි"), ("හන්දිය", "හන්දියේ"),
                 ("එකක්", "එකකුත්"), ("කෙනෙක්", "කෙනෙකුයි")]
        for written, form in cases:
            with self.subTest(written=hexs(written), form=hexs(form)):
                self.assertIn(form, dict(spoken.spoken_forms(written)))

    def test_particles(self):
        cases = [("නෑ", ["නෑත්", "නෑලු"]), ("යනවා", ["යනවලු", "යනවාත්"]),
                 ("මට", ["මටත්", "මටලු"]), ("බං", []), ("එක්ක", ["එක්කත්", "එක්කලු"]),
                 ("බත්", [])]  # nothing after ං or a consonant
        for word, forms in cases:
            with self.subTest(word=hexs(word)):
                self.assertEqual([f for f, _ in spoken.particle_forms(word)], forms)

    def test_no_junk(self):
        cases = [("හදනවා", "හදනවේ"),        # the present's emphatic is -න්නේ
                 ("ප්‍රශ්නය", "ප්‍රශ්නයේ"),     # a definite noun is not extended
                 ("ප්‍රශ්නය", "ප්‍රශ්නයයි"),
                 ("ඇයි", "ඇනවා")]           # -යි after a vowel is no verb ending
        for written, junk in cases:
            with self.subTest(written=hexs(written), junk=hexs(junk)):
                self.assertNotIn(junk, dict(spoken.spoken_forms(written)))
        for w in SAMPLE_WORDS:
            for form, share in spoken.spoken_forms(w):
                self.assertTrue(sinhala.well_formed(form) and form != w and 0 < share < 1, hexs(form))

    def test_derived_forms_never_stand_as_rivals(self):
        # A derived form weighs, but is no evidence: it cannot become a
        # second option, and a heavier word keeps its own weight.
        weights, evidenced = make_sinhala_map.word_weights(
            [], {"ගම": 40}, set(), set(), [("ගමේ", 1, [])])
        self.assertEqual(weights["ගමේ"], make_sinhala_map.SPOKEN_TIER_WEIGHT[1])
        self.assertNotIn("පාරේ", weights)
        weights, evidenced = make_sinhala_map.word_weights([], {"පාර": 40}, set(), set())
        self.assertAlmostEqual(weights["පාරේ"], 40 * 0.2)
        self.assertNotIn("පාරේ", evidenced)


class ChooseOptionsTest(unittest.TestCase):
    # (candidates {word: score}, evidenced, spoken, careful, listed, want)
    CASES = {
        "a rival of its own opens the chooser":
            ({"ඒක": 100, "එක": 90}, {"ඒක", "එක"}, set(), set(), set(), ["ඒක", "එක"]),
        "another spelling of the same word does not":
            ({"ඇතුළත්": 100, "ඇතුලත්": 90}, {"ඇතුළත්", "ඇතුලත්"}, set(), set(), set(), ["ඇතුළත්"]),
        "nor the same word with its last vowel long":
            ({"ගියා": 165, "ගිය": 80}, {"ගියා", "ගිය"}, {"ගියා", "ගිය"}, {"ගිය"}, set(), ["ගියා"]),
        "the careful spelling beats a spoken word that takes the key by a casual one":
            ({"පාරේ": 100, "පරේ": 50}, {"පරේ"}, {"පාරේ"}, {"පරේ"}, set(), ["පරේ"]),
        "and without a spoken rival the scores decide as they are":
            ({"පාරේ": 100, "පරේ": 50}, {"පරේ"}, set(), {"පරේ"}, set(), ["පාරේ", "පරේ"]),
        "unless the spoken word is that word with its last vowel long":
            ({"කාලා": 90, "කාල": 42}, {"කාල", "කාලා"}, {"කාලා"}, {"කාල"}, set(), ["කාලා"]),
        "a listed length sibling joins a chooser that opens anyway":
            ({"එක": 300, "ඒක": 290, "එකා": 6}, {"එක", "ඒක"}, {"එකා"}, set(), {"එකා"},
             ["එක", "ඒක", "එකා"]),
        "but opens none by itself":
            ({"එක": 300, "එකා": 6}, {"එක"}, {"එකා"}, set(), {"එකා"}, ["එක"]),
    }

    def test_cases(self):
        for name, (cands, evidenced, spoken_words, careful, listed, want) in self.CASES.items():
            with self.subTest(case=name):
                got, _ = make_sinhala_map.choose_options(cands, evidenced, spoken_words, careful, listed)
                self.assertEqual([hexs(w) for w in got], [hexs(w) for w in want])


class TypistTest(unittest.TestCase):
    def test_styles(self):
        cases = [("කොහොමද", "kohomada", "kohomada"),
                 ("ළමයා", "Lamayaa", "lamaya"),
                 ("ධර්මය", "dharmaya", "darmaya"),
                 ("සිංහල", "singhala", "sinhala"),
                 ("භාෂාව", None, "bashawa")]
        for w, careful, casual in cases:
            with self.subTest(word=hexs(w)):
                if careful:
                    self.assertEqual(typist.type_word(w, "careful").replace("v", "w"), careful)
                self.assertEqual(typist.type_word(w, "casual").replace("v", "w"), casual)
        chat = [("නෑ", "naee"), ("කෑම", "kaeema"), ("කොළඹ", "koLamba"), ("හොඳටම", "hondatama"),
                ("අඬන්නේ", "andanne"), ("ලස්සනයි", "lassanai"), ("ඇයි", "aeyi"),
                ("යනවා", "yanawa"), ("වුණා", "wuNa")]
        for w, want in chat:
            with self.subTest(word=hexs(w)):
                self.assertEqual(typist.type_word(w, "chat").replace("v", "w"), want)

    def test_casual_is_lower_case_and_malformed_is_none(self):
        for w in SAMPLE_WORDS:
            t = typist.type_word(w, "casual")
            self.assertEqual(t, t.lower())
        self.assertIsNone(typist.type_word("\u0dcf", "careful"))


class SourcesTest(unittest.TestCase):
    def test_tokens_split_on_non_sinhala_and_drop_the_non_joiner(self):
        text = "ගොනුව (_F) සුරකින්න\u200c! ක්\u200d\u0dbbියා\u200d"
        self.assertEqual(sources.sinhala_tokens(text),
                         ["ගොනුව", "සුරකින්න", "ක්\u200d\u0dbbියා"])

    def test_mo_reader(self):
        import struct
        strings = [(b"", b"Content-Type: text/plain; charset=UTF-8\n"),
                   (b"Open", "විවෘත කරන්න".encode("utf-8")),
                   (b"file\x00files", "ගොනුව\x00ගොනු".encode("utf-8"))]
        n = len(strings)
        header = 28
        orig_tab, trans_tab = header, header + 8 * n
        data_off = header + 16 * n
        blob, origs, trans = b"", [], []
        for o, _ in strings:
            origs.append((len(o), data_off + len(blob)))
            blob += o + b"\0"
        for _, t in strings:
            trans.append((len(t), data_off + len(blob)))
            blob += t + b"\0"
        mo = struct.pack("<7I", 0x950412DE, 0, n, orig_tab, trans_tab, 0, 0)
        mo += b"".join(struct.pack("<2I", *p) for p in origs)
        mo += b"".join(struct.pack("<2I", *p) for p in trans) + blob
        self.assertEqual(sources._mo_strings(mo), ["විවෘත කරන්න", "ගොනුව", "ගොනු"])


class CompareGeneratedTest(unittest.TestCase):
    def test_outcomes(self):
        import tempfile
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
        import compare_generated
        with tempfile.TemporaryDirectory() as tmp:
            def put(name, text):
                path = os.path.join(tmp, name)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                return path
            shipped = put("a.json", '{"mama": ["මම"]}\n')
            same = put("b.json", '{"mama": ["මම"]}\n')
            other = put("c.json", "{}\n")
            lock = put("a.lock", "# v\nscowl 1\n")
            newer = put("b.lock", "# v\nscowl 2\n")
            cases = [("same bytes", same, lock, 0),
                     ("sources updated", other, newer, 77),
                     ("generator changed", other, lock, 1)]
            for name, fresh, fresh_lock, want in cases:
                with self.subTest(case=name):
                    self.assertEqual(compare_generated.main(shipped, fresh, lock, fresh_lock), want)


class CasualListTest(unittest.TestCase):
    def test_casual_list_reads(self):
        rows = make_sinhala_map.read_casual()
        self.assertGreater(len(rows), 200)
        self.assertEqual(rows[0][0], "මම")

    def test_spoken_list_errors_name_the_line(self):
        import tempfile
        cases = [("ගියා\t1\n", None), ("ගියා\t1\tgiya\n", None),
                 ("ගියා\t4\n", "bad tier"), ("ගියා\n", "bad tier"),
                 ("\u0dcfක\t1\n", "not well-formed"), ("ගියා\t1\nගියා\t2\n", "repeated"),
                 ("ගියා\t1\tGiya\n", "bad key")]
        for text, error in cases:
            with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".tsv", delete=False) as f:
                f.write("# header\n" + text)
            try:
                with self.subTest(text=text):
                    if error is None:
                        self.assertEqual(make_sinhala_map.read_spoken(f.name)[0][:2], ("ගියා", 1))
                    else:
                        with self.assertRaises(SystemExit) as ctx:
                            make_sinhala_map.read_spoken(f.name)
                        self.assertIn(error, str(ctx.exception))
                        self.assertIn(":", str(ctx.exception))
            finally:
                os.unlink(f.name)


@unittest.skipUnless(CONVERT, "TAVRIN_CONVERT not set")
class ShippedMapTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        with open(os.path.join(DATA, "sinhala_map.json"), encoding="utf-8") as f:
            cls.map = json.load(f)
        cls.map.pop("comment", None)
        cls.english = sources.english_words(os.path.join(DATA, "english_words.txt"))

    def test_shape(self):
        for key, options in self.map.items():
            self.assertTrue(len(key) >= 2 and key.isascii() and key.isalpha() and key == key.lower(), key)
            self.assertTrue(1 <= len(options) <= make_sinhala_map.MAX_OPTIONS, key)
            self.assertEqual(len(set(options)), len(options), key)
            for o in options:
                self.assertTrue(sinhala.well_formed(o), (key, hexs(o)))

    def test_no_entry_the_transliterator_makes_anyway(self):
        single = sorted(k for k, v in self.map.items()
                        if len(v) == 1 and (k not in self.english or k in make_sinhala_map.AMBIGUOUS_WORDS))
        for k, got in zip(single, transliterate(single)):
            self.assertNotEqual(self.map[k], [got], k)

    def test_common_english_stays_out(self):
        levels = sources.scowl_levels()
        keep = set(make_sinhala_map.read_word_list(os.path.join(HERE, "english_keep.txt")))
        # A key that the English list lacks is converted anyway (ba, ow):
        # only one that would stay English is kept out.
        for key in self.map:
            level = levels.get(key)
            if key in self.english and level is not None and level <= make_sinhala_map.COMMON_ENGLISH_LEVEL:
                self.assertIn(key, keep, f"{key} is common English (SCOWL {level})")

    def test_everyday_words(self):
        for key, word in [("mama", "මම"), ("oya", "ඔයා"), ("kohomada", "කොහොමද"),
                          ("thiyenawa", "තියෙනවා"), ("puluwan", "පුළුවන්"), ("kama", "කෑම")]:
            got = self.map.get(key) or transliterate([key])
            with self.subTest(key=key):
                self.assertEqual(hexs(got[0]), hexs(word))


if __name__ == "__main__":
    unittest.main()
