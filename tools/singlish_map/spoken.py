"""Spoken forms of written Sinhala words.

Written Sinhala (the texts the map's frequencies come from) and spoken
Sinhala (what people type in chat) inflect the same words differently:
the written past ගියේය is ගියා in speech, the written locative ගමෙහි is
ගමේ, the present කරයි is කරනවා. The rules below derive the spoken forms
from the forms the vocabulary has, each with a share of the weight of
the word it comes from. They are endings only, so each rule names the
shape of the word it applies to; a rule that would make a malformed word
makes nothing.

The spoken forms they make are not evidence of their own: the generator
never offers one as a second option, so a wrong derivation can at most
take a key that nothing better claims.
"""

import sinhala

# (written ending, spoken ending, share of the weight, least units of the
# whole word). The endings are plain strings of code points.
RULES = (
    # The written past in -ේය: ගියේය, කළේය, බැලුවේය, ආවේය.
    ("ේය", "ා", 0.5, 3),
    # The written emphatic past without ය: ගියේ stays, and gives ගියා.
    ("ුවේ", "ුවා", 0.3, 3),
    ("ුණේ", "ුණා", 0.3, 3),
    # The written locative -ෙහි: ගමෙහි, පාරෙහි.
    ("ෙහි", "ේ", 0.5, 3),
    # The written present -යි after a stem in a: කරයි, බලයි, යයි.
    ("යි", "නවා", 0.3, 3),
    # The infinitive -න්න gives the hortative and the participle in -ලා.
    ("න්න", "මු", 0.2, 3),
    ("න්න", "ලා", 0.15, 3),
    ("න්න", "නවා", 0.3, 3),
    # The present -නවා gives its question, its emphatic, its negative, the
    # infinitive, the participle in -ලා, the hortative and "I will".
    ("නවා", "නවද", 0.3, 3),
    ("නවා", "න්නේ", 0.3, 3),
    ("නවා", "න්නෑ", 0.15, 3),
    ("නවා", "න්න", 0.3, 3),
    ("නවා", "ලා", 0.2, 3),
    ("නවා", "මු", 0.2, 3),
    ("නවා", "න්නම්", 0.2, 3),
    # A word in -ා gives the emphatic past and the vocative in -ේ: ගියා
    # ගියේ, ආවා ආවේ, අක්කා අක්කේ, මාමා මාමේ.
    ("ා", "ේ", 0.2, 2),
    # The written definite noun in -ය loses it in speech where it takes
    # the locative: කාලය කාලේ, ප්‍රශ්නය ප්‍රශ්නේ.
    ("ය", "ේ", 0.2, 3),
    # The indefinite -ක් before the joined "and" and "also": එකක් එකකුයි
    # එකකුත්, කෙනෙක් කෙනෙකුත්.
    ("ක්", "කුයි", 0.1, 3),
    ("ක්", "කුත්", 0.1, 3),
)
# Endings added to a word that ends in the inherent vowel (a noun or an
# adjective: ගම, පාර, ලස්සන, හොඳ): the spoken locative and the emphatic.
ADDED = (
    ("ේ", 0.2, 2),   # ගමේ, පාරේ, කඩේ: the inherent vowel becomes ේ
    ("යි", 0.15, 2),  # ලස්සනයි, හොඳයි
)


def _ends_in_inherent_vowel(us):
    return us[-1][0] == "C" and us[-1][2] == "a"


def spoken_forms(word):
    """[(spoken form, share of the word's weight)] for one written word;
    each form well-formed and different from the word."""
    us = sinhala.units(word)
    if not us:
        return []
    out = {}

    def add(form, share):
        if form != word and sinhala.well_formed(form) and share > out.get(form, 0.0):
            out[form] = share

    for ending, spoken, share, least in RULES:
        if len(us) >= least and word.endswith(ending):
            stem = word[:-len(ending)]
            if ending in ("යි", "ය") and not _ends_in_inherent_vowel(sinhala.units(stem) or [("V", "")]):
                continue  # only after a stem in a: කර-යි, not ඇ-යි
            if ending == "ා" and word.endswith("නවා"):
                continue  # the present has its own emphatic, -න්නේ
            if ending == "ය":
                add(stem + spoken, share)  # the stem's a becomes ේ
                continue
            add(stem + spoken, share)
    # The emphatic -යි after a word in ු or ි: ඉතුරු ඉතුරුයි, ලේසි ලේසියි.
    if len(us) >= 2 and us[-1][0] == "C" and us[-1][2] in ("ු", "ි"):
        add(word + "යි", 0.15)
    # Not after a ය that follows a: a written noun in -ය (ප්‍රශ්නය) is
    # already inflected. After ි it is the noun's own (හන්දිය හන්දියේ).
    if (len(us) >= 2 and _ends_in_inherent_vowel(us)
            and not (us[-1][1] == "ය" and us[-2][0] == "C" and us[-2][2] == "a")):
        for ending, share, least in ADDED:
            if len(us) < least:
                continue
            if ending == "ේ":
                add(word + "\u0dda", share)  # the consonant's a becomes ේ
            else:
                add(word + ending, share)
    return sorted(out.items())


# The particles that speech joins to a word: ලු (so they say) and ත්
# (also, even). They go on the reviewed spoken words only: on a written
# word they make forms nobody types.
PARTICLE_SHARE = 0.1


def particle_forms(word):
    """[(form, share)]: the word with ලු and with ත් joined, where it ends in
    a vowel (the present's -නවා shortens before ලු: යනවලු)."""
    us = sinhala.units(word)
    if not us or us[-1][0] == "M" or (us[-1][0] == "C" and us[-1][2] == ""):
        return []
    hearsay = word[:-1] + "ලු" if word.endswith("නවා") else word + "ලු"
    out = {hearsay: PARTICLE_SHARE, word + "ත්": PARTICLE_SHARE}
    return sorted((f, s) for f, s in out.items() if sinhala.well_formed(f))
