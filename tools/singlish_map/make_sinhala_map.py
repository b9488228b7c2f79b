#!/usr/bin/env python3
"""Builds data/sinhala_map.json, the shared Singlish-to-Sinhala map.

Hybrid mode converts a typed word through this map before anything else,
so the map holds, for the real Sinhala words people type, the lower-case
spellings they use for them and that the transliterator does not already
turn into the right word by itself.

Sources (Debian packages; see data/LICENSES.md):
  * frequencies: the "rank" half of the Sinhala message catalogues listed
    in catalogues.txt (the "eval" half is never read here); every
    well-formed word they use is in the vocabulary;
  * words: the OCR word list of tesseract-ocr-sin and the expanded
    hunspell-si dictionary; a word they hold weighs a little more than a
    misspelling seen as often;
  * casual_words.tsv: the commonest everyday words, ranked first;
  * English: data/english_words.txt and SCOWL's size levels, to keep out
    keys that are common English words (english_keep.txt lists the
    reviewed exceptions).

How a key gets its options:
  every word gets its spellings from sinhala.spellings, each with a cost
  (0 for the careful spelling, more for each casual change); a word's
  weight is its rank in the casual list or its catalogue count; a key's
  candidates are scored weight * exp(-cost). The best candidate is the
  first option; a second one is kept only when it is a real rival (a
  word with evidence of its own scoring at least RIVAL_RATIO of the
  first). A key whose only option is what `tavrin-convert transliterate`
  gives for it is left out: it needs no entry.

The output depends only on the packages' contents: every set is sorted
before it is written, so the same packages give the same bytes.

Usage: make_sinhala_map.py --convert PATH/tavrin-convert [--cache DIR]
                           [--english FILE] [--out FILE] [--lock FILE] [--quiet]
"""

import argparse
import json
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import sinhala  # noqa: E402
import sources  # noqa: E402
import spoken  # noqa: E402

ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DEFAULT_OUT = os.path.join(ROOT, "data", "sinhala_map.json")
DEFAULT_ENGLISH = os.path.join(ROOT, "data", "english_words.txt")

# A word in the casual list counts as if the catalogues held it
# CASUAL_TOP / sqrt(rank + 1) times: the first ones as often as the
# commonest catalogue words, the last ones still well above most.
CASUAL_TOP = 800.0
# The reviewed list of spoken words (spoken_words.tsv): the weight of a
# word of each tier, as if the catalogues held it that often. Tier 1, the
# words of nearly every message, leads nearly every key it shares; tier 3
# still beats a word the catalogues hold a few times.
SPOKEN_TIER_WEIGHT = {1: 300.0, 2: 80.0, 3: 20.0}
# Only the words of this tier and above may stand as a second option: a
# chooser is worth opening for the words of nearly every message, not for
# every spoken word that shares a key with a written one.
SPOKEN_RIVAL_TIER = 1
# A word that both dictionaries hold (hunspell-si's stems with the forms
# its affix rules make, and the OCR word list) but no text of the ranking
# half uses: it may take a key that no word seen in a text claims. A word
# of one list only gets no keys: as many keys again, for a few words.
DICTIONARY_WEIGHT = {2: 0.3}
# The particles ලු and ත් are joined to the spoken words of this tier and
# above: the commonest words take them most, and each form is a few keys.
PARTICLE_TIER = 1
# Spoken forms are derived (spoken.py) only from words this heavy: a
# derivation from a word seen once or never is mostly noise.
SPOKEN_DERIVATION_MIN_WEIGHT = 2.0
# A word typed exactly as the transliterator spells it scores this many
# times its weight: a careful typist's spelling says which word is meant
# (kara is කර, karaa කරා), and a spoken word must be clearly commoner to
# take that key from it.
CAREFUL_BOOST = 3.0
# How fast a spelling loses weight as it moves away from the careful one.
COST_SCALE = 2.0
# Added to a catalogue count by how many word lists hold the word: a word
# the dictionaries know beats a misspelling seen as often.
LIST_WEIGHT = {2: 0.5, 1: 0.25, 0: 0.0}
# A second option must score this share of the first...
RIVAL_RATIO = 0.3
# ... and have evidence of its own: in the casual list or seen this often.
RIVAL_MIN_COUNT = 3
MAX_OPTIONS = 3
# The dictionary's own list of words that are Sinhala in lower case.
AMBIGUOUS_WORDS = frozenset("ada age ala ale api ara are ate amma kala mala mama nana pita sala lanka".split())
# SCOWL levels up to this one are common English: such a key stays out of
# the map unless english_keep.txt lists it.
COMMON_ENGLISH_LEVEL = 50
# A key that is a rarer English word needs a Sinhala word with this much
# weight (seen in a catalogue a few times, or in the casual list).
ENGLISH_KEY_MIN_WEIGHT = 3.0
# Spellings generated per word, by the weight of the word.
SPELLING_BUDGET = ((50.0, 5.0, 64), (1.0, 3.5, 24), (0.0, 0.7, 3))


def _list_rows(path):
    """(line number, word, the other tab-separated columns) of a reviewed
    word list, comments and blank lines skipped; stops the build at a
    word that is not well-formed Sinhala or is listed twice."""
    name = os.path.basename(path)
    seen = set()
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            word, *rest = line.split("\t")
            word = word.strip()
            if not sinhala.well_formed(word):
                raise SystemExit(f"{name}:{n}: not well-formed Sinhala: {word!r}")
            if word in seen:
                raise SystemExit(f"{name}:{n}: repeated word {word}")
            seen.add(word)
            yield n, word, rest


def _keys(path, n, text):
    """The listed spellings of one line: lower-case a-z words."""
    keys = text.split()
    for k in keys:
        if not (k.isascii() and k.isalpha() and k == k.lower()):
            raise SystemExit(f"{os.path.basename(path)}:{n}: bad key {k!r}")
    return keys


def read_casual(path=os.path.join(HERE, "casual_words.tsv")):
    """[(word, [keys])] in rank order."""
    return [(word, _keys(path, n, " ".join(rest))) for n, word, rest in _list_rows(path)]


SPOKEN_LISTS = ("spoken_words.tsv", "spoken_verbs.tsv")


def read_spoken_lists(names=SPOKEN_LISTS):
    """The reviewed spoken words of both lists (the verb forms are kept
    apart): [(word, tier, [keys])]. A word in both counts once, with the
    better tier and the keys of both."""
    merged = {}
    order = []
    for name in names:
        for word, tier, keys in read_spoken(os.path.join(HERE, name)):
            if word not in merged:
                merged[word] = (tier, list(keys))
                order.append(word)
            else:
                t, k = merged[word]
                merged[word] = (min(t, tier), k + [x for x in keys if x not in k])
    return [(w, merged[w][0], merged[w][1]) for w in order]


def read_spoken(path):
    """[(word, tier, [keys])] in the list's order; [] without the list."""
    if not os.path.exists(path):
        return []
    rows = []
    for n, word, rest in _list_rows(path):
        try:
            tier = int(rest[0])
        except (IndexError, ValueError):
            tier = 0
        if tier not in SPOKEN_TIER_WEIGHT:
            raise SystemExit(f"{os.path.basename(path)}:{n}: bad tier")
        rows.append((word, tier, _keys(path, n, rest[1] if len(rest) > 1 else "")))
    return rows


def context_keys(path):
    """The keys of the words that are both English and Singlish, which the
    interpreter decides by the sentence: the map leaves them alone."""
    if not os.path.exists(path):
        return set()
    keys = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                keys.add(line.split("\t", 1)[0].strip())
    return keys


def read_word_list(path):
    out = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            w = line.split("#", 1)[0].strip()
            if w:
                out.append(w)
    return out


def catalogue_counts(cache_dir, dev, log):
    """Word counts of the "rank" half of the catalogues."""
    pkgs = sources.catalogue_packages("rank", dev)
    texts = sources.catalogue_texts(pkgs, cache_dir)
    counts = {}
    for p in pkgs:
        for t in texts[p]:
            for w in sources.sinhala_tokens(t):
                counts[w] = counts.get(w, 0) + 1
    log(f"catalogues: {len(pkgs)} packages, {sum(counts.values())} running words, {len(counts)} distinct")
    return counts


def word_weights(casual, counts, tess, hun, spoken_list=(), derived=None):
    """{word: weight} for the vocabulary, and the set of words with
    evidence enough to stand as a rival or behind an English key. The
    spoken forms that took their weight from a derivation go into
    `derived` when it is given."""
    derived = set() if derived is None else derived
    weights = {}
    evidenced = set()
    for w in sorted(tess | hun | set(counts)):
        if not sinhala.well_formed(w):
            continue
        c = counts.get(w, 0)
        lists = (w in tess) + (w in hun)
        if c == 0:
            # A dictionary word that no text of the ranking half uses
            # weighs little: it takes only keys that no word of the texts
            # or the lists claims, and never stands as a rival.
            if DICTIONARY_WEIGHT.get(lists):
                weights[w] = DICTIONARY_WEIGHT[lists]
            continue
        weights[w] = c + LIST_WEIGHT[lists]
        if c >= RIVAL_MIN_COUNT:
            evidenced.add(w)
    for rank, (w, _) in enumerate(casual):
        weights[w] = max(weights.get(w, 0.0), CASUAL_TOP / math.sqrt(rank + 1))
        evidenced.add(w)
    for w, tier, _ in spoken_list:
        weights[w] = max(weights.get(w, 0.0), SPOKEN_TIER_WEIGHT[tier])
        if tier <= SPOKEN_RIVAL_TIER:
            evidenced.add(w)
    add_spoken_forms(weights, derived)
    add_particle_forms(weights, spoken_list, derived)
    listed = {w for w, _ in casual} | {w for w, _, _ in spoken_list}
    return merge_joiner_forms(weights, evidenced, listed)


def spoken_vocabulary(spoken_list, weights, derived):
    """The words that are in the vocabulary as spoken words: those of the
    reviewed lists and the derived forms."""
    words = {w for w, _, _ in spoken_list} | derived
    return {w for w in words if w in weights}


def add_particle_forms(weights, spoken_list, derived):
    """The reviewed spoken words with ලු and ත් joined (spoken.py), with a
    share of the word's weight, unless the form weighs more already."""
    for w, tier, _ in spoken_list:
        if tier > PARTICLE_TIER:
            continue
        base = SPOKEN_TIER_WEIGHT[tier]
        for form, share in spoken.particle_forms(w):
            if base * share > weights.get(form, 0.0):
                weights[form] = base * share
                derived.add(form)


def add_spoken_forms(weights, derived):
    """Gives the spoken forms of the weightier words (spoken.py) a share of
    their weight, unless the form weighs more already."""
    shares = {}
    for w in sorted(weights):
        base = weights[w]
        if base < SPOKEN_DERIVATION_MIN_WEIGHT:
            continue
        for form, share in spoken.spoken_forms(w):
            shares[form] = max(shares.get(form, 0.0), base * share)
    for form, weight in shares.items():
        if weight > weights.get(form, 0.0):
            weights[form] = weight
            derived.add(form)


def merge_joiner_forms(weights, evidenced, casual_words):
    """Keeps one form of words that differ only by zero width joiners
    (ක්‍ෂ and ක්ෂ, වර්‍ග and වර්ග look alike and are typed alike): the
    casual list's form, else the one the texts use most, else the one
    with joiners where the transliterator puts them (where a virama meets
    ය, ර or ෂ); it takes the others' weight. The texts' own habit beats
    the transliterator's: the held-out texts were written the same way."""
    groups = {}
    for w in weights:
        groups.setdefault(w.replace(sinhala.ZWJ, ""), []).append(w)
    merged, merged_evidence = {}, set()
    for forms in groups.values():
        keep = max(forms, key=lambda f: (f in casual_words, weights[f],
                                         sinhala.canonical_joiners(f) == f, f))
        merged[keep] = sum(weights[f] for f in forms)
        if any(f in evidenced for f in forms):
            merged_evidence.add(keep)
    return merged, merged_evidence


def budget(weight):
    for floor, max_cost, limit in SPELLING_BUDGET:
        if weight >= floor:
            return max_cost, limit
    return SPELLING_BUDGET[-1][1:]


def candidates_by_key(weights, casual, spoken_list=(), careful_keys=None):
    """{key: {word: best score}}. With `careful_keys` (a dict), also
    {key: words whose careful spelling it is}."""
    table = {}

    def add(key, word, score):
        slot = table.setdefault(key, {})
        if score > slot.get(word, 0.0):
            slot[word] = score

    for w in sorted(weights):
        weight = weights[w]
        max_cost, limit = budget(weight)
        for key, cost in sinhala.spellings(w, max_cost, limit):
            add(key, w, weight * math.exp(-COST_SCALE * cost))
            if cost == 0 and careful_keys is not None:
                careful_keys.setdefault(key, set()).add(w)
    listed = list(casual) + [(w, keys) for w, _, keys in spoken_list]
    for w, keys in listed:
        w = w if w in weights else w.replace(sinhala.ZWJ, "")
        if w not in weights:
            continue  # merged into its other form
        for k in keys:
            add(k, w, weights[w])  # a listed spelling costs nothing
    return table


def choose_options(cands, evidenced, spoken_words=frozenset(), careful=frozenset(),
                   listed_spoken=frozenset()):
    """The options of one key, best first. A rival must be a different
    word, not another spelling of one already offered (same skeleton):
    offering ඇතුළත් beside ඇතුලත් only makes the user choose between a
    word and its misspelling, nor the same word with its last vowel
    short or long (ගිය and ගියා, which one key gives for both: the
    weightier takes it and the other is typed with its careful
    spelling, giyaa or giya as the case may be). `careful` are the words the key is the
    careful spelling of: against a spoken word that reaches the key by a
    casual spelling, such a word (with evidence) counts CAREFUL_BOOST
    times, since whoever types a word exactly as the transliterator
    spells it means that word."""
    cands = dict(cands)
    rivals = [w for w in cands if w in spoken_words and w not in careful]
    if careful and rivals:
        for w in careful:
            # Not against the same word with its last vowel long (ගිය and
            # ගියා): writing that vowel short is the commonest habit of
            # all, so the key is as much the long word's.
            if (w in cands and w in evidenced
                    and not any(sinhala.final_length_skeleton(r) == sinhala.final_length_skeleton(w)
                                for r in rivals)):
                cands[w] *= CAREFUL_BOOST
    ranked = sorted(cands.items(), key=lambda kv: (-kv[1], kv[0]))
    best_word, best = ranked[0]
    options = [best_word]

    def shapes_of(w):
        return {sinhala.skeleton(w), sinhala.loose_skeleton(w), sinhala.final_length_skeleton(w)} - {None}

    shapes = shapes_of(best_word)
    for w, s in ranked[1:]:
        if len(options) == MAX_OPTIONS or s < RIVAL_RATIO * best:
            break
        own = shapes_of(w)
        if w in evidenced and not own & shapes:
            options.append(w)
            shapes |= own
    if 2 <= len(options) < MAX_OPTIONS:
        # A chooser opens anyway: a listed spoken word that differs from
        # an option only by the length of its last vowel (එකා beside එක)
        # joins it, whatever its score, instead of being lost to the key.
        taken = {sinhala.skeleton(o) for o in options}
        for w, _ in ranked[1:]:
            if len(options) == MAX_OPTIONS:
                break
            if (w not in options and w in listed_spoken and sinhala.skeleton(w) not in taken
                    and sinhala.final_length_skeleton(w) in
                    {sinhala.final_length_skeleton(o) for o in options}):
                options.append(w)
                taken.add(sinhala.skeleton(w))
    return options, best_word


def english_blocked(key, english, levels, keep, best_weight):
    """Whether a key stays out of the map as English. Only a key that the
    English list holds can stay English at all: any other is converted
    anyway, so it had better be converted right."""
    if key in keep or key not in english:
        return False
    level = levels.get(key)
    if level is not None and level <= COMMON_ENGLISH_LEVEL:
        return True
    if key in english and best_weight < ENGLISH_KEY_MIN_WEIGHT:
        return True
    return False


def transliterate_all(convert, keys, chunk=4000):
    """{key: what `tavrin-convert transliterate` gives for it}."""
    out = {}
    for i in range(0, len(keys), chunk):
        part = keys[i:i + chunk]
        res = subprocess.run([convert, "transliterate", "--"] + part, check=True,
                             stdout=subprocess.PIPE).stdout.decode("utf-8").split("\n")
        if len(res) < len(part):
            raise SystemExit("tavrin-convert transliterate gave too few lines")
        out.update(zip(part, res))
    return out


def build(args, log):
    casual = read_casual()
    spoken_list = read_spoken_lists()
    context = context_keys(os.path.join(ROOT, "data", "context_words.tsv"))
    keep = set(read_word_list(os.path.join(HERE, "english_keep.txt")))
    tess = sources.tesseract_words()
    hun = sources.hunspell_words()
    log(f"word lists: tesseract {len(tess)}, hunspell {len(hun)}, both {len(tess & hun)}")
    counts = catalogue_counts(args.cache, args.dev, log)
    derived = set()
    weights, evidenced = word_weights(casual, counts, tess, hun, spoken_list, derived)
    log(f"spoken list: {len(spoken_list)} words; vocabulary: {len(weights)} words, "
        f"{len(evidenced)} with evidence")
    careful_keys = {}
    table = candidates_by_key(weights, casual, spoken_list, careful_keys)
    spoken_words = spoken_vocabulary(spoken_list, weights, derived)
    listed = {w for w, _, _ in spoken_list if w in weights}
    english = sources.english_words(args.english)
    levels = sources.scowl_levels()

    keys = sorted(k for k in table if len(k) >= 2 and k.isalpha())
    translit = transliterate_all(args.convert, keys)
    chosen = {}
    dropped_english = 0
    for key in keys:
        if key in context:
            continue  # the sentence decides it (data/context_words.tsv)
        options, best_word = choose_options(table[key], evidenced, spoken_words,
                                            careful_keys.get(key, frozenset()), listed)
        if english_blocked(key, english, levels, keep, weights.get(best_word, 0.0)):
            dropped_english += 1
            continue
        chosen[key] = options
    # The transliterator only sees a word that the English list does not
    # keep, so an English key needs its entry even when it is the
    # transliteration.
    result = {k: v for k, v in chosen.items()
              if v != [translit[k]] or (k in english and k not in AMBIGUOUS_WORDS)}
    log(f"keys: {len(table)} spelled, {dropped_english} kept out as English, "
        f"{len(chosen) - len(result)} left to the transliterator, {len(result)} kept, "
        f"{sum(len(v) > 1 for v in result.values())} with a choice")
    return result


def write_map(result, path):
    lines = ["{",
             '  "comment": "Singlish to Sinhala map, generated by tools/singlish_map/'
             'make_sinhala_map.py from Debian packages; GPL-3.0-or-later, see data/LICENSES.md",']
    items = sorted(result.items())
    for i, (k, v) in enumerate(items):
        sep = "," if i + 1 < len(items) else ""
        lines.append(f"  {json.dumps(k)}: {json.dumps(v, ensure_ascii=False)}{sep}")
    lines.append("}")
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(tmp, path)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--convert", required=True, help="the tavrin-convert program")
    ap.add_argument("--cache", default=os.path.join(ROOT, "build", "catalogue-debs"),
                    help="folder for the downloaded catalogue packages")
    ap.add_argument("--english", default=DEFAULT_ENGLISH)
    ap.add_argument("--out", default=DEFAULT_OUT)
    ap.add_argument("--lock", default=os.path.join(HERE, "sources.lock"),
                    help="where to record the versions of the source packages")
    ap.add_argument("--quiet", action="store_true")
    ap.add_argument("--dev", action="store_true",
                    help="rank with half of the ranking catalogues only (to try out weights; "
                         "evaluate with evaluate.py --dev)")
    args = ap.parse_args()
    log = (lambda s: None) if args.quiet else (lambda s: print(s, file=sys.stderr))
    result = build(args, log)
    write_map(result, args.out)
    write_lock(args)


def write_lock(args):
    """Records the versions of the source packages next to the map, so
    that a check can tell a change of the generator from a change of the
    packages."""
    pkgs = [p for p, _ in sources.read_catalogue_list()]
    versions = sources.source_versions(sources.fetch_packages(pkgs, args.cache))
    with open(args.lock, "w", encoding="utf-8", newline="\n") as f:
        f.write("# Versions of the Debian packages data/sinhala_map.json was made from.\n")
        for p, v in versions.items():
            f.write(f"{p} {v}\n")


if __name__ == "__main__":
    main()
