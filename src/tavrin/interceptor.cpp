#include "tavrin/interceptor.h"

#include <algorithm>
#include <array>
#include <exception>

#include "common/text.h"
#include "engine/dictionary.h"
#include "engine/transliterator.h"
#include "engine/wijesekera.h"

namespace tavrin {

namespace {

constexpr std::array<std::string_view, 2> _WORD_BOUNDARY_KEYS{"space", "enter"};
constexpr std::array<std::string_view, 6> _PUNCTUATION_TRIGGERS{"!", ",", ".", ":", ";", "?"};
constexpr std::array<std::string_view, 12> _MODIFIER_KEYS{
    "alt",       "ctrl",      "shift",      "windows",    "alt gr",      "left alt",
    "right alt", "left ctrl", "right ctrl", "left shift", "right shift", "caps lock"};
constexpr std::array<std::string_view, 31> _WJ_PASS_THROUGH{
    "f1",    "f2",    "f3",      "f4",        "f5",       "f6",          "f7",          "f8",
    "f9",    "f10",   "f11",     "f12",       "up",       "down",        "left",        "right",
    "home",  "end",   "page up", "page down", "insert",   "delete",      "backspace",   "tab",
    "enter", "space", "escape",  "pause",     "num lock", "scroll lock", "print screen"};

struct AltGrChar {
  unsigned scan_code;
  std::string_view text;
};
// The AltGr layer by scan code, so it does not depend on the active layout.
constexpr std::array<AltGrChar, 10> _WJ_ALTGR_MAP{{{30, "\u0df3"},
                                                   {32, "\u0df2"},
                                                   {24, "\u0db3"},
                                                   {40, "\u0df4"},
                                                   {46, "\u0da6"},
                                                   {47, "\u0dac"},
                                                   {37, "\u0d9e"},
                                                   {45, "\u0d83"},
                                                   {51, "\u0d8f"},
                                                   {52, "\u0d9f"}}};
constexpr unsigned VK_LCONTROL = 0xA2;
constexpr unsigned VK_RMENU = 0xA5;

template <std::size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Scan code to the character of that key on a Latin layout, lower case.
char _SC_TO_ASCII(int scan_code) {
  static constexpr std::string_view digits = "1234567890";  // 2..11
  static constexpr std::string_view top = "qwertyuiop";     // 16..25
  static constexpr std::string_view home = "asdfghjkl";     // 30..38
  static constexpr std::string_view bottom = "zxcvbnm";     // 44..50
  struct Run {
    int first;
    std::string_view chars;
  };
  static constexpr std::array<Run, 4> runs{{{2, digits}, {16, top}, {30, home}, {44, bottom}}};
  for (const Run& run : runs) {
    const int i = scan_code - run.first;
    if (i >= 0 && i < static_cast<int>(run.chars.size()))
      return run.chars[static_cast<std::size_t>(i)];
  }
  return 0;
}

// The character a key adds to the buffer, or 0 for none. A name of one
// printable ASCII character is that character; any other name falls back
// to the key's position, so non-Latin layouts still fill the buffer.
char buffer_char(const KeyEvent& event) {
  if (event.name.size() == 1) {
    const char c = event.name[0];
    if (c > ' ' && c < 0x7F)
      return c;
  }
  return _SC_TO_ASCII(event.scan_code);
}

bool is_sinhala_char_name(std::string_view name) {
  // U+0D80..U+0DFF is E0 B6 80 .. E0 B7 BF in UTF-8.
  return name.size() == 3 && static_cast<unsigned char>(name[0]) == 0xE0 &&
         (static_cast<unsigned char>(name[1]) == 0xB6 ||
          static_cast<unsigned char>(name[1]) == 0xB7) &&
         (static_cast<unsigned char>(name[2]) & 0xC0) == 0x80;
}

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

bool call_bool(const std::function<bool()>& f) {
  return f && f();
}

// Runs the bracket's closing steps even when the injection throws.
struct BracketEnd {
  Interceptor& self;
  const std::function<void(bool)>& block_input;
  ~BracketEnd() {
    self.clear_buffer();
    if (block_input) {
      try {
        block_input(false);
      } catch (...) {
        // Unblocking never fails towards the caller.
      }
    }
  }
};

}  // namespace

std::string_view to_string(InputMode mode) {
  switch (mode) {
    case InputMode::hybrid:
      return "hybrid";
    case InputMode::singlish_always:
      return "singlish_always";
    case InputMode::wijesekera:
      return "wijesekera";
    case InputMode::paused:
      return "paused";
  }
  return "hybrid";
}

std::string_view to_string(PriorityMode mode) {
  return mode == PriorityMode::english_first ? "english_first" : "sinhala_first";
}

// ---- UI queue and stop event ------------------------------------------------

void UiQueue::push(UiItem item) {
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(item));
}

std::optional<UiItem> UiQueue::try_pop() {
  std::lock_guard lock(mutex_);
  if (items_.empty())
    return std::nullopt;
  UiItem item = std::move(items_.front());
  items_.pop_front();
  return item;
}

std::size_t UiQueue::size() const {
  std::lock_guard lock(mutex_);
  return items_.size();
}

void StopEvent::set() {
  {
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  cv_.notify_all();
}

void StopEvent::reset() {
  std::lock_guard lock(mutex_);
  set_ = false;
}

bool StopEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

void StopEvent::wait() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [this] { return set_; });
}

// ---- adapters -----------------------------------------------------------------

void attach_wijesekera(KeyboardServices& services, engine::Wijesekera& engine) {
  services.wijesekera_clear = [&engine] { engine.clear_buffer(); };
  services.wijesekera_process =
      [&engine](std::string_view name) -> std::optional<WijesekeraAnswer> {
    auto answer = engine.process_key(name);
    if (!answer)
      return std::nullopt;
    return WijesekeraAnswer{std::move(answer->output), answer->count};
  };
}

Lexicon lexicon_from(const engine::Dictionary& dictionary) {
  Lexicon lx;
  lx.get_map_entries = [&dictionary](std::string_view w) { return dictionary.get_map_entries(w); };
  lx.in_english_dict = [&dictionary](std::string_view w) { return dictionary.in_english_dict(w); };
  lx.lookup = [&dictionary](std::string_view w, std::string_view mode) {
    return dictionary.lookup(w, engine::lookup_mode_from(mode));
  };
  lx.transliterate = [](std::string_view w) { return engine::transliterate(w); };
  return lx;
}

std::string keep_trimmed_ends(std::string_view typed, std::string_view converted_core) {
  const text::TrimmedWord parts = text::split_trimmed(typed);
  std::string out;
  out.reserve(parts.lead.size() + converted_core.size() + parts.trail.size());
  out.append(parts.lead).append(converted_core).append(parts.trail);
  return out;
}

// ---- interpreter --------------------------------------------------------------

Interceptor::Interceptor(Lexicon lexicon, KeyboardServices services)
    : lexicon_(std::move(lexicon)), services_(std::move(services)) {}

void Interceptor::set_callbacks(NewWordFn on_new_word, StatusChangeFn on_status_change) {
  auto fresh = std::make_shared<const Callbacks>(
      Callbacks{std::move(on_new_word), std::move(on_status_change)});
  std::lock_guard lock(callbacks_mutex_);
  callbacks_ = std::move(fresh);
}

std::shared_ptr<const Interceptor::Callbacks> Interceptor::callbacks() const {
  std::lock_guard lock(callbacks_mutex_);
  return callbacks_;
}

bool Interceptor::on_key(const KeyEvent& event) noexcept {
  try {
    return handle_key(event);
  } catch (const std::exception& e) {
    log(std::string("[Interceptor] Warning: key handling failed — ") + e.what());
  } catch (...) {
    log("[Interceptor] Warning: key handling failed — unknown error");
  }
  return true;  // a key is never lost to our own failure
}

bool Interceptor::handle_key(const KeyEvent& event) {
  if (ui_active_.load())
    return true;
  if (!event.is_down)
    return true;
  if (elevated_foreground())
    return true;
  switch (input_mode_.load()) {
    case InputMode::wijesekera:
      return on_wijesekera_key(event);
    case InputMode::paused:
      return true;
    case InputMode::hybrid:
    case InputMode::singlish_always:
      break;
  }
  return on_word_mode_key(event);
}

bool Interceptor::on_word_mode_key(const KeyEvent& event) {
  const std::string& name = event.name;
  if (name == "backspace") {
    pop_char();
    return true;
  }
  if (name == "tab") {
    if (get_word().empty())
      return true;
    return !process_word(name);
  }
  if (is_one_of(_WORD_BOUNDARY_KEYS, name) || is_one_of(_PUNCTUATION_TRIGGERS, name))
    return !process_word(name);
  if (is_one_of(_MODIFIER_KEYS, name))
    return true;

  const char c = buffer_char(event);
  if (c == 0 || modifier_held() || call_bool(services_.is_browser_address_bar) ||
      call_bool(services_.is_password_field))
    clear_buffer();
  else
    append_char(c);
  return true;
}

bool Interceptor::on_wijesekera_key(const KeyEvent& event) {
  const std::string& name = event.name;
  if (is_one_of(_MODIFIER_KEYS, name))
    return true;  // a held placeholder survives Shift
  const auto clear_engine = [this] {
    if (services_.wijesekera_clear)
      services_.wijesekera_clear();
  };
  if (is_one_of(_WJ_PASS_THROUGH, name)) {
    // The worker's own backspaces never get here (the hook lets our input
    // through before the interpreter): this one is the user's.
    clear_engine();
    return true;
  }
  if (is_sinhala_char_name(name)) {
    // The key types its own letter, so the engine's last output is no longer
    // right before the caret: a rewrite would erase the wrong character.
    clear_engine();
    return true;
  }
  if (altgr_active_.load() || (services_.key_held && services_.key_held("right alt")))
    return true;  // the AltGr hook owns these keys
  if (modifier_held() || guarded()) {
    clear_engine();
    return true;
  }
  // Without a worker to type the answer, the key itself must go through.
  if (!services_.wijesekera_process || !services_.wijesekera_enqueue)
    return true;
  std::optional<WijesekeraAnswer> answer = services_.wijesekera_process(name);
  if (!answer)
    return true;
  services_.wijesekera_enqueue(std::move(answer->output), std::max(answer->count - 1, 0));
  return false;
}

bool Interceptor::process_word(const std::string& trigger) {
  const bool singlish = input_mode_.load() == InputMode::singlish_always;
  return process_taken_word(take_word(), trigger, singlish);
}

bool Interceptor::process_taken_word(const std::string& word, const std::string& trigger,
                                     bool singlish) {
  if (word.empty())
    return false;
  if (guarded())
    return false;
  if (word[0] == '\\') {  // keep the rest exactly as typed
    if (word.size() == 1)
      return false;
    injection_bracket(word, word.substr(1), trigger);
    return true;
  }
  if (!singlish && word[0] == '/')
    return slash_force(word, trigger);
  if (is_all_capitals(word))
    return false;

  std::vector<std::string> entries = usable_entries(word);
  const bool english_wins = !singlish && !entries.empty() &&
                            priority_mode_.load() == PriorityMode::english_first &&
                            lexicon_.in_english_dict && lexicon_.in_english_dict(word);
  if (entries.empty() || english_wins)
    return convert_by_lookup(word, trigger, singlish);
  if (entries.size() >= 2) {
    queue_chooser(word, std::move(entries), trigger);
    return true;
  }
  if (entries[0] == text::trim_word(word)) {
    new_word(word, word, false);
    return false;
  }
  const std::string replacement = keep_trimmed_ends(word, entries[0]);
  injection_bracket(word, replacement, trigger);
  new_word(word, replacement, true);
  return true;
}

bool Interceptor::slash_force(const std::string& word, const std::string& trigger) {
  const std::string raw = word.substr(1);
  if (raw.empty())
    return false;
  const std::string_view core = text::trim_word(raw);
  const std::vector<std::string> entries = usable_entries(raw);
  std::string converted;
  if (!entries.empty())
    converted = entries[0];
  else if (core.empty())
    converted.clear();  // only trimming characters: they stay, the slash goes
  else if (lexicon_.transliterate)
    converted = lexicon_.transliterate(core);
  else
    converted = std::string(core);
  const std::string replacement = keep_trimmed_ends(raw, converted);
  injection_bracket(word, replacement, trigger);
  new_word(word, replacement, converted != core);
  return true;
}

bool Interceptor::convert_by_lookup(const std::string& word, const std::string& trigger,
                                    bool singlish) {
  const std::string_view mode =
      singlish ? std::string_view("singlish_always") : to_string(priority_mode_.load());
  const std::vector<std::string> candidates =
      lexicon_.lookup ? lexicon_.lookup(word, mode) : std::vector<std::string>{};
  if (candidates.empty())
    return false;
  const std::string& best = candidates.front();
  const std::string_view core = text::trim_word(word);
  // A word made only of trimming characters, or whose core comes back as
  // typed, stays; an empty candidate would only erase the word.
  if (core.empty() || best.empty() || best == core || best == word) {
    new_word(word, word, false);
    return false;
  }
  const std::string replacement = keep_trimmed_ends(word, best);
  injection_bracket(word, replacement, trigger);
  new_word(word, replacement, true);
  return true;
}

bool Interceptor::guarded() const {
  return call_bool(services_.is_sensitive_window) || call_bool(services_.is_browser_address_bar) ||
         call_bool(services_.is_disabled) || call_bool(services_.is_password_field);
}

bool Interceptor::elevated_foreground() {
  if (!call_bool(services_.is_elevated_foreground)) {
    elevated_.store(false);
    return false;
  }
  if (!elevated_.exchange(true)) {
    // What was typed before the switch is not before the caret of this window.
    clear_buffer();
    if (services_.wijesekera_clear)
      services_.wijesekera_clear();
    log("[Interceptor] The window in front runs with higher rights; Tavrin stays silent there.");
  }
  return true;
}

bool Interceptor::modifier_held() const {
  if (!services_.key_held)
    return false;
  return services_.key_held("ctrl") || services_.key_held("alt") || services_.key_held("windows");
}

std::vector<std::string> Interceptor::usable_entries(std::string_view word) const {
  if (!lexicon_.get_map_entries)
    return {};
  std::vector<std::string> entries = lexicon_.get_map_entries(word);
  // An empty option would erase the word and type nothing.
  std::erase_if(entries, [](const std::string& e) { return e.empty(); });
  return entries;
}

void Interceptor::injection_bracket(const std::string& word, const std::string& replacement,
                                    const std::string& trigger) {
  if (services_.block_input) {
    try {
      services_.block_input(true);
    } catch (...) {
      // A refused block only means the injection runs unblocked.
    }
  }
  BracketEnd end{*this, services_.block_input};
  if (services_.inject)
    services_.inject(word, replacement, trigger);
}

void Interceptor::queue_chooser(const std::string& word, std::vector<std::string> entries,
                                const std::string& trigger) {
  ui_active_.store(true);
  ui_queue_.push(ChooserRequest{word, std::move(entries), trigger});
}

void Interceptor::new_word(const std::string& word, const std::string& converted,
                           bool transliterated) {
  const auto cb = callbacks();
  if (!cb || !cb->on_new_word)
    return;
  // The word is settled and its trigger already re-sent: a failing receiver
  // must not make the handler pass the trigger a second time.
  try {
    cb->on_new_word(word, converted, transliterated);
  } catch (const std::exception& e) {
    log(std::string("[Interceptor] Warning: new-word callback failed — ") + e.what());
  } catch (...) {
    log("[Interceptor] Warning: new-word callback failed — unknown error");
  }
}

// ---- buffer ---------------------------------------------------------------------

std::string Interceptor::take_word() {
  std::lock_guard lock(buffer_mutex_);
  std::string word;
  word.swap(buffer_);
  return word;
}

void Interceptor::append_char(char c) {
  std::lock_guard lock(buffer_mutex_);
  buffer_.push_back(c);
}

void Interceptor::pop_char() {
  std::lock_guard lock(buffer_mutex_);
  if (!buffer_.empty())
    buffer_.pop_back();
}

std::string Interceptor::get_word() const {
  std::lock_guard lock(buffer_mutex_);
  return buffer_;
}

void Interceptor::clear_buffer() {
  std::lock_guard lock(buffer_mutex_);
  buffer_.clear();
}

// ---- modes ------------------------------------------------------------------------

void Interceptor::set_input_mode_locked(InputMode mode) {
  input_mode_.store(mode);
}

void Interceptor::cycle_input_mode() {
  {
    std::lock_guard lock(mode_mutex_);
    const auto next = static_cast<InputMode>((static_cast<int>(input_mode_.load()) + 1) % 4);
    paused_from_.reset();  // a pause reached by the cycle remembers nothing
    set_input_mode_locked(next);
  }
  clear_buffer();
  if (services_.wijesekera_clear)
    services_.wijesekera_clear();
  notify_status();
}

void Interceptor::toggle_enabled() {
  {
    std::lock_guard lock(mode_mutex_);
    const InputMode current = input_mode_.load();
    if (current != InputMode::paused) {
      paused_from_ = current;
      set_input_mode_locked(InputMode::paused);
    } else {
      set_input_mode_locked(paused_from_.value_or(InputMode::hybrid));
      paused_from_.reset();
    }
  }
  clear_buffer();
  if (services_.wijesekera_clear)
    services_.wijesekera_clear();
  notify_status();
}

void Interceptor::toggle_mode() {
  {
    std::lock_guard lock(mode_mutex_);
    priority_mode_.store(priority_mode_.load() == PriorityMode::sinhala_first
                             ? PriorityMode::english_first
                             : PriorityMode::sinhala_first);
  }
  notify_status();
}

void Interceptor::notify_status() {
  const auto cb = callbacks();
  if (!cb || !cb->on_status_change)
    return;
  const InputMode mode = input_mode_.load();
  try {
    cb->on_status_change(mode != InputMode::paused, to_string(priority_mode_.load()),
                         to_string(mode));
  } catch (const std::exception& e) {
    log(std::string("[Interceptor] Warning: status callback failed — ") + e.what());
  } catch (...) {
    log("[Interceptor] Warning: status callback failed — unknown error");
  }
}

void Interceptor::toggle_fm_converter() {
  bool was = fm_converter_enabled_.load();
  while (!fm_converter_enabled_.compare_exchange_weak(was, !was)) {
  }
  const bool now = !was;
  log(now ? "[Interceptor] FM Converter: ON" : "[Interceptor] FM Converter: OFF");
}

bool Interceptor::get_fm_status() const {
  return fm_converter_enabled_.load();
}

Status Interceptor::get_status() const {
  return Status{input_mode_.load() != InputMode::paused, to_string(priority_mode_.load())};
}

InputMode Interceptor::get_input_mode() const {
  return input_mode_.load();
}
PriorityMode Interceptor::get_priority_mode() const {
  return priority_mode_.load();
}

// ---- latch, stop, AltGr -------------------------------------------------------------

void Interceptor::set_ui_active(bool active) {
  ui_active_.store(active);
}
bool Interceptor::ui_active() const {
  return ui_active_.load();
}
UiQueue& Interceptor::get_ui_queue() {
  return ui_queue_;
}

void Interceptor::reset_for_stop() {
  clear_buffer();
  ui_active_.store(false);
}

void Interceptor::put_stop_marker() {
  ui_queue_.push(StopMarker{});
}
StopEvent& Interceptor::stop_event() {
  return stop_event_;
}

void Interceptor::set_altgr_active(bool active) {
  altgr_active_.store(active);
}
bool Interceptor::altgr_active() const {
  return altgr_active_.load();
}

bool Interceptor::altgr_layer_acts() const {
  return input_mode_.load() == InputMode::wijesekera && !ui_active_.load();
}

AltGrAnswer Interceptor::on_altgr_event(const AltGrEvent& event) {
  if (!altgr_layer_acts() || event.injected)
    return {};
  if (call_bool(services_.is_elevated_foreground)) {
    altgr_active_.store(false);  // its characters could not reach that window
    return {};
  }
  // The left Ctrl that Windows sends with AltGr on some layouts.
  if (event.vk == VK_LCONTROL && event.extended)
    return {true, {}};
  if (event.vk == VK_RMENU) {
    altgr_active_.store(event.is_down);
    return {true, {}};
  }
  if (!altgr_active_.load() || !event.is_down)
    return {};
  for (const AltGrChar& entry : _WJ_ALTGR_MAP) {
    if (entry.scan_code != event.scan_code)
      continue;
    if (services_.wijesekera_clear)
      services_.wijesekera_clear();
    return {true, std::string(entry.text)};
  }
  return {true, {}};  // unmapped keys and Backspace type nothing
}

void Interceptor::log(std::string_view line) const {
  if (services_.log)
    services_.log(line);
}

}  // namespace tavrin
