#include "tavrin/key_action.h"

#include "common/text.h"

namespace tavrin {

namespace {
std::uint8_t bit(Guard guard) {
  return static_cast<std::uint8_t>(1u << static_cast<unsigned>(guard));
}
}  // namespace

GuardAnswers GuardAnswers::fixed(std::initializer_list<Guard> holding) {
  GuardAnswers answers;
  answers.asked_ = 0xFF;
  for (const Guard guard : holding) answers.answers_ |= bit(guard);
  return answers;
}

bool GuardAnswers::operator()(Guard guard) const {
  const std::uint8_t b = bit(guard);
  if ((asked_ & b) == 0) {
    asked_ |= b;
    // A probe that fails answers no: the guards only ever hold a key back
    // from conversion, so a failed look leaves the key as typed.
    bool holds = false;
    if (probe_ != nullptr) {
      try {
        holds = probe_->holds(guard);
      } catch (...) {
        holds = false;
      }
    }
    if (holds)
      answers_ |= b;
  }
  return (answers_ & b) != 0;
}

Sends trigger_sends(std::string_view trigger) {
  if (trigger.empty() || trigger == "tab")
    return {};
  if (trigger == "space" || trigger == "enter")
    return {Send{Send::Kind::key, 0, std::string(trigger)}};
  return {Send{Send::Kind::text, 0, std::string(trigger)}};
}

Sends replacement_sends(std::string_view typed, std::string_view replacement,
                        std::string_view trigger) {
  Sends sends;
  sends.reserve(3);
  const auto erase = static_cast<int>(text::length(typed));
  if (erase > 0)
    sends.push_back(Send{Send::Kind::erase, erase, {}});
  if (!replacement.empty())
    sends.push_back(Send{Send::Kind::text, 0, std::string(replacement)});
  for (Send& s : trigger_sends(trigger)) sends.push_back(std::move(s));
  return sends;
}

}  // namespace tavrin
