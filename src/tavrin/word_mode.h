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
  void clear() { buffer_.clear(); }

 private:
  KeyAction buffer(const KeyEvent& event);
  KeyAction end_word(const KeyEvent& event, const ModeState& modes);
  KeyAction process_word(const std::string& word, const std::string& trigger, const KeyEvent& event,
                         const ModeState& modes);
  KeyAction slash_force(const std::string& word, const std::string& trigger);
  KeyAction convert_by_lookup(const std::string& word, const std::string& trigger,
                              const ModeState& modes, bool singlish);
  std::vector<std::string> usable_entries(std::string_view word) const;

  KeyAction chooser_for(const std::string& word, std::vector<std::string> entries,
                        const std::string& trigger);

  const engine::Dictionary& dictionary_;
  std::atomic<bool>& latch_;
  std::string buffer_;  // ASCII only: one char per typed character
};

// Whether the guards keep the word that ends now as typed.
bool word_guarded(const GuardAnswers& guards);

}  // namespace tavrin
