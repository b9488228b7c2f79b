// The two word modes (hybrid and Singlish always): the word buffer, and
// what a word's end does with the word it ends.
#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "tavrin/key_action.h"
#include "tavrin/modes.h"

namespace tavrin::engine {
class Dictionary;
}

namespace tavrin {

// What the end of a word does with it, whatever keys then carry that out.
// The tray's word modes act on it key by key; the editor's whole-text
// conversion applies it to every word of a text.
struct WordDecision {
  enum class Kind {
    pass,     // nothing is done and no word line is written
    keep,     // the word stays as typed
    replace,  // `replacement` takes the word's place
    choose,   // several spellings: `options` in the dictionary's order, none empty
  };
  Kind kind = Kind::pass;
  std::string replacement;
  bool transliterated = false;  // replace: the word line reports a conversion
  bool settles = true;          // replace: a word line is written (not for a `\` word)
  // The word becomes Sinhala by the map, the transliterator, the chooser or
  // the words of both languages: the next word of its sentence follows it.
  // Not for a word the user forced with `/` or kept with `\`: such a word
  // says nothing about the language of the words around it.
  bool sinhala = false;
  std::vector<std::string> options;
};

// The decision for one ended word (ASCII, as the word buffer holds it) in
// hybrid or Singlish-always mode. The guards are the caller's.
// `after_sinhala`: the word before it in the same sentence became Sinhala
// (WordDecision::sinhala), with nothing in between but the key that ended
// that word and blanks. A word that is everyday English and everyday
// Singlish alike (the dictionary's context_option: `one`, `me`, `wage`)
// then takes its Sinhala; elsewhere it stays as typed. Singlish-always mode
// gives such a word its listed Sinhala wherever it stands.
WordDecision decide_word(const engine::Dictionary& dictionary, std::string_view word,
                         const ModeState& modes, bool after_sinhala);

// The replacement for a typed word: what the trimming took off its ends is
// kept around the converted core, so `"wada` becomes `"` + the conversion.
std::string keep_trimmed_ends(std::string_view typed, std::string_view converted_core);

class WordMode {
 public:
  // The dictionary must outlive the mode; a reload of it is seen by the next
  // word. `latch` is the interpreter's chooser latch: set before a chooser
  // request leaves, so that the keys after the trigger wait for the chooser.
  WordMode(const engine::Dictionary& dictionary, std::atomic<bool>& latch)
      : dictionary_(dictionary), latch_(latch) {}

  // A key-down in either word mode.
  KeyAction on_key(const KeyEvent& event, const ModeState& modes);

  const std::string& word() const { return buffer_; }
  // What was typed before is no word and no sentence any more (a mode
  // change, another window, the hook's stop).
  void clear() {
    buffer_.clear();
    after_sinhala_ = false;
  }
  // The next word starts afresh, while the letters typed so far stay a word
  // (also when the chooser's word, counted as Sinhala, stayed as typed).
  void forget_sentence() { after_sinhala_ = false; }

 private:
  KeyAction buffer(const KeyEvent& event);
  KeyAction end_word(const KeyEvent& event, const ModeState& modes);
  KeyAction process_word(const std::string& word, const std::string& trigger, const KeyEvent& event,
                         const ModeState& modes, bool after_sinhala);

  KeyAction chooser_for(const std::string& word, std::vector<std::string> entries,
                        const std::string& trigger);

  const engine::Dictionary& dictionary_;
  std::atomic<bool>& latch_;
  std::string buffer_;  // ASCII only: one char per typed character
  // The last word ended became Sinhala and no key since has left the
  // sentence (a full stop, Enter) or the place typed at (an arrow, a
  // backspace past the word, a shortcut).
  bool after_sinhala_ = false;
};

// Whether the guards keep the word that ends now as typed.
bool word_guarded(const GuardAnswers& guards);

}  // namespace tavrin
