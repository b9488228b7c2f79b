#!/usr/bin/env python3
"""Writes data/fm_abhaya.json, the FM Abhaya legacy-font mapping.

The table's layout is described in README.md beside this script. Run it from
anywhere: python3 tools/fm_table/make_fm_table.py [OUTPUT]
"""
import json
import pathlib
import sys

VIRAMA = "\u0dca"
ZWJ = "\u200d"
RAKAR = VIRAMA + ZWJ + "\u0dbb"   # rakaransaya
YANS = VIRAMA + ZWJ + "\u0dba"    # yansaya
REPAYA = "\u0dbb" + VIRAMA + ZWJ

# Consonants on their typewriter keys, and the rarer ones on spare positions.
CONSONANTS = [
    ("l", "ක"), ("L", "ඛ"), (".", "ග"), (">", "ඝ"), ("X", "ඞ"), ("Õ", "ඟ"),
    ("p", "ච"), ("P", "ඡ"), ("c", "ජ"), ("C", "ඣ"), ("[", "ඤ"), ("{", "ඥ"),
    ("ç", "ඦ"), ("g", "ට"), ("G", "ඨ"), ("v", "ඩ"), ("V", "ඪ"), ("K", "ණ"),
    ("~", "ඬ"), (";", "ත"), (":", "ථ"), ("o", "ද"), ("O", "ධ"), ("k", "න"),
    ("|", "ඳ"), ("m", "ප"), ("M", "ඵ"), ("n", "බ"), ("N", "භ"), ("u", "ම"),
    ("U", "ඹ"), ("h", "ය"), ("r", "ර"), (",", "ල"), ("j", "ව"), ("Y", "ශ"),
    ("I", "ෂ"), ("i", "ස"), ("y", "හ"), ("<", "ළ"), ("F", "ෆ"),
]

# Touching conjuncts that the font draws as one glyph.
CONJUNCTS = [
    ("Ë", "ක" + VIRAMA + ZWJ + "ෂ"), ("Ù", "ක" + VIRAMA + ZWJ + "ව"),
    ("Ú", "ත" + VIRAMA + ZWJ + "ව"), ("Ü", "ද" + VIRAMA + ZWJ + "ධ"),
    ("Ý", "ද" + VIRAMA + ZWJ + "ව"), ("Þ", "න" + VIRAMA + ZWJ + "ද"),
    ("ß", "න" + VIRAMA + ZWJ + "ධ"), ("Ò", "ට" + VIRAMA + ZWJ + "ඨ"),
    ("Ó", "ත" + VIRAMA + ZWJ + "ථ"), ("Ø", "ඤ" + VIRAMA + ZWJ + "ච"),
    ("Ñ", "ඤ" + VIRAMA + ZWJ + "ජ"),
]

INDEPENDENT_VOWELS = [
    ("w", "අ"), ("b", "ඉ"), ("B", "ඊ"), ("W", "උ"), ("R", "ඍ"), ("Ì", "ඏ"),
    ("Í", "ඐ"), ("t", "එ"), ("T", "ඔ"),
]

# Vowels drawn as a base letter with a sign glyph, in visual order.
VOWEL_COMBOS = [
    ("wd", "ආ"), ("we", "ඇ"), ("wE", "ඈ"), ("Wd", "ඌ"), ("RD", "ඎ"),
    ("ta", "ඒ"), ("ft", "ඓ"), ("Ta", "ඕ"), ("TA", "ඖ"),
]

# Signs that follow their consonant in both encodings.
SIGNS = [
    ("a", VIRAMA), ("d", "ා"), ("e", "ැ"), ("E", "ෑ"), ("s", "ි"), ("S", "ී"),
    ("q", "ු"), ("Q", "ූ"), ("D", "ෘ"), ("A", "ෟ"), ("f", "ෙ"), ("x", "ං"),
    ("#", "ඃ"), ("H", YANS), ("%", RAKAR), ("¾", REPAYA),
    # the hooked paa-pilla forms, used after ක ග ත භ ශ
    ("=", "ු"), ("+", "ූ"),
]

PUNCTUATION = [("'", "."), ('"', ","), ("]", ";"), ("}", ":"), ("z", "'"), ("Z", '"')]

# Two-part and pre-base signs around a consonant unit C (legacy, Unicode).
KOMBUVA_FORMS = [
    ("f{c}", "{u}ෙ"), ("f{c}a", "{u}ේ"), ("f{c}d", "{u}ො"), ("f{c}da", "{u}ෝ"),
    ("f{c}A", "{u}ෞ"), ("ff{c}", "{u}ෛ"),
]
# The same signs when the unit also carries a rakaransaya or yansaya glyph.
JOINED_KOMBUVA_FORMS = [
    ("f{c}{j}", "{u}{J}ෙ"), ("f{c}{j}a", "{u}{J}ේ"), ("f{c}{j}d", "{u}{J}ො"),
    ("f{c}{j}da", "{u}{J}ෝ"), ("f{c}{j}A", "{u}{J}ෞ"), ("ff{c}{j}", "{u}{J}ෛ"),
]
# Signs standing alone (after a joiner or in broken text), so that every
# Unicode sign has some legacy form.
LONE_SIGNS = [("fa", "ේ"), ("fd", "ො"), ("fda", "ෝ"), ("fA", "ෞ"), ("ff", "ෛ"), ("DD", "ෲ"), ("AA", "ෳ")]

SPECIAL_U = [("Ô", "රු"), ("Ö", "රූ"), ("J", "ළු"), ("¿", "ළූ")]
HOOK_U_CONSONANTS = ["l", ".", ";", "N", "Y"]


def singles():
    out = {}
    for group in (CONSONANTS, CONJUNCTS, INDEPENDENT_VOWELS, SIGNS, PUNCTUATION, SPECIAL_U):
        for legacy, uni in group:
            assert legacy not in out, legacy
            out[legacy] = uni
    return out


def combos():
    out = {}

    def add(legacy, uni):
        assert legacy not in out, legacy
        out[legacy] = uni

    for legacy, uni in VOWEL_COMBOS + LONE_SIGNS:
        add(legacy, uni)
    units = CONSONANTS + CONJUNCTS
    for c, u in units:
        for lf, uf in KOMBUVA_FORMS:
            add(lf.format(c=c), uf.format(u=u))
    for c, u in CONSONANTS:
        if u == "ර":
            continue  # ර + virama + ZWJ is the repaya, never a joined ර
        for j, jj in (("%", RAKAR), ("H", YANS)):
            for lf, uf in JOINED_KOMBUVA_FORMS:
                add(lf.format(c=c, j=j), uf.format(u=u, J=jj))
        # ි and ී are drawn on the letter, before the rakaransaya's glyph.
        add(c + "s%", u + RAKAR + "ි")
        add(c + "S%", u + RAKAR + "ී")
    for c in HOOK_U_CONSONANTS:
        u = dict(CONSONANTS)[c]
        add(c + "=", u + "ු")
        add(c + "+", u + "ූ")
    return out


def main():
    root = pathlib.Path(__file__).resolve().parents[2]
    target = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else root / "data" / "fm_abhaya.json"
    doc = {"mappings": {"singles": singles(), "combos": combos()}}
    target.write_text(json.dumps(doc, ensure_ascii=False, indent=2) + "\n", encoding="utf-8")


if __name__ == "__main__":
    main()
