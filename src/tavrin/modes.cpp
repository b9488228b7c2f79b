#include "tavrin/modes.h"

namespace tavrin {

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

std::uint32_t Modes::pack(const ModeState& s) {
  return static_cast<std::uint32_t>(s.input) | (static_cast<std::uint32_t>(s.priority) << 4) |
         (s.fm_converter ? 1u << 8 : 0u);
}

ModeState Modes::unpack(std::uint32_t word) {
  ModeState s;
  s.input = static_cast<InputMode>(word & 0xF);
  s.priority = static_cast<PriorityMode>((word >> 4) & 0xF);
  s.fm_converter = (word & (1u << 8)) != 0;
  return s;
}

void Modes::publish() {
  published_.store(pack(state_), std::memory_order_release);
}

void Modes::cycle_input_mode() {
  state_.input = static_cast<InputMode>((static_cast<int>(state_.input) + 1) % 4);
  paused_from_.reset();  // a pause reached by the cycle remembers nothing
  publish();
}

void Modes::toggle_mode() {
  state_.priority = state_.priority == PriorityMode::sinhala_first ? PriorityMode::english_first
                                                                   : PriorityMode::sinhala_first;
  publish();
}

void Modes::toggle_enabled() {
  if (state_.input != InputMode::paused) {
    paused_from_ = state_.input;
    state_.input = InputMode::paused;
  } else {
    state_.input = paused_from_.value_or(InputMode::hybrid);
    paused_from_.reset();
  }
  publish();
}

bool Modes::toggle_fm_converter() {
  state_.fm_converter = !state_.fm_converter;
  publish();
  return state_.fm_converter;
}

}  // namespace tavrin
