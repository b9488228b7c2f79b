"""Sinhala words as syllables: a well-formedness check, and the Singlish
spellings that typists use for a word, each with a cost.

A word is read as a sequence of units:
  ("V", letter)            an independent vowel
  ("C", consonant, sign)   a consonant with its vowel: "a" for the inherent
                           vowel, "" for the virama, else the vowel sign
  ("M", mark)              anusvara or visarga after a syllable
A zero width joiner is only allowed right after a virama and before a
consonant (the touching forms ්‍ය ්‍ර, the repaya ර්‍); it does not change
how the word is typed, so the units drop it.
"""

import heapq

VIRAMA = "\u0dca"
ZWJ = "\u200d"
ANUSVARA = "\u0d82"
VISARGA = "\u0d83"

CONSONANTS = set(chr(c) for c in range(0x0D9A, 0x0DC7)) - {"\u0db2", "\u0dbc", "\u0dbe", "\u0dbf"}
INDEPENDENT_VOWELS = set(chr(c) for c in range(0x0D85, 0x0D97)) - {"\u0d8e", "\u0d8f", "\u0d90"}
VOWEL_SIGNS = set("\u0dcf\u0dd0\u0dd1\u0dd2\u0dd3\u0dd4\u0dd6\u0dd8\u0dd9\u0dda\u0ddb\u0ddc\u0ddd\u0dde\u0ddf\u0df2\u0df3")


def units(word):
    """The units of `word`, or None when it is not well-formed Sinhala: a
    sign without a consonant, two signs on one consonant, a joiner out of
    place, a mark at the start, or any character outside the script."""
    out = []
    i, n = 0, len(word)
    while i < n:
        ch = word[i]
        if ch in INDEPENDENT_VOWELS:
            out.append(("V", ch))
            i += 1
        elif ch in CONSONANTS:
            sign = "a"
            i += 1
            if i < n and (word[i] in VOWEL_SIGNS or word[i] == VIRAMA):
                sign = "" if word[i] == VIRAMA else word[i]
                i += 1
                if sign == "" and i < n and word[i] == ZWJ:
                    if i + 1 >= n or word[i + 1] not in CONSONANTS:
                        return None
                    i += 1
            out.append(("C", ch, sign))
        elif ch in (ANUSVARA, VISARGA):
            if not out or out[-1][0] == "M":
                return None
            if out[-1][0] == "C" and out[-1][2] == "":
                return None
            out.append(("M", ch))
            i += 1
        else:
            return None
    return out


JOINED_SECOND = ("ය", "ර", "ෂ")


def canonical_joiners(word):
    """`word` with zero width joiners where the transliterator puts them:
    after a virama that stands before ය, ර or ෂ, and nowhere else."""
    bare = word.replace(ZWJ, "")
    out = []
    for i, ch in enumerate(bare):
        out.append(ch)
        if ch == VIRAMA and i > 0 and i + 1 < len(bare) and bare[i + 1] in JOINED_SECOND:
            out.append(ZWJ)
    return "".join(out)


# Letters and signs that people mix up when they spell: a word and its
# variant with the other member of a pair are one word to a typist.
_SKELETON_LETTER = {
    "ළ": "ල", "ණ": "න", "ඳ": "ද", "ඬ": "ඩ", "ඟ": "ග", "ඹ": "බ", "ශ": "ස", "ෂ": "ස",
    "ඛ": "ක", "ඝ": "ග", "ඡ": "ච", "ඨ": "ට", "ඪ": "ඩ", "ථ": "ත", "ධ": "ද", "ඵ": "ප", "භ": "බ",
}
_SKELETON_SIGN = {"ී": "ි", "ූ": "ු", "ේ": "ෙ", "ෝ": "ො", "ෑ": "ැ"}


def skeleton(word):
    """What is left of a word when the letters that are often confused
    (ල/ළ, න/ණ, ද/ඳ, aspirated and plain, ස/ශ/ෂ, long and short i, u, e,
    o, ae, ං and න්) are made one, and joiners dropped; two spellings of
    one word have the same skeleton."""
    us = units(word)
    if us is None:
        return word
    out = []
    for u in us:
        if u[0] == "C":
            out.append(_SKELETON_LETTER.get(u[1], u[1]) + _SKELETON_SIGN.get(u[2], u[2]))
        elif u[0] == "M" and u[1] == ANUSVARA:
            out.append("න")
        else:
            out.append(u[1])
    return "|".join(out)


_LOOSE_SIGN = {"ා": "a", "ැ": "a", "ෑ": "a"}
LOOSE_MIN_UNITS = 4


def loose_skeleton(word):
    """The skeleton with the length of a and ae dropped too, for words of
    at least LOOSE_MIN_UNITS syllables: long words hardly ever differ by
    that alone (භාවිත, භාවිතා; උත්සහය, උත්සාහය are one word), short ones
    often do (කළ, කළා). None for a shorter word."""
    us = units(word)
    if us is None or len(us) < LOOSE_MIN_UNITS:
        return None
    out = []
    for u in us:
        if u[0] == "C":
            sign = _SKELETON_SIGN.get(u[2], u[2])
            out.append(_SKELETON_LETTER.get(u[1], u[1]) + _LOOSE_SIGN.get(sign, sign))
        elif u[0] == "M" and u[1] == ANUSVARA:
            out.append("න")
        elif u[0] == "V" and u[1] in ("ආ", "ඇ", "ඈ"):
            out.append("අ")
        else:
            out.append(u[1])
    return "|".join(out)


def final_length_skeleton(word):
    """The skeleton with a closing ා made the inherent vowel: ගියා and
    ගිය, කිව්වා and කිව්ව are one shape to a typist who writes the last
    vowel short. None for a word of one unit, whose length is all it has."""
    us = units(word)
    if us is None or len(us) < 2 or us[-1][0] != "C" or us[-1][2] != "ා":
        return skeleton(word) if us is not None and len(us) >= 2 else None
    return skeleton(word[:-1])


def well_formed(word):
    return bool(word) and units(word) is not None


# Spellings of each letter: (text, cost). The first is the transliterator's
# own (case as it reads it); the others are what people type instead, the
# cost saying how far from the careful spelling they are. Keys are
# lower-cased in the end (the dictionary looks words up lower-cased), so a
# careful spelling with a capital reaches the same key as its lower-case
# form: that form costs next to nothing.
CONSONANT_SPELLINGS = {
    "ක": [("k", 0)], "ඛ": [("kh", 0), ("k", 1)],
    "ග": [("g", 0)], "ඝ": [("gh", 0), ("g", 1)],
    "ඞ": [("Xg", 0), ("n", 1)],
    "ච": [("ch", 0), ("c", 1.5)], "ඡ": [("Ch", 0), ("ch", 0.1)],
    "ජ": [("j", 0)], "ඣ": [("jh", 0), ("j", 1)],
    "ඤ": [("jh", 0), ("gn", 1), ("ny", 1)], "ඥ": [("Gn", 0), ("gn", 0.1), ("gy", 1.5)],
    "ට": [("t", 0)], "ඨ": [("T", 0), ("t", 0.1), ("th", 1.5)],
    "ඩ": [("D", 0), ("d", 0.1)], "ඪ": [("Dh", 0), ("d", 1), ("dh", 1)],
    "ණ": [("N", 0), ("n", 0.1)],
    "ත": [("th", 0), ("t", 1.2)], "ථ": [("Th", 0), ("th", 0.1), ("t", 1.5)],
    "ද": [("d", 0), ("dh", 1.2)], "ධ": [("dh", 0), ("d", 1)],
    "න": [("n", 0)],
    "ප": [("p", 0)], "ඵ": [("ph", 0), ("p", 1), ("f", 1.5)],
    "බ": [("b", 0)], "භ": [("bh", 0), ("b", 1)],
    "ම": [("m", 0)], "ය": [("y", 0)], "ර": [("r", 0)], "ල": [("l", 0)],
    "ව": [("w", 0), ("v", 0)],
    "ශ": [("sh", 0), ("s", 1)], "ෂ": [("Sh", 0), ("sh", 0.1), ("s", 1.2)],
    "ස": [("s", 0)], "හ": [("h", 0)], "ළ": [("L", 0), ("l", 0.1)], "ෆ": [("f", 0)],
    "ඬ": [("ND", 0), ("nd", 0.1)], "ඳ": [("Nd", 0), ("nd", 0.1), ("d", 1.5)],
    "ඟ": [("Ng", 0), ("ng", 0.1), ("g", 1.5)], "ඹ": [("Mb", 0), ("mb", 0.1), ("b", 1.5)],
    "ඦ": [("Nj", 0), ("nj", 0.1)],
}

# After a consonant. "a" is the inherent vowel, "" the virama.
SIGN_SPELLINGS = {
    "a": [("a", 0)], "": [("", 0)],
    "ා": [("aa", 0), ("a", 1)],
    "ැ": [("ae", 0), ("a", 1), ("e", 1.2)],
    "ෑ": [("aae", 0), ("aee", 0.2), ("ae", 0.6), ("a", 1.2), ("e", 1.2), ("ee", 1.5)],
    "ි": [("i", 0)], "ී": [("ii", 0), ("i", 1), ("ee", 1.2)],
    "ු": [("u", 0)], "ූ": [("uu", 0), ("u", 1), ("oo", 1.5)],
    "ෘ": [("ru", 0), ("ri", 1.5)], "ෲ": [("ruu", 0), ("ru", 1)],
    "ෙ": [("e", 0)], "ේ": [("ee", 0), ("e", 1)],
    "ො": [("o", 0)], "ෝ": [("oo", 0), ("o", 1)],
    "ෞ": [("au", 0), ("ow", 1.5)], "ෛ": [("ai", 0), ("ei", 1.5)],
    "ෟ": [("lu", 0)], "ෳ": [("luu", 0)],
}

VOWEL_SPELLINGS = {
    "අ": [("a", 0)], "ආ": [("aa", 0), ("a", 1)],
    "ඇ": [("ae", 0), ("a", 1), ("e", 1.2)], "ඈ": [("aae", 0), ("aee", 0.2), ("ae", 0.6), ("a", 1.2), ("e", 1.2)],
    "ඉ": [("i", 0)], "ඊ": [("ii", 0), ("i", 1), ("ee", 1.2)],
    "උ": [("u", 0)], "ඌ": [("uu", 0), ("u", 1)],
    "ඍ": [("ru", 0), ("ri", 1)], "ඎ": [("ruu", 0), ("ru", 1)],
    "එ": [("e", 0)], "ඒ": [("ee", 0), ("e", 1)], "ඓ": [("ai", 0)],
    "ඔ": [("o", 0)], "ඕ": [("oo", 0), ("o", 1)], "ඖ": [("au", 0), ("ow", 1.5)],
}

MARK_SPELLINGS = {
    ANUSVARA: [("ng", 0), ("n", 0.6), ("m", 1.5)],
    VISARGA: [("K", 0), ("h", 1)],
}


def unit_spellings(unit):
    kind = unit[0]
    if kind == "V":
        return VOWEL_SPELLINGS[unit[1]]
    if kind == "M":
        return MARK_SPELLINGS[unit[1]]
    cons = CONSONANT_SPELLINGS.get(unit[1], [("", 9)])
    sign = SIGN_SPELLINGS.get(unit[2], [("", 9)])
    return [(c + s, cc + sc) for c, cc in cons for s, sc in sign]


# At the end of a word a long vowel is mostly typed short (yanawa for
# යනවා, mage for මගේ): it costs less there than inside the word.
FINAL_SHORT = {"ා": "a", "ේ": "e", "ී": "i", "ූ": "u", "ෝ": "o"}
FINAL_SHORT_COST = 0.3
# In a word of two syllables the length is half of what tells it from
# another word (කර and කරා, කළ and කළා): there it costs more.
SHORT_WORD_FINAL_SHORT_COST = 0.6
# A closing යි after a vowel is typed i: lassanai for ලස්සනයි.
FINAL_YI_COST = 0.3
# වු at the start of a word is often typed u: una for වුණා.
INITIAL_WU_COST = 0.6


def unit_spellings_at(us, i):
    """The spellings of unit `i` of the units `us`: those of the unit
    itself, with the changes that only the end or the start of a word
    allows."""
    unit = us[i]
    options = unit_spellings(unit)
    if unit[0] != "C":
        return options
    extra = []
    last = i == len(us) - 1
    if last and unit[2] in FINAL_SHORT:
        short = FINAL_SHORT[unit[2]]
        cost = FINAL_SHORT_COST if len(us) > 2 else SHORT_WORD_FINAL_SHORT_COST
        extra += [(c + short, cc + cost) for c, cc in CONSONANT_SPELLINGS.get(unit[1], [])]
    if (last and i > 0 and unit[1] == "ය" and unit[2] == "ි"
            and us[i - 1][0] == "C" and us[i - 1][2] != ""):
        extra.append(("i", FINAL_YI_COST))
    if i == 0 and unit[1] == "ව" and unit[2] == "ු":
        extra.append(("u", INITIAL_WU_COST))
    if not extra:
        return options
    best = {}
    for piece, cost in options + extra:
        if cost < best.get(piece, 1e9):
            best[piece] = cost
    return sorted(best.items(), key=lambda pc: (pc[1], pc[0]))


def careful(word):
    """The transliterator's own spelling of a word (case-sensitive), or
    None when the word is not well-formed."""
    us = units(word)
    if us is None:
        return None
    return "".join(unit_spellings(u)[0][0] for u in us)


def spellings(word, max_cost, limit):
    """Up to `limit` lower-case keys for `word` with their cost, cheapest
    first, each at most `max_cost`; a key that two paths reach keeps its
    lowest cost. Empty when the word is not well-formed."""
    us = units(word)
    if not us:
        return []
    # Beam over the units: partial spellings kept by cost.
    beam = [(0.0, "")]
    for i in range(len(us)):
        options = unit_spellings_at(us, i)
        nxt = {}
        for cost, text in beam:
            for piece, pc in options:
                c = cost + pc
                if c > max_cost:
                    continue
                t = text + piece.lower()
                if c < nxt.get(t, 1e9):
                    nxt[t] = c
        beam = heapq.nsmallest(limit * 4, ((c, t) for t, c in nxt.items()))
        if not beam:
            return []
    return [(t, c) for c, t in sorted(beam)[:limit]]
