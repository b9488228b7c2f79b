#include "tavrin/word_mode.h"

#include <algorithm>
#include <array>
#include <utility>

#include "common/text.h"
#include "engine/dictionary.h"
#include "engine/transliterator.h"
#include "tavrin/key_vocabulary.h"

namespace tavrin {

namespace {

constexpr std::array<std::string_view, 2> kWordBoundaryKeys{"space", "enter"};
constexpr std::array<std::string_view, 6> kPunctuationTriggers{"!", ",", ".", ":", ";", "?"};
// The word after one of these begins a sentence; after a space, a tab, a
// comma, a colon or a semicolon the sentence goes on.
constexpr std::array<std::string_view, 4> kSentenceEnds{".", "!", "?", "enter"};

// NASA, A1: at least two characters, a letter, and no lower-case letter.
bool is_all_capitals(std::string_view word) {
  if (word.size() < 2)
    return false;
  bool letter = false;
  for (char c : word) {
    if (text::is_ascii_lower(static_cast<unsigned char>(c)))
      return false;
    letter = letter || text::is_ascii_upper(static_cast<unsigned char>(c));
  }
  return letter;
}

KeyAction replace(const std::string& typed, const std::string& replacement,
                  const std::string& trigger) {
  KeyAction action;
  action.kind = KeyAction::Kind::replace;
  action.sends = replacement_sends(typed, replacement, trigger);
  return action;
}

// A replacement and the word line that reports it. Each answer below is
// built in one function with one named result, so that it is built in the
// caller's place and never moved on its way out.
KeyAction replaced(const std::string& typed, std::string replacement, const std::string& trigger,
                   bool transliterated) {
  KeyAction action;
  action.kind = KeyAction::Kind::replace;
  action.sends = replacement_sends(typed, replacement, trigger);
  action.settled = SettledWord{typed, std::move(replacement), transliterated};
  return action;
}

KeyAction kept(const std::string& word) {
  KeyAction action;
  action.settled = SettledWord{word, word, false};
  return action;
}

}  // namespace

std::string keep_trimmed_ends(std::string_view typed, std::string_view converted_core) {
  const text::TrimmedWord parts = text::split_trimmed(typed);
  std::string out;
  out.reserve(parts.lead.size() + converted_core.size() + parts.trail.size());
  out.append(parts.lead).append(converted_core).append(parts.trail);
  return out;
}

bool word_guarded(const GuardAnswers& guards) {
  return guards(Guard::sensitive_window) || guards(Guard::address_bar) ||
         guards(Guard::disabled_app) || guards(Guard::password_field);
}

KeyAction WordMode::on_key(const KeyEvent& event, const ModeState& modes) {
  const std::string& name = event.name;
  // Most keys are one character: a letter to buffer or a punctuation mark
  // that ends the word. Only longer names need the named keys' tables.
  if (name.size() == 1) {
    if (is_one_of(kPunctuationTriggers, name))
      return end_word(event, modes);
    return buffer(event);
  }
  if (name == "backspace") {
    if (!buffer_.empty())
      buffer_.pop_back();
    else
      after_sinhala_ = false;  // into the word before, or further back
    return {};
  }
  if (name == "tab") {
    if (!buffer_.empty())
      return end_word(event, modes);
    // Tab with no word before it often moves to another field.
    after_sinhala_ = false;
    return {};
  }
  if (is_one_of(kWordBoundaryKeys, name) || is_one_of(kPunctuationTriggers, name))
    return end_word(event, modes);
  if (is_modifier_key(name))
    return {};
  return buffer(event);
}

KeyAction WordMode::buffer(const KeyEvent& event) {
  const char c = buffer_char(event.name, event.scan_code);
  if (c == 0 || event.held.chord() || event.guards(Guard::address_bar) ||
      event.guards(Guard::password_field)) {
    buffer_.clear();
    after_sinhala_ = false;
  } else {
    buffer_.push_back(c);
  }
  return {};
}

KeyAction WordMode::end_word(const KeyEvent& event, const ModeState& modes) {
  std::string word;
  word.swap(buffer_);
  // process_word sets the flag again for a word that becomes Sinhala; a
  // decision that fails half way leaves it clear.
  const bool after_sinhala = !word.empty() ? std::exchange(after_sinhala_, false) : false;
  KeyAction action = process_word(word, event.name, event, modes, after_sinhala);
  if (is_one_of(kSentenceEnds, event.name))
    after_sinhala_ = false;
  return action;
}

namespace {

std::vector<std::string> usable_entries(const engine::Dictionary& dictionary,
                                        std::string_view word) {
  std::vector<std::string> entries = dictionary.get_map_entries(word);
  // An empty option would erase the word and type nothing.
  std::erase_if(entries, [](const std::string& e) { return e.empty(); });
  return entries;
}

WordDecision replacing(std::string replacement, bool transliterated, bool settles = true,
                       bool sinhala = true) {
  WordDecision d;
  d.kind = WordDecision::Kind::replace;
  d.replacement = std::move(replacement);
  d.transliterated = transliterated;
  d.settles = settles;
  d.sinhala = sinhala;
  return d;
}

WordDecision keeping() {
  WordDecision d;
  d.kind = WordDecision::Kind::keep;
  return d;
}

WordDecision slash_force(const engine::Dictionary& dictionary, std::string_view word) {
  const std::string_view raw = word.substr(1);
  if (raw.empty())
    return {};
  const std::string_view core = text::trim_word(raw);
  const std::vector<std::string> entries = usable_entries(dictionary, raw);
  std::string converted;
  if (!entries.empty())
    converted = entries[0];
  else if (!core.empty()) {
    // A word of both languages has a spelling of its own, better than its
    // letters': /me is මේ, not මෙ.
    converted = dictionary.context_option(text::to_lower(core));
    if (converted.empty())
      converted = engine::transliterate(core);
  }
  // Only trimming characters: they stay, the slash goes.
  const bool transliterated = converted != core;
  return replacing(keep_trimmed_ends(raw, converted), transliterated, true, false);
}

// A word of both languages in Sinhala, or nothing. In hybrid mode a capital
// at the start makes it English (`Me` at the start of a sentence); one
// further in is the typist's letter (`poLe`, ළ), so that word is looked up
// in lower case, as every word is in Singlish-always mode.
WordDecision context_word(const engine::Dictionary& dictionary, std::string_view word,
                          bool singlish) {
  const std::string_view core = text::trim_word(word);
  if (core.empty())
    return {};
  const bool english_capital = text::is_ascii_upper(static_cast<unsigned char>(core.front()));
  const std::string option = singlish || !english_capital
                                 ? dictionary.context_option(text::to_lower(core))
                                 : std::string{};
  if (option.empty())
    return {};
  return replacing(keep_trimmed_ends(word, option), true);
}

WordDecision convert_by_lookup(const engine::Dictionary& dictionary, std::string_view word,
                               const ModeState& modes, bool singlish) {
  const engine::LookupMode mode = singlish ? engine::LookupMode::singlish_always
                                           : (modes.priority == PriorityMode::english_first
                                                  ? engine::LookupMode::english_first
                                                  : engine::LookupMode::sinhala_first);
  const std::vector<std::string> candidates = dictionary.lookup(word, mode);
  if (candidates.empty())
    return {};
  const std::string& best = candidates.front();
  const std::string_view core = text::trim_word(word);
  // A word made only of trimming characters, or whose core comes back as
  // typed, stays; an empty candidate would only erase the word.
  if (core.empty() || best.empty() || best == core || best == word)
    return keeping();
  return replacing(keep_trimmed_ends(word, best), true);
}

}  // namespace

WordDecision decide_word(const engine::Dictionary& dictionary, std::string_view word,
                         const ModeState& modes, bool after_sinhala) {
  const bool singlish = modes.input == InputMode::singlish_always;
  if (word.empty())
    return {};
  if (word[0] == '\\') {  // keep the rest exactly as typed
    if (word.size() == 1)
      return {};
    return replacing(std::string(word.substr(1)), false, false, false);
  }
  if (!singlish && word[0] == '/')
    return slash_force(dictionary, word);
  if (is_all_capitals(word))
    return {};

  std::vector<std::string> entries = usable_entries(dictionary, word);
  // The map and the personal words come first: the list holds none of the
  // map's keys, and a personal spelling is the user's own choice.
  if (entries.empty() && (singlish || after_sinhala)) {
    WordDecision d = context_word(dictionary, word, singlish);
    if (d.kind != WordDecision::Kind::pass)
      return d;
  }
  const bool english_wins = !singlish && !entries.empty() &&
                            modes.priority == PriorityMode::english_first &&
                            dictionary.in_english_dict(word);
  if (entries.empty() || english_wins)
    return convert_by_lookup(dictionary, word, modes, singlish);
  if (entries.size() >= 2) {
    WordDecision d;
    d.kind = WordDecision::Kind::choose;
    d.sinhala = true;  // every option is a spelling of the map or the user's
    d.options = std::move(entries);
    return d;
  }
  if (entries[0] == text::trim_word(word))
    return keeping();
  return replacing(keep_trimmed_ends(word, entries[0]), true);
}

KeyAction WordMode::process_word(const std::string& word, const std::string& trigger,
                                 const KeyEvent& event, const ModeState& modes,
                                 bool after_sinhala) {
  if (word.empty() || word_guarded(event.guards))
    return {};
  WordDecision d = decide_word(dictionary_, word, modes, after_sinhala);
  // A chooser's word counts as Sinhala from the moment it is asked for: the
  // user's pick arrives on the main thread, after the latch has held back
  // the keys that follow, so the next word sees the flag already set. A
  // chooser that ends with the word as typed (Escape, a click away, no
  // window) tells the interpreter so before it clears the latch, and the
  // interpreter clears the flag with forget_sentence before the next key.
  after_sinhala_ = d.sinhala;
  switch (d.kind) {
    case WordDecision::Kind::pass:
      return {};
    case WordDecision::Kind::keep:
      return kept(word);
    case WordDecision::Kind::replace:
      if (!d.settles)
        return replace(word, d.replacement, trigger);
      return replaced(word, std::move(d.replacement), trigger, d.transliterated);
    case WordDecision::Kind::choose:
      return chooser_for(word, std::move(d.options), trigger);
  }
  return {};
}

KeyAction WordMode::chooser_for(const std::string& word, std::vector<std::string> entries,
                                const std::string& trigger) {
  KeyAction action;
  action.kind = KeyAction::Kind::chooser;
  action.chooser = ChooserRequest{word, std::move(entries), trigger};
  latch_.store(true);
  return action;
}

}  // namespace tavrin
