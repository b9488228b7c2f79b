/*
 * Asks the probe about each guard at most once per set of answers, keeping the result in two bit
 * sets, and builds the ordered steps that rewrite a swallowed word or give its trigger back.
 */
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
  // With every guard marked as asked, the call operator never reaches ask(), so a guard not listed
  // simply reads as no.
  answers.asked_ = 0xFF;
  for (const Guard guard : holding) answers.answers_ |= bit(guard);
  return answers;
}

void GuardAnswers::ask(Guard guard, std::uint8_t bit) const {
  // Marked before the probe runs, so a probe that throws is not asked again.
  asked_ |= bit;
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
    answers_ |= bit;
}

namespace {

void append_trigger(Sends& sends, std::string_view trigger) {
  if (trigger.empty() || trigger == "tab")
    return;
  const Send::Kind kind =
      trigger == "space" || trigger == "enter" ? Send::Kind::key : Send::Kind::text;
  sends.push_back(Send{kind, 0, std::string(trigger)});
}

}  // namespace

Sends trigger_sends(std::string_view trigger) {
  Sends sends;
  append_trigger(sends, trigger);
  return sends;
}

Sends replacement_sends(std::string_view typed, std::string_view replacement,
                        std::string_view trigger) {
  Sends sends;
  sends.reserve(3);
  // Erasing comes first because the replacement goes in at the caret: "mama" ended by "space"
  // gives erase 4, the replacement, then the space key.
  const auto erase = static_cast<int>(text::length(typed));
  if (erase > 0)
    sends.push_back(Send{Send::Kind::erase, erase, {}});
  if (!replacement.empty())
    sends.push_back(Send{Send::Kind::text, 0, std::string(replacement)});
  append_trigger(sends, trigger);
  return sends;
}

}  // namespace tavrin
