/*
 * Loads the word list, the Sinhala map, the personal words and the context words, and ranks the
 * candidates for a typed word. initialize reads the files into Sources, and initialize_from builds
 * a fresh Tables from them and swaps it in under swap_mutex_. Queries copy the shared pointer and
 * read that snapshot, so a reload never changes tables that a query is using. Only a bad English
 * list makes loading fail; trouble with the other files is logged or passed over. lookup combines
 * map entries, transliteration and the typed word in an order set by the mode.
 */
#include "engine/dictionary.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include "common/text.h"
#include "engine/option_file.h"
#include "engine/transliterator.h"
#include "engine/word_tables.h"

namespace tavrin::engine {
namespace {

// ---- constants --------------------------------------------------------------

struct SpecialWord {
  std::string_view word;
  std::string_view sinhala;
};
// Words the transliterator cannot spell right from their usual romanisation.
// Matched in the typed case.
constexpr std::array<SpecialWord, 1> SPECIAL_WORDS = {{{"lanka", "\u0DBD\u0D82\u0D9A\u0DCF"}}};

// Romanised Sinhala words that are also English: lower case means Sinhala,
// a capital first letter means English.
constexpr std::array<std::string_view, 16> AMBIGUOUS_WORDS = {
    "ada",  "age",  "ala",  "ale",  "api",  "ara",  "are",  "ate",
    "amma", "kala", "mala", "mama", "nana", "pita", "sala", "lanka"};

// Expects a word already in lower case; the typed case is judged separately by starts_upper.
bool is_ambiguous(std::string_view lower) {
  return std::find(AMBIGUOUS_WORDS.begin(), AMBIGUOUS_WORDS.end(), lower) != AMBIGUOUS_WORDS.end();
}

// Returns a pointer into the constant table, or null. "Lanka" with a capital is not found here,
// and is then handled as an ambiguous word by lookup.
const SpecialWord* find_special(std::string_view word) {
  for (const auto& s : SPECIAL_WORDS)
    if (s.word == word)
      return &s;
  return nullptr;
}

bool starts_upper(std::string_view s) {
  return !s.empty() && text::is_ascii_upper(static_cast<unsigned char>(s[0]));
}

bool has_latin_letter(std::string_view s) {
  return std::any_of(s.begin(), s.end(),
                     [](char c) { return text::is_ascii_letter(static_cast<unsigned char>(c)); });
}

// ---- loaders -------------------------------------------------------------

std::string file_name(const std::filesystem::path& p) {
  return text::path_to_utf8(p.filename());
}

// Why the list read is no word list, if it is not. The shipped list holds
// some 400,000 words; an empty file, one whose lines are mostly not words (a
// file of another kind put in its place, a damaged copy) or one cut down to a
// few words would turn nearly every English word typed into Sinhala, so a
// list of fewer than kMinEnglishWords different words is refused whatever
// else it holds.
std::optional<std::string> word_list_fault(const StringSet& words, bool file_empty) {
  // The order of the tests picks the most telling message: 10 words among 50 other lines is
  // reported as no word list, not as a short one. Equal numbers of words and other lines pass that
  // test and are left to the minimum.
  const std::size_t good = words.word_count(), bad = words.other_lines();
  if (file_empty)
    return "the file is empty";
  if (good == 0 && bad == 0)
    return "it holds no words";
  if (good == 0)
    return "it is not a word list: none of its " + text::with_thousands(bad) +
           (bad == 1 ? " line is a word" : " lines is a word");
  if (bad > good)
    return "it is not a word list: " + text::with_thousands(bad) +
           " of its lines are not words and only " + text::with_thousands(good) +
           (good == 1 ? " is" : " are");
  if (good < Dictionary::kMinEnglishWords)
    return "it holds only " + text::with_thousands(good) + (good == 1 ? " word" : " words") +
           "; a word list has at least " + text::with_thousands(Dictionary::kMinEnglishWords);
  return std::nullopt;
}

// english_words.txt: one word a line, trimmed and lower-cased, blank lines skipped.
std::optional<StringSet> load_english(Dictionary::Source& source, std::string* error) {
  if (!source.text) {
    if (error)
      *error = source.error;
    return std::nullopt;
  }
  if (source.text->size() > UINT32_MAX) {
    if (error)
      *error = "the file is too large";
    return std::nullopt;
  }
  // Noted before the text is moved into the set, since the moved-from string can no longer tell.
  const bool empty = source.text->empty();
  StringSet words;
  words.build_from_lines(std::move(*source.text));
  if (auto fault = word_list_fault(words, empty)) {
    if (error)
      *error = std::move(*fault);
    return std::nullopt;
  }
  return words;
}

// absent means the file was not found, failed that it could not be read or parsed. The two are
// kept apart because a missing personal word file is normal and gets no warning.
enum class LoadStatus { ok, absent, failed };

// ---- context_words.tsv -------------------------------------------------------

bool is_sinhala_consonant(char32_t c) {
  // The excluded values are unassigned code points inside the consonant range.
  return c >= 0x0D9A && c <= 0x0DC6 && c != 0x0DB2 && c != 0x0DBC && c != 0x0DBE && c != 0x0DBF;
}
// Independent vowels, which need no consonant before them, unlike the vowel signs below.
bool is_sinhala_vowel(char32_t c) {
  return c >= 0x0D85 && c <= 0x0D96;
}
bool is_sinhala_vowel_sign(char32_t c) {
  return (c >= 0x0DCF && c <= 0x0DDF && c != 0x0DD5 && c != 0x0DD7) || c == 0x0DF2 || c == 0x0DF3;
}
bool is_sinhala_modifier(char32_t c) {  // candrabindu, anusvara, visarga
  return c >= 0x0D81 && c <= 0x0D83;
}
// Removes the inherent vowel of the consonant before it, and so may only follow a consonant.
constexpr char32_t kVirama = 0x0DCA;
constexpr char32_t kZeroWidthJoiner = 0x200D;

bool is_key_word(std::string_view key) {
  return !key.empty() &&
         std::all_of(key.begin(), key.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// The log lines name lines by number: what a line holds may be anything.
std::string context_line_fault(std::string_view line, std::string_view& key,
                               std::string_view& sinhala) {
  // Returns an empty string for a good line. key and sinhala are views into line, and may be only
  // partly set when a fault comes back, so the caller must use them only after checking the
  // result. The key is tested untrimmed, so a space before the tab is a fault.
  const std::size_t tab = line.find('\t');
  if (tab == std::string_view::npos)
    return "no tab between the word and its Sinhala";
  key = line.substr(0, tab);
  if (!is_key_word(key))
    return "the word is not lower-case letters a-z";
  std::string_view rest = line.substr(tab + 1);
  // The Sinhala ends at a second tab or a #, whichever comes first. After it only a comment may
  // follow: a note beginning with # is accepted, another word in a third column is not.
  const std::size_t end = rest.find_first_of("\t#");
  sinhala = text::trim_space(rest.substr(0, end));
  if (end != std::string_view::npos) {
    const std::string_view after = text::trim_space(rest.substr(end));
    if (!after.empty() && after[0] != '#')
      return "more than one Sinhala word after the tab";
  }
  if (sinhala.empty())
    return "no Sinhala after the tab";
  if (!is_sinhala_word(sinhala))
    return "what follows the tab is not a well-formed Sinhala word";
  return {};
}

LoadStatus load_options(const Dictionary::Source& source, OptionFileRules rules, OptionTable& table,
                        std::string& error) {
  // A source without text never reaches the parser; its read error is passed on as the reason.
  if (!source.text) {
    error = source.error;
    return source.not_found ? LoadStatus::absent : LoadStatus::failed;
  }
  return read_option_file(*source.text, rules, table, error) ? LoadStatus::ok : LoadStatus::failed;
}

// ---- candidate lists -----------------------------------------------------

using Group = std::span<const std::string>;
// The group only points at s, so the string must live until build_unique_ has copied it.
Group one(const std::string& s) {
  return {&s, 1};
}

// Joins the groups in order, skipping empty strings and repeats.
std::vector<std::string> build_unique_(std::initializer_list<Group> groups) {
  // The first place of a string wins: the groups {a}, {b, a} and {c} give a, b, c. The search is
  // linear, which suits the short lists built here.
  std::vector<std::string> out;
  for (const Group& g : groups)
    for (const std::string& s : g)
      if (!s.empty() && std::find(out.begin(), out.end(), s) == out.end())
        out.push_back(s);
  return out;
}

}  // namespace

// Filled while only initialize_from holds it; once published through tables_ it is handed out as
// const and no longer changed.
struct Dictionary::Tables {
  StringSet english_words;    // _english_words
  OptionTable sinhala_map;    // _sinhala_map
  OptionTable my_words;       // _my_words
  OptionTable context_words;  // one option a key
};

// Walks the code points as a small state machine and refuses the first one that cannot follow its
// predecessor. 0D9A 0DCA 200D 0DBB passes as consonant, virama, joiner, consonant, while a vowel
// sign at the start of the word fails. Empty text and invalid UTF-8 are refused before the walk.
bool is_sinhala_word(std::string_view utf8) {
  if (utf8.empty() || !text::is_valid_utf8(utf8))
    return false;
  // After: nothing yet or a finished syllable (open), a consonant, a virama
  // after one, the joiner after that, a vowel or vowel sign, a modifier.
  enum class At { open, consonant, virama, joiner, vowel, modifier };
  At at = At::open;
  for (const char32_t c : text::to_u32(utf8)) {
    // Tested before the joiner state, so that a consonant is the one thing allowed after a joiner.
    // It may follow any other state too, because it begins a new syllable.
    if (is_sinhala_consonant(c)) {
      at = At::consonant;
    } else if (at == At::joiner) {
      return false;  // a joiner binds two consonants
    } else if (is_sinhala_vowel(c)) {
      at = At::vowel;
    } else if (c == kVirama || is_sinhala_vowel_sign(c)) {
      // A sign moves the state to vowel, so a second sign on the same consonant is refused here.
      if (at != At::consonant)
        return false;
      at = c == kVirama ? At::virama : At::vowel;
    } else if (c == kZeroWidthJoiner) {
      if (at != At::virama)
        return false;
      at = At::joiner;
    } else if (is_sinhala_modifier(c)) {
      // A modifier closes the syllable: after one, a second modifier or a vowel sign is refused.
      if (at != At::consonant && at != At::vowel)
        return false;
      at = At::modifier;
    } else {
      return false;
    }
  }
  // A word may end in a bare virama, but a joiner at the end has nothing to bind.
  return at != At::joiner;
}

ContextList parse_context_words(std::string_view text) {
  ContextList list;
  // A byte order mark left in place would become part of the first line, and its key would fail
  // the a-z test.
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    text.remove_prefix(3);
  // The views stay valid because text outlives this map; what goes into the result is copied into
  // strings.
  std::unordered_map<std::string_view, std::size_t> line_of;  // views into `text`
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos)
      end = text.size();
    std::string_view line = text.substr(start, end - start);
    // Advanced before any continue below, so every pass moves on. Without a final newline, start
    // ends one past the size and the loop stops.
    start = end + 1;
    // Blank and comment lines are counted too, so the number matches the line in the file.
    ++number;
    if (!line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    const std::string_view content = text::trim_space(line);
    if (content.empty() || content[0] == '#')
      continue;
    std::string_view key, sinhala;
    std::string fault = context_line_fault(line, key, sinhala);
    if (fault.empty()) {
      const auto [earlier, fresh] = line_of.emplace(key, number);
      if (!fresh)
        fault = "the word " + std::string(key) + " is already on line " +
                std::to_string(earlier->second);
    }
    if (!fault.empty()) {
      // Only the first kDescribed faults keep their text, but skipped_lines counts them all, so
      // load_context_words can log the difference.
      if (list.skipped.size() < ContextList::kDescribed)
        list.skipped.push_back("line " + std::to_string(number) + ": " + fault);
      ++list.skipped_lines;
      continue;
    }
    list.words.push_back(ContextWord{std::string(key), std::string(sinhala), number});
  }
  return list;
}

// ---- modes -------------------------------------------------------------------

LookupMode lookup_mode_from(std::string_view name) {
  if (name == "sinhala_first")
    return LookupMode::sinhala_first;
  if (name == "singlish_always")
    return LookupMode::singlish_always;
  // An unknown or empty name is no error here and gives english_first.
  return LookupMode::english_first;
}

std::string_view to_string(LookupMode mode) {
  switch (mode) {
    case LookupMode::sinhala_first:
      return "sinhala_first";
    case LookupMode::english_first:
      return "english_first";
    case LookupMode::singlish_always:
      return "singlish_always";
  }
  return "english_first";
}

// ---- Dictionary --------------------------------------------------------------

Dictionary::Files Dictionary::default_files(const paths::DataDirs& dirs) {
  // The values are given by position and must keep the order of the fields in Files. Only
  // my_words.json comes from the user folder.
  return {dirs.bundle / "english_words.txt", dirs.bundle / "sinhala_map.json",
          dirs.user / "my_words.json", dirs.bundle / "context_words.tsv"};
}

// Starts with empty tables rather than a null pointer, so queries made before initialize have
// something to read.
Dictionary::Dictionary(LogFn log) : log_(std::move(log)), tables_(std::make_shared<Tables>()) {}
Dictionary::~Dictionary() = default;

std::shared_ptr<const Dictionary::Tables> Dictionary::tables() const {
  // The lock covers only the copy of the pointer. The copy keeps the snapshot alive even if a
  // reload replaces it straight afterwards.
  std::lock_guard lock(swap_mutex_);
  return tables_;
}

Dictionary::Source Dictionary::read_source(const std::filesystem::path& path,
                                           std::uint64_t max_bytes) {
  Source source;
  source.name = file_name(path);
  // A failed read is not reported here: text stays unset, and error and not_found tell the loaders
  // why.
  source.text = files::read_regular_file(path, max_bytes, &source.error, &source.not_found);
  return source;
}

bool Dictionary::initialize(const Files& files, std::string* error) {
  Sources sources{read_source(files.dict_path, files::kWordListLimit), read_source(files.map_path),
                  read_source(files.my_words_path)};
  // An empty path leaves context unset, which skips the context words without a warning.
  if (!files.context_path.empty())
    sources.context = read_source(files.context_path);
  return initialize_from(std::move(sources), error);
}

bool Dictionary::initialize_from(Sources sources, std::string* error) {
  // Everything is built aside in fresh, so a refused word list returns before the swap and the
  // tables in use stay as they were.
  auto fresh = std::make_shared<Tables>();
  std::string why;
  auto english = load_english(sources.english, &why);
  if (!english) {
    if (error)
      *error = why;
    return false;
  }
  fresh->english_words = std::move(*english);

  // Unlike the personal words below, the map belongs to the bundle, so its absence is warned about
  // as well.
  if (load_options(sources.map, OptionFileRules{.skip_comment = true, .lower_keys = false},
                   fresh->sinhala_map, why) != LoadStatus::ok)
    log_("[Dictionary] Warning: could not load " + sources.map.name + " \u2014 " + why);
  if (load_options(sources.my_words, OptionFileRules{.skip_comment = false, .lower_keys = true},
                   fresh->my_words, why) == LoadStatus::failed)
    log_("[Dictionary] Warning: could not load " + sources.my_words.name + " \u2014 " + why);
  if (sources.context)
    load_context_words(*sources.context, fresh->context_words);

  // Built before the swap, because fresh is null once it has been moved into tables_.
  const std::string line = "[Dictionary] Loaded " +
                           text::with_thousands(fresh->english_words.size()) + " English words, " +
                           text::with_thousands(fresh->sinhala_map.size()) + " map entries, " +
                           text::with_thousands(fresh->my_words.size()) + " personal word(s).";
  {
    // The block ends the lock before the log is called, so a slow log does not hold up queries.
    std::lock_guard lock(swap_mutex_);
    tables_ = std::move(fresh);
  }
  log_(line);
  return true;
}

// A damaged or foreign file could have thousands of bad lines: the first
// few are named, the rest counted in one line.
void Dictionary::load_context_words(const Source& source, OptionTable& table) const {
  if (!source.text) {
    log_("[Dictionary] Warning: could not load " + source.name + " \u2014 " + source.error);
    return;
  }
  const ContextList list = parse_context_words(*source.text);
  for (const std::string& fault : list.skipped)
    log_("[Dictionary] Warning: " + source.name + " " + fault + "; skipped");
  if (list.skipped_lines > list.skipped.size())
    log_("[Dictionary] Warning: " + source.name + ": " +
         text::with_thousands(list.skipped_lines - list.skipped.size()) + " more lines skipped");
  // Adds up the bytes of keys and Sinhala first, so that the table can be given its full size
  // before the entries go in.
  std::size_t bytes = 0;
  for (const ContextWord& w : list.words) bytes += w.key.size() + w.sinhala.size();
  table.reserve(list.words.size(), bytes);
  for (const ContextWord& w : list.words) table.assign(w.key, {w.sinhala});
}

namespace {

// Words joined by hyphens or slashes (read-only, and/or, e-mail, x/y) are
// not listed whole. Such a word is English when every part between the
// joiners is; empty parts (--verbose) are passed over.
template <class PartTest>
bool joined_parts_all(std::string_view word, PartTest part_passes) {
  constexpr std::string_view kJoiners = "-/";
  // This early return also ends the recursion: the callers test the parts with the same function
  // that called here, and a part holds no joiner.
  if (word.find_first_of(kJoiners) == std::string_view::npos)
    return false;
  // Stays false for a word made only of joiners, so that - or / does not pass for want of a
  // failing part.
  bool any = false;
  for (std::size_t start = 0; start <= word.size();) {
    const std::size_t end = std::min(word.find_first_of(kJoiners, start), word.size());
    if (const std::string_view part = word.substr(start, end - start); !part.empty()) {
      if (!part_passes(part))
        return false;
      any = true;
    }
    // When the last part ends at word.size(), start becomes one more than the size and the loop
    // ends.
    start = end + 1;
  }
  return any;
}

// The queries take one snapshot of the tables and answer from it alone.
bool is_english_in(const Dictionary::Tables& t, std::string_view word) {
  if (word.empty())
    return false;
  const std::string_view stripped = text::trim_word(word);
  if (stripped.empty())
    return false;
  // Numbers and single characters count as English without a look in the list.
  if (text::all_digits(stripped))
    return true;
  if (text::length(stripped) == 1)
    return true;
  const std::string lower = text::to_lower(stripped);
  // Decided before the list is asked, so the list cannot overrule the capital: "Mama" is English
  // and "mama" is not, even if the list holds it.
  if (is_ambiguous(lower))
    return starts_upper(stripped);
  // The parts are taken from the word as typed, not from lower, because an ambiguous part is
  // judged by its own capital.
  return t.english_words.contains(lower) ||
         joined_parts_all(stripped, [&t](std::string_view part) { return is_english_in(t, part); });
}

bool in_english_dict_in(const Dictionary::Tables& t, std::string_view word) {
  // Differs from is_english_in in ignoring case: "mama" counts here but not there. Numbers and
  // single letters get no special treatment and must be in the list.
  const std::string lower = text::to_lower(text::trim_word(word));
  return is_ambiguous(lower) || t.english_words.contains(lower) ||
         joined_parts_all(lower,
                          [&t](std::string_view part) { return in_english_dict_in(t, part); });
}

}  // namespace

bool Dictionary::is_english(std::string_view word) const {
  // The temporary shared pointer lives until the end of the full expression, so the tables stay
  // valid during the call.
  return is_english_in(*tables(), word);
}

bool Dictionary::in_english_dict(std::string_view word) const {
  return in_english_dict_in(*tables(), word);
}

std::vector<std::string> Dictionary::get_map_entries(std::string_view word) const {
  // Lower case to match my_words, whose keys are lower-cased on loading. The map's keys are kept
  // as written in its file.
  const std::string key = text::to_lower(text::trim_word(word));
  const auto t = tables();
  std::vector<std::string> out;
  const auto take = [&out](std::string_view option) {
    if (std::find(out.begin(), out.end(), option) == out.end())
      out.emplace_back(option);
  };
  // Personal words go first, so their options lead and a repeat from the map is dropped. lookup
  // does not read my_words; they are reached through here.
  t->my_words.for_each(key, take);
  t->sinhala_map.for_each(key, take);
  return out;
}

std::string Dictionary::context_option(std::string_view word) const {
  std::string out;
  // The word is passed on as given, neither trimmed nor lower-cased, while the stored keys are
  // plain a-z. The result is empty when there is no entry.
  tables()->context_words.for_each(word, [&out](std::string_view o) { out = o; });
  return out;
}

std::vector<std::string> Dictionary::lookup(std::string_view word, LookupMode mode) const {
  // The first string returned is the preferred candidate. A word that trims away to nothing, such
  // as bare punctuation, comes back unchanged as the only one.
  const std::string_view trimmed = text::trim_word(word);
  if (trimmed.empty())
    return {std::string(word)};
  const std::string stripped(trimmed);
  // The map is asked in lower case, while the transliterator and find_special get the word as
  // typed.
  const std::string map_key = text::to_lower(stripped);
  const SpecialWord* special_word = find_special(stripped);
  const auto t = tables();
  std::vector<std::string> map_entries;
  t->sinhala_map.for_each(map_key, [&](std::string_view o) { map_entries.emplace_back(o); });
  const std::string transliterated = transliterate(stripped);

  // Comes before the ambiguity test and the modes, so "lanka" gives its fixed Sinhala first in
  // every mode, although it is also on the ambiguous list.
  if (special_word) {
    const std::string special(special_word->sinhala);
    return build_unique_({one(special), map_entries, one(transliterated), one(stripped)});
  }
  // Needed ahead of sinhala_first, which would otherwise prefer map entries: "Mama" gives the
  // typed word first, then the map entries, or the transliteration if there are none.
  if (mode != LookupMode::singlish_always && is_ambiguous(map_key) && starts_upper(stripped))
    return build_unique_(
        {one(stripped), map_entries.empty() ? one(transliterated) : Group(map_entries)});

  switch (mode) {
    case LookupMode::singlish_always:
      break;
    case LookupMode::sinhala_first:
      // A map entry outranks the English list: a word found in both leaves the switch and gets its
      // Sinhala first.
      if (map_entries.empty() && is_english_in(*t, stripped))
        return build_unique_({one(stripped), one(transliterated)});
      break;
    case LookupMode::english_first:
      // Lower-case ambiguous words pass this test as well, so in this mode "mama" leads with the
      // typed spelling.
      if (in_english_dict_in(*t, stripped))
        return build_unique_({one(stripped), map_entries, one(transliterated)});
      break;
  }
  // Reached by words that no rule above claimed. The typed word stays in the list as the last
  // choice.
  if (!map_entries.empty())
    return build_unique_({map_entries, one(transliterated), one(stripped)});
  // A letter the scheme has no Sinhala for (a c or an x of its own) comes
  // back as a Latin letter in the middle of Sinhala: no Singlish spelling
  // makes that, so the word is English that the list does not know (a name,
  // a technical word). Asked for Sinhala always, it still converts.
  if (mode != LookupMode::singlish_always && has_latin_letter(transliterated))
    return build_unique_({one(stripped), one(transliterated)});
  return build_unique_({one(transliterated), one(stripped)});
}

std::size_t Dictionary::english_count() const {
  // Each count takes its own snapshot, so two counts asked one after the other may come from
  // different loads.
  return tables()->english_words.size();
}
std::size_t Dictionary::map_count() const {
  return tables()->sinhala_map.size();
}
std::size_t Dictionary::personal_count() const {
  return tables()->my_words.size();
}
std::size_t Dictionary::context_count() const {
  return tables()->context_words.size();
}
std::size_t Dictionary::memory_bytes() const {
  // One snapshot serves the whole sum, so the four sizes belong to the same load.
  const auto t = tables();
  return sizeof(Tables) + t->english_words.memory_bytes() + t->sinhala_map.memory_bytes() +
         t->my_words.memory_bytes() + t->context_words.memory_bytes();
}

}  // namespace tavrin::engine
