// The interpreter's switchable state: the input mode, the priority and the
// FM switch. Changes are made on the keyboard hook's thread only (the tray
// and the settings post theirs there), so they need no lock; every change
// publishes the whole state as one word that any thread may read.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrin {

enum class InputMode : std::uint8_t { hybrid, singlish_always, wijesekera, paused };
enum class PriorityMode : std::uint8_t { sinhala_first, english_first };

// The names the console and the settings use: "hybrid", "sinhala_first", ...
std::string_view to_string(InputMode mode);
std::string_view to_string(PriorityMode mode);

struct ModeState {
  InputMode input = InputMode::hybrid;
  PriorityMode priority = PriorityMode::sinhala_first;
  bool fm_converter = false;
  bool enabled() const { return input != InputMode::paused; }
};

class Modes {
 public:
  // Any thread.
  ModeState state() const { return unpack(published_.load(std::memory_order_acquire)); }

  // The hook thread only: its own copy, read without a fence.
  const ModeState& current() const { return state_; }
  // F8 and the tray menu: hybrid → singlish → wijesekera → paused → hybrid.
  void cycle_input_mode();
  // F9: sinhala_first ↔ english_first.
  void toggle_mode();
  // The settings page's on/off switch: any enabled mode → paused, paused →
  // the mode this switch paused (hybrid when the pause came from elsewhere).
  void toggle_enabled();
  // Returns the switch's new position.
  bool toggle_fm_converter();

 private:
  static std::uint32_t pack(const ModeState& s);
  static ModeState unpack(std::uint32_t word);
  void publish();

  ModeState state_;
  std::optional<InputMode> paused_from_;
  std::atomic<std::uint32_t> published_{0};
};

}  // namespace tavrin
