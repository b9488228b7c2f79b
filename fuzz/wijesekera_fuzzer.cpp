// The Wijesekera engine over any key sequence, with resets mixed in. The
// engine's answers are played into a model of the focused text, which checks
// that an answer never erases more than the engine itself typed or let
// through since it last forgot its state.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <fuzzer/FuzzedDataProvider.h>

#include "common/text.h"
#include "engine/wijesekera.h"
#include "fuzz_support.h"

using tavrin::fuzz::require;

namespace {

// Names of one character (printable ASCII and a few others) and some longer
// key names that the hook also reports.
std::string next_key_name(FuzzedDataProvider& in) {
  static constexpr std::string_view kLong[] = {"space",        "backspace", "enter", "shift",
                                               "f8",           "right alt", "tab",   "",
                                               "\xE0\xB6\x85", "\xC3\xA9"};
  const auto pick = in.ConsumeIntegral<std::uint8_t>();
  if (pick < 0x5F)
    return std::string(1, static_cast<char>(0x20 + pick));
  if (pick < 0x5F + std::size(kLong))
    return std::string(kLong[pick - 0x5F]);
  return in.ConsumeRandomLengthString(6);
}

// The text the engine may still rewrite: what it typed, and the placeholders
// it let through, since the last reset.
struct Model {
  std::size_t owned = 0;

  void passed(std::string_view name) {
    const bool held_sign = name == "f" || name == "e" || name == "E";
    owned = held_sign ? owned + 1 : 0;
  }
  void answered(const tavrin::engine::KeyAnswer& a, std::string_view name) {
    require(a.count >= 1, "an answer with a count below one", name);
    require(!a.output.empty(), "an answer with nothing to type", name);
    const auto erase = static_cast<std::size_t>(a.count - 1);
    require(erase <= owned, "an answer erases text the engine did not type", name);
    owned = owned - erase + tavrin::text::length(a.output);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  tavrin::engine::Wijesekera engine;
  Model model;
  while (in.remaining_bytes() > 0) {
    if (in.ConsumeIntegralInRange<int>(0, 31) == 0) {
      engine.clear_buffer();
      model.owned = 0;
      continue;
    }
    const std::string name = next_key_name(in);
    if (const auto answer = engine.process_key(name))
      model.answered(*answer, name);
    else
      model.passed(name);
  }
  return 0;
}
