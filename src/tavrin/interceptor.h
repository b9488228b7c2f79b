// The keystroke interpreter: the word buffer, the switchable modes, the
// chooser latch and the UI queue, and the key handler that decides for every
// key event whether it passes, and whether the word it ends is replaced.
//
// The interpreter never touches the platform. Everything it does to the
// world goes through KeyboardServices (plain function objects); the words
// are judged through Lexicon. Tests give it recorders, the Win32 layer the
// real calls.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "common/log.h"

namespace tavrin::engine {
class Dictionary;
class Wijesekera;
}  // namespace tavrin::engine

namespace tavrin {

// One key event as the hook reports it. `name` follows the key-name
// vocabulary (see key_names.h); empty means the key has no name.
struct KeyEvent {
  bool is_down = true;
  std::string name;
  int scan_code = 0;
  bool injected = false;  // sent by another program, not typed (LLKHF_INJECTED)
};

inline KeyEvent key_down(std::string name, int scan_code = 0) {
  return KeyEvent{true, std::move(name), scan_code, false};
}
inline KeyEvent key_up(std::string name, int scan_code = 0) {
  return KeyEvent{false, std::move(name), scan_code, false};
}

enum class InputMode { hybrid, singlish_always, wijesekera, paused };
enum class PriorityMode { sinhala_first, english_first };

std::string_view to_string(InputMode mode);     // "hybrid", ...
std::string_view to_string(PriorityMode mode);  // "sinhala_first", ...

// A word with two or more map entries, waiting for the main loop.
struct ChooserRequest {
  std::string word;                      // as typed, trigger excluded
  std::vector<std::string> map_entries;  // two or more, none empty
  std::string trigger_char;              // "space", "enter", "tab" or a punctuation mark
};
struct StopMarker {};
using UiItem = std::variant<ChooserRequest, StopMarker>;

// Unbounded first-in first-out queue: several producers, one consumer that
// takes without waiting.
class UiQueue {
 public:
  void push(UiItem item);
  std::optional<UiItem> try_pop();
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::deque<UiItem> items_;
};

// Set once to end the hook's run; the hook thread waits on it.
class StopEvent {
 public:
  void set();
  void reset();
  bool is_set() const;
  void wait();

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

// One event as the AltGr hook sees it (the raw low-level hook fields).
struct AltGrEvent {
  unsigned vk = 0;
  unsigned scan_code = 0;
  bool extended = false;
  bool injected = false;
  bool is_down = true;
};

// What the AltGr hook does with an event: swallow it or pass it on, and
// the rare character to queue for the AltGr injection worker, if any.
struct AltGrAnswer {
  bool swallow = false;
  std::string text;
};

struct WijesekeraAnswer {
  std::string output;
  int count = 1;  // characters replaced, the current key included
};

// The interpreter's view of the world. An empty member acts as a no-op that
// answers false / nothing, so tests set only what they watch.
struct KeyboardServices {
  // Erase as many characters as `original` has, type `converted`, re-send the trigger.
  std::function<void(const std::string& original, const std::string& converted,
                     const std::string& trigger)>
      inject;
  std::function<void(bool block)> block_input;
  std::function<bool()> is_sensitive_window;
  std::function<bool()> is_browser_address_bar;
  std::function<bool()> is_disabled;
  // The focused control hides what is typed (a password box): nothing typed
  // there is buffered, converted or reported.
  std::function<bool()> is_password_field;
  // The window in front belongs to a program with higher rights than ours.
  // The system drops our input to it while our hook still sees its keys, so
  // a swallowed trigger and its replacement would never arrive: every key
  // passes untouched.
  std::function<bool()> is_elevated_foreground;
  // "ctrl", "alt", "windows" (either key of the pair), "shift", "right alt".
  std::function<bool(std::string_view key)> key_held;
  std::function<void()> wijesekera_clear;
  std::function<std::optional<WijesekeraAnswer>(std::string_view name)> wijesekera_process;
  // One engine answer for the Wijesekera injection worker: backspaces, then text.
  std::function<void(std::string text, int backspaces)> wijesekera_enqueue;
  LogFn log;
};

// Routes wijesekera_clear and wijesekera_process to one engine, which must
// outlive the services. The queue belongs to the injection worker.
void attach_wijesekera(KeyboardServices& services, engine::Wijesekera& engine);

// The four word queries. Lookup modes are "sinhala_first", "english_first"
// and "singlish_always".
struct Lexicon {
  std::function<std::vector<std::string>(std::string_view word)> get_map_entries;
  std::function<bool(std::string_view word)> in_english_dict;
  std::function<std::vector<std::string>(std::string_view word, std::string_view mode)> lookup;
  std::function<std::string(std::string_view word)> transliterate;
};

// A lexicon over a dictionary and the transliterator; the dictionary must
// outlive it. A reload of the dictionary is seen by the next query.
Lexicon lexicon_from(const engine::Dictionary& dictionary);

// The replacement for a typed word: what the trimming took off its ends is
// kept around the converted core, so `"wada` becomes `"` + the conversion.
std::string keep_trimmed_ends(std::string_view typed, std::string_view converted_core);

struct Status {
  bool enabled;
  std::string_view priority_mode;
};

using NewWordFn = std::function<void(const std::string& word, const std::string& converted,
                                     bool was_transliterated)>;
using StatusChangeFn =
    std::function<void(bool enabled, std::string_view priority_mode, std::string_view input_mode)>;

class Interceptor {
 public:
  Interceptor(Lexicon lexicon, KeyboardServices services);
  Interceptor(const Interceptor&) = delete;
  Interceptor& operator=(const Interceptor&) = delete;

  // The hook's start stores them before it installs the hook; safe from any thread.
  void set_callbacks(NewWordFn on_new_word, StatusChangeFn on_status_change);

  // The key handler: true passes the event on, false swallows it. Any
  // failure inside a service is logged and the event passes.
  bool on_key(const KeyEvent& event) noexcept;

  // Chooser latch: set by the handler when it queues a request, cleared by
  // the main loop once the request is settled.
  void set_ui_active(bool active);
  bool ui_active() const;
  UiQueue& get_ui_queue();

  Status get_status() const;
  InputMode get_input_mode() const;
  PriorityMode get_priority_mode() const;

  void
  cycle_input_mode();  // F8 and the tray menu: hybrid → singlish → wijesekera → paused → hybrid
  void toggle_mode();  // F9: sinhala_first ↔ english_first
  // The settings page's on/off switch: any enabled mode → paused, paused →
  // the mode this switch paused (hybrid when the pause came from elsewhere).
  void toggle_enabled();
  void toggle_fm_converter();
  bool get_fm_status() const;

  // What the hook's stop does to the interpreter: empty the buffer and
  // clear the latch. The stop marker and the event are separate steps.
  void reset_for_stop();
  void put_stop_marker();
  StopEvent& stop_event();

  // The AltGr hook's flag (right Alt held while the layer acts).
  void set_altgr_active(bool active);
  bool altgr_active() const;
  // Whether the AltGr hook acts at all: Wijesekera mode and no chooser open.
  bool altgr_layer_acts() const;
  // The AltGr hook's decision for one event; it keeps the AltGr flag and
  // clears the Wijesekera engine before a rare character.
  AltGrAnswer on_altgr_event(const AltGrEvent& event);
  std::string get_word() const;  // the buffer's characters
  void clear_buffer();

 private:
  bool handle_key(const KeyEvent& event);
  bool on_word_mode_key(const KeyEvent& event);
  bool on_wijesekera_key(const KeyEvent& event);
  bool process_word(const std::string& trigger);  // both word modes
  bool process_taken_word(const std::string& word, const std::string& trigger, bool singlish);
  bool slash_force(const std::string& word, const std::string& trigger);
  bool convert_by_lookup(const std::string& word, const std::string& trigger, bool singlish);
  bool guarded() const;
  bool elevated_foreground();
  bool modifier_held() const;
  std::vector<std::string> usable_entries(std::string_view word) const;
  void injection_bracket(const std::string& word, const std::string& replacement,
                         const std::string& trigger);
  void queue_chooser(const std::string& word, std::vector<std::string> entries,
                     const std::string& trigger);
  std::string take_word();
  void append_char(char c);
  void pop_char();
  void set_input_mode_locked(InputMode mode);
  void notify_status();
  void new_word(const std::string& word, const std::string& converted, bool transliterated);
  void log(std::string_view line) const;

  Lexicon lexicon_;
  KeyboardServices services_;
  struct Callbacks {
    NewWordFn on_new_word;
    StatusChangeFn on_status_change;
  };
  std::shared_ptr<const Callbacks> callbacks() const;

  // Swapped whole, so a mode change on the tray thread never meets a
  // half-stored callback while the hook's start stores them.
  mutable std::mutex callbacks_mutex_;
  std::shared_ptr<const Callbacks> callbacks_;

  mutable std::mutex buffer_mutex_;  // held per buffer operation only
  std::string buffer_;               // ASCII only: one char per typed character

  std::mutex mode_mutex_;  // serialises the read-modify-write of mode changes
  std::atomic<InputMode> input_mode_{InputMode::hybrid};
  std::atomic<PriorityMode> priority_mode_{PriorityMode::sinhala_first};
  std::optional<InputMode> paused_from_;  // guarded by mode_mutex_
  std::atomic<bool> fm_converter_enabled_{false};
  std::atomic<bool> ui_active_{false};
  std::atomic<bool> altgr_active_{false};
  std::atomic<bool> elevated_{false};  // the last key-down found an elevated window in front

  UiQueue ui_queue_;
  StopEvent stop_event_;
};

}  // namespace tavrin
