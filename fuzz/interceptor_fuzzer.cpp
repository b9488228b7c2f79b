// The key handler over random streams of key events (and the AltGr hook's
// events), mixed with mode changes, main-loop settlements and guard answers
// that change. After every step the interpreter must keep its promises: the
// buffer holds ASCII only, a replacement erases exactly the word that was
// buffered, a chooser request carries two or more real spellings, every
// text it sends is well-formed, and nothing is swallowed that was not
// replaced.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "common/text.h"
#include "dictionary_fuzz.h"
#include "engine/wijesekera.h"
#include "tavrin/interceptor.h"

using tavrin::fuzz::require;

namespace {

const tavrin::engine::Dictionary& dictionary() {
  // Loaded once per process and never deleted. It is handed out as const because every input
  // shares it, and a change made by one input would alter how the next one runs.
  static const auto* dict = [] {
    auto* d = new tavrin::engine::Dictionary(tavrin::null_log());
    d->initialize(tavrin::fuzz::dictionary_files());
    return d;
  }();
  return *dict;
}

// The window in front and the keys held, as the fuzzer changes them.
struct World final : tavrin::GuardProbe {
  bool sensitive = false, address_bar = false, disabled = false, password = false;
  bool elevated = false;
  // Not a guard: key_event copies these into each event, so a change takes effect from the next
  // key on.
  tavrin::Held held;
  bool holds(tavrin::Guard guard) override {
    switch (guard) {
      case tavrin::Guard::sensitive_window:
        return sensitive;
      case tavrin::Guard::address_bar:
        return address_bar;
      case tavrin::Guard::disabled_app:
        return disabled;
      case tavrin::Guard::password_field:
        return password;
      case tavrin::Guard::elevated_foreground:
        return elevated;
    }
    // Reached only by a value outside the cases above, which then counts as not holding.
    return false;
  }
};

std::string key_name(FuzzedDataProvider& in) {
  static constexpr std::string_view kNames[] = {"space",
                                                "enter",
                                                "tab",
                                                "backspace",
                                                "shift",
                                                "left shift",
                                                "caps lock",
                                                "ctrl",
                                                "alt gr",
                                                "right alt",
                                                "left",
                                                "escape",
                                                "delete",
                                                "f8",
                                                "page up",
                                                "",
                                                "\xE0\xB6\x9A",
                                                "\xC3\xA9",
                                                "!",
                                                ",",
                                                ".",
                                                ":",
                                                ";",
                                                "?",
                                                "/",
                                                "\\",
                                                "'",
                                                "\""};
  // One byte picks the kind of name. 0 to 0x5E give a printable ASCII character (0x41 gives 0x61,
  // "a"), the next 28 values give an entry of kNames, and the rest give up to four arbitrary
  // bytes, which may be ill-formed UTF-8.
  const auto pick = in.ConsumeIntegral<std::uint8_t>();
  if (pick < 0x5F)
    return std::string(1, static_cast<char>(0x20 + pick));
  if (pick < 0x5F + std::size(kNames))
    return std::string(kNames[pick - 0x5F]);
  return in.ConsumeRandomLengthString(4);
}

void check_buffer(const tavrin::Interceptor& icpt) {
  const std::string& word = icpt.word();
  // The cast matters where char is signed: a byte such as 0xE0 would be negative there and pass
  // the test for being below 0x80.
  for (const char c : word)
    require(static_cast<unsigned char>(c) < 0x80 && c != 0, "a non-ASCII character was buffered",
            word);
}

void check_request(const tavrin::ChooserRequest& r, const std::string& buffered) {
  require(r.map_entries.size() >= 2, "a chooser request with fewer than two spellings", r.word);
  for (const auto& e : r.map_entries) require(!e.empty(), "an empty spelling offered", r.word);
  // The buffered word is the one read before the key was handled, since handling the key may
  // already have changed the buffer.
  require(r.word == buffered, "a chooser request for a word that was not typed", r.word);
}

void check_sends(const tavrin::Sends& sends, const std::string& name) {
  for (const tavrin::Send& s : sends) {
    require(tavrin::text::is_valid_utf8(s.text), "ill-formed text sent", s.text);
    if (s.kind == tavrin::Send::Kind::erase)
      require(s.count > 0, "an erase of nothing", name);
  }
}

bool is_hot_key(const std::string& name) {
  return name == "f8" || name == "f9";
}

void key_event(FuzzedDataProvider& in, tavrin::Interceptor& icpt, World& w) {
  tavrin::KeyEvent ev = tavrin::key_down(key_name(in), in.ConsumeIntegralInRange<int>(0, 60));
  // Of the four values only 0 makes a release, so presses are about three times as common.
  ev.is_down = in.ConsumeIntegralInRange<int>(0, 3) != 0;
  ev.held = w.held;
  ev.guards = tavrin::GuardAnswers(&w);
  // The word, latch and mode are read before the call because on_key may change all three, and the
  // checks below judge the answer by the state the key met.
  const std::string before = icpt.word();
  const bool latched = icpt.ui_active();
  const auto mode = icpt.modes().input;

  const tavrin::KeyAction action = icpt.on_key(ev);

  check_buffer(icpt);
  check_sends(action.sends, ev.name);
  using Kind = tavrin::KeyAction::Kind;
  require(action.kind != Kind::swallow, "the key handler swallowed a key outright", ev.name);
  const bool hot = ev.is_down && is_hot_key(ev.name);
  // The interpreter stands aside for a release, while the latch is set, or when paused. Paused
  // with an elevated window in front is left to the next branch, which makes no claim about the
  // buffer. Hot keys are excluded first because their presses have a check of their own.
  const bool untouched =
      !hot && (latched || !ev.is_down || (mode == tavrin::InputMode::paused && !w.elevated));
  // Nothing may be sent here, but the buffer is deliberately not compared with its earlier
  // content.
  if (!hot && !untouched && w.elevated) {
    require(action.passes() && action.sends.empty(), "output to a window with higher rights",
            ev.name);
    return;
  }
  if (untouched) {
    require(action.passes(), "a key was swallowed while the interpreter stands aside", ev.name);
    require(icpt.word() == before, "the buffer changed while standing aside", ev.name);
    require(action.sends.empty() && !action.chooser, "output while standing aside", ev.name);
    return;
  }
  if (hot)
    require(action.passes() && action.sends.empty(), "a hot key did not pass", ev.name);
  if (action.kind == Kind::replace) {
    require(!before.empty(), "a replacement of an empty word", ev.name);
    // The erase must come first, or it would remove the new text instead of the typed word. The
    // buffer is ASCII, so its length is also its number of characters: with "amma" buffered the
    // count must be 4.
    require(!action.sends.empty() && action.sends.front().kind == tavrin::Send::Kind::erase &&
                action.sends.front().count == static_cast<int>(tavrin::text::length(before)),
            "a replacement erases what was not typed", before);
  }
  if (action.kind == Kind::chooser) {
    // From here on key events count as untouched until the latch is released, for example by case
    // 4 of world_or_mode_change.
    require(icpt.ui_active(), "a request without the latch", ev.name);
    require(action.chooser.has_value(), "a chooser answer without its request", ev.name);
    check_request(*action.chooser, before);
  }
  if (action.kind == Kind::wijesekera) {
    require(mode == tavrin::InputMode::wijesekera, "a layout answer outside that mode", ev.name);
    // Only the last send must carry text, so an erase may come before it.
    require(!action.sends.empty() && !action.sends.back().text.empty(),
            "an empty answer for the Wijesekera worker", ev.name);
  }
}

// The AltGr hook's own path: it acts only in Wijesekera mode with no chooser
// open, and otherwise passes every event and types nothing.
void altgr_event(FuzzedDataProvider& in, tavrin::Interceptor& icpt, World& w) {
  tavrin::AltGrEvent ev;
  ev.vk = in.ConsumeIntegralInRange<unsigned>(0, 0xFF);
  ev.scan_code = in.ConsumeIntegralInRange<unsigned>(0, 0x60);
  ev.extended = in.ConsumeBool();
  ev.injected = in.ConsumeBool();
  ev.is_down = in.ConsumeBool();
  ev.guards = tavrin::GuardAnswers(&w);
  // Asked before the event is delivered, so that a change made by the event itself cannot alter
  // which rule applies to it.
  const bool acts = icpt.altgr_layer_acts();
  const tavrin::KeyAction answer = icpt.on_altgr_event(ev);
  if (!acts)
    require(answer.passes() && answer.sends.empty(), "the AltGr layer acted while standing aside");
  check_sends(answer.sends, "altgr");
}

void world_or_mode_change(FuzzedDataProvider& in, tavrin::Interceptor& icpt, World& w) {
  // One draw makes one change: to the interpreter's own state, to a guard flag or to a held key.
  // The guard flags flip rather than being set, so a later draw of the same number undoes the
  // change.
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0:
      icpt.cycle_input_mode();
      break;
    case 1:
      icpt.toggle_mode();
      break;
    case 2:
      icpt.toggle_enabled();
      break;
    case 3:
      icpt.toggle_fm_converter();
      break;
    case 4:
      icpt.set_ui_active(false);
      break;
    case 5:
      icpt.reset_for_stop();
      break;
    case 6:
      w.password = !w.password;
      break;
    case 7:
      // Sets the latch without any chooser request, so the standing-aside rules are also tried
      // with a word still buffered.
      icpt.set_ui_active(true);
      break;
    case 8:
      icpt.clear_buffer();
      break;
    case 9:
      w.sensitive = !w.sensitive;
      break;
    case 10:
      w.address_bar = !w.address_bar;
      break;
    case 11:
      w.disabled = !w.disabled;
      break;
    case 12:
      w.held.ctrl = !w.held.ctrl;
      break;
    case 13:
      w.held.alt = !w.held.alt;
      // Drawn separately from alt, so the two can be held in any combination.
      w.held.windows = in.ConsumeBool();
      break;
    case 14:
      w.held.right_alt = !w.held.right_alt;
      break;
    default:
      w.elevated = !w.elevated;
      break;
  }
  check_buffer(icpt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // World, engine and interceptor are new for each input, so a failing input can be replayed
  // alone. The engine is declared before the interceptor that is given it, and is therefore
  // destroyed after it.
  World world;
  tavrin::engine::Wijesekera engine;
  tavrin::Interceptor icpt(dictionary(), engine);
  // Each turn draws at least one byte for the choice below, so the loop ends. A step that runs out
  // of bytes gets the lowest values: the single byte 0x03 picks a key event, which becomes a
  // release of " " with scan code 0.
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
      case 0:
      case 1:
        world_or_mode_change(in, icpt, world);
        break;
      case 2:
        altgr_event(in, icpt, world);
        break;
      // Thirteen of the sixteen values lead here, so words can build up between changes of mode or
      // window.
      default:
        key_event(in, icpt, world);
        break;
    }
  }
  return 0;
}
