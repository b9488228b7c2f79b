"""How two kinds of typist spell a Sinhala word in Latin letters.

  careful: the typing scheme of the program itself, as its reference
           shows it: aa/ii/uu/ee/oo for long vowels, th for ත, dh for ධ,
           capitals for ණ (N), ළ (L), ඩ (D), ෂ (Sh) and the other
           capital letters.
  casual:  what most people type in chat: lower case only, long vowels
           written short, no aspiration (kh, gh, dh, bh, ph written
           k, g, d, b, p), ශ and ෂ both sh, ණ as n, ළ as l.
  chat:    the careful typist writing a message: the same letters, but
           ae and aee for ැ and ෑ (and ඇ, ඈ), mb for ඹ, nd for ඳ and ඬ,
           ng for ඟ, a closing යි after a vowel written i (ලස්සනයි is
           lassanai), and a long vowel at the end of a word written
           short (යනවා is yanawa, එන්නේ is enne), except ෑ (නෑ is naee).

Each typist makes a few choices that differ between people (v or w for
ව, a or e for ැ); they are made per word from a hash of the word, so the
same text is always typed the same way. These rules are written for the
evaluation only and share no table with the map generator.
"""

import os
import sys
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import sinhala  # noqa: E402  (the syllable reader only)

CAREFUL_CONSONANT = {
    "ක": "k", "ඛ": "kh", "ග": "g", "ඝ": "gh", "ඞ": "Xg", "ච": "ch", "ඡ": "Ch",
    "ජ": "j", "ඣ": "jh", "ඤ": "jh", "ඥ": "Gn", "ට": "t", "ඨ": "T", "ඩ": "D",
    "ඪ": "Dh", "ණ": "N", "ත": "th", "ථ": "Th", "ද": "d", "ධ": "dh", "න": "n",
    "ප": "p", "ඵ": "ph", "බ": "b", "භ": "bh", "ම": "m", "ය": "y", "ර": "r",
    "ල": "l", "ව": "w", "ශ": "sh", "ෂ": "Sh", "ස": "s", "හ": "h", "ළ": "L",
    "ෆ": "f", "ඬ": "ND", "ඳ": "Nd", "ඟ": "Ng", "ඹ": "Mb", "ඦ": "Nj",
}
CASUAL_CONSONANT = dict(CAREFUL_CONSONANT)
CASUAL_CONSONANT.update({
    "ඛ": "k", "ඝ": "g", "ඞ": "ng", "ඡ": "ch", "ඣ": "j", "ඤ": "gn", "ඥ": "gn",
    "ඨ": "t", "ඩ": "d", "ඪ": "d", "ණ": "n", "ථ": "th", "ධ": "d", "ඵ": "p",
    "භ": "b", "ෂ": "sh", "ළ": "l", "ඬ": "nd", "ඳ": "nd", "ඟ": "ng", "ඹ": "mb",
    "ඦ": "nj",
})

CAREFUL_SIGN = {
    "a": "a", "": "", "ා": "aa", "ැ": "ae", "ෑ": "aae", "ි": "i", "ී": "ii",
    "ු": "u", "ූ": "uu", "ෘ": "ru", "ෲ": "ruu", "ෙ": "e", "ේ": "ee", "ො": "o",
    "ෝ": "oo", "ෞ": "au", "ෛ": "ai", "ෟ": "lu", "ෳ": "luu",
}
CASUAL_SIGN = dict(CAREFUL_SIGN)
CASUAL_SIGN.update({
    "ා": "a", "ෑ": "e", "ී": "i", "ූ": "u", "ෲ": "ru", "ේ": "e", "ෝ": "o",
})

CAREFUL_VOWEL = {
    "අ": "a", "ආ": "aa", "ඇ": "ae", "ඈ": "aae", "ඉ": "i", "ඊ": "ii", "උ": "u",
    "ඌ": "uu", "ඍ": "ru", "ඎ": "ruu", "එ": "e", "ඒ": "ee", "ඓ": "ai", "ඔ": "o",
    "ඕ": "oo", "ඖ": "au",
}
CASUAL_VOWEL = dict(CAREFUL_VOWEL)
CASUAL_VOWEL.update({
    "ආ": "a", "ඈ": "e", "ඊ": "i", "ඌ": "u", "ඒ": "e", "ඕ": "o", "ඎ": "ru",
})

CAREFUL_MARK = {"\u0d82": "ng", "\u0d83": "K"}
CASUAL_MARK = {"\u0d82": "ng", "\u0d83": "h"}

CHAT_CONSONANT = dict(CAREFUL_CONSONANT)
CHAT_CONSONANT.update({"ඬ": "nd", "ඳ": "nd", "ඟ": "ng", "ඹ": "mb", "ඦ": "nj"})
CHAT_SIGN = dict(CAREFUL_SIGN)
CHAT_SIGN.update({"ෑ": "aee"})
CHAT_VOWEL = dict(CAREFUL_VOWEL)
CHAT_VOWEL.update({"ඈ": "aee"})
# A long vowel at the end of a word, written short.
# ෑ keeps its aee: නෑ is typed naee, the way that tells it from නැ.
CHAT_FINAL_SHORT = {"aa": "a", "ee": "e", "ii": "i", "oo": "o", "uu": "u"}

STYLES = {
    "careful": (CAREFUL_CONSONANT, CAREFUL_SIGN, CAREFUL_VOWEL, CAREFUL_MARK),
    "casual": (CASUAL_CONSONANT, CASUAL_SIGN, CASUAL_VOWEL, CASUAL_MARK),
    "chat": (CHAT_CONSONANT, CHAT_SIGN, CHAT_VOWEL, CAREFUL_MARK),
}


def _habits(word):
    """The per-person choices, fixed for a word: ව as w or v; and for the
    casual typist ැ/ඇ as a or e."""
    h = zlib.crc32(word.encode("utf-8"))
    return {"v": "v" if h & 1 else "w", "ae": "e" if h & 2 else "a"}


def _next_consonant(us, unit):
    i = next(k for k, x in enumerate(us) if x is unit)
    return us[i + 1][1] if i + 1 < len(us) and us[i + 1][0] == "C" else None


def type_word(word, style):
    """The Latin letters typed for `word`, or None when the word is not
    well-formed Sinhala."""
    us = sinhala.units(word)
    if not us:
        return None
    cons, signs, vowels, marks = STYLES[style]
    habit = _habits(word)
    out = []
    for u in us:
        if u[0] == "V":
            v = vowels[u[1]]
            if style == "casual" and u[1] == "ඇ":
                v = habit["ae"]
            out.append(v)
        elif u[0] == "M":
            m = marks[u[1]]
            if style == "casual" and u[1] == "\u0d82" and _next_consonant(us, u) in ("ග", "ක", "හ"):
                m = "n"  # ඉංග්‍රීසි is typed ingrisi, සිංහල sinhala
            out.append(m)
        else:
            c = cons[u[1]]
            if u[1] == "ව":
                c = habit["v"]
            s = signs[u[2]]
            if style == "casual" and u[2] == "ැ":
                s = habit["ae"]
            if (style == "chat" and u is us[-1] and u[1] == "ය" and u[2] == "ි"
                    and len(us) > 1 and us[-2][0] != "M"
                    and us[-2][0] == "C" and us[-2][2] != ""):
                c = ""  # ලස්සනයි: lassanai
            out.append((c, s) if style == "chat" else c + s)
    if style == "chat":
        return _chat_join(out)
    return "".join(out)


def _chat_join(pieces):
    """The chat typist's word: a long vowel at its end written short."""
    last = pieces[-1]
    if isinstance(last, tuple):
        c, s = last
        pieces[-1] = c + CHAT_FINAL_SHORT.get(s, s)
    else:
        pieces[-1] = CHAT_FINAL_SHORT.get(last, last)
    return "".join(p if isinstance(p, str) else p[0] + p[1] for p in pieces)
