// The key handler over random streams of key events (and the AltGr hook's
// events), mixed with mode changes, main-loop settlements, guard answers
// that change and injections that fail. After every step the interpreter must keep its promises: the buffer holds
// ASCII only, input blocking is always undone, an injection erases exactly
// the word that was buffered, a chooser request carries two or more real
// spellings, and nothing is swallowed that was not replaced.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fuzzer/FuzzedDataProvider.h>

#include "dictionary_fuzz.h"
#include "engine/wijesekera.h"
#include "tavrin/interceptor.h"

using tavrin::fuzz::require;

namespace {

const tavrin::engine::Dictionary& dictionary() {
  static const auto* dict = [] {
    auto* d = new tavrin::engine::Dictionary(tavrin::null_log());
    d->initialize(tavrin::fuzz::dictionary_files());
    return d;
  }();
  return *dict;
}

// What the services saw during one key event, and the answers they give.
struct World {
  bool sensitive = false, address_bar = false, disabled = false;
  bool ctrl = false, alt = false, windows = false, right_alt = false;
  bool inject_fails = false;
  int blocked = 0;
  std::vector<std::string> injected_originals;
  int enqueued = 0;
};

tavrin::KeyboardServices services_for(World& w, tavrin::engine::Wijesekera& engine) {
  tavrin::KeyboardServices s;
  s.inject = [&w](const std::string& original, const std::string&, const std::string&) {
    w.injected_originals.push_back(original);
    if (w.inject_fails) throw std::runtime_error("injection refused");
  };
  s.block_input = [&w](bool block) { w.blocked += block ? 1 : -1; };
  s.is_sensitive_window = [&w] { return w.sensitive; };
  s.is_browser_address_bar = [&w] { return w.address_bar; };
  s.is_disabled = [&w] { return w.disabled; };
  s.key_held = [&w](std::string_view key) {
    return (key == "ctrl" && w.ctrl) || (key == "alt" && w.alt) ||
           (key == "windows" && w.windows) || (key == "right alt" && w.right_alt);
  };
  tavrin::attach_wijesekera(s, engine);
  s.wijesekera_enqueue = [&w](std::string text, int backspaces) {
    require(backspaces >= 0, "negative backspaces for the Wijesekera worker");
    require(!text.empty(), "empty text for the Wijesekera worker");
    ++w.enqueued;
  };
  s.log = tavrin::null_log();
  return s;
}

std::string key_name(FuzzedDataProvider& in) {
  static constexpr std::string_view kNames[] = {
      "space", "enter", "tab", "backspace", "shift", "left shift", "caps lock", "ctrl", "alt gr",
      "right alt", "left", "escape", "delete", "f8", "page up", "", "\xE0\xB6\x9A", "\xC3\xA9",
      "!", ",", ".", ":", ";", "?", "/", "\\", "'", "\""};
  const auto pick = in.ConsumeIntegral<std::uint8_t>();
  if (pick < 0x5F) return std::string(1, static_cast<char>(0x20 + pick));
  if (pick < 0x5F + std::size(kNames)) return std::string(kNames[pick - 0x5F]);
  return in.ConsumeRandomLengthString(4);
}

void check_buffer(const tavrin::Interceptor& icpt) {
  const std::string word = icpt.get_word();
  for (const char c : word)
    require(static_cast<unsigned char>(c) < 0x80 && c != 0, "a non-ASCII character was buffered",
            word);
}

void check_request(const tavrin::ChooserRequest& r, const std::string& buffered) {
  require(r.map_entries.size() >= 2, "a chooser request with fewer than two spellings", r.word);
  for (const auto& e : r.map_entries) require(!e.empty(), "an empty spelling offered", r.word);
  require(r.word == buffered, "a chooser request for a word that was not typed", r.word);
}

void key_event(FuzzedDataProvider& in, tavrin::Interceptor& icpt, World& w) {
  tavrin::KeyEvent ev{in.ConsumeIntegralInRange<int>(0, 3) != 0, key_name(in),
                      in.ConsumeIntegralInRange<int>(0, 60), false};
  const std::string before = icpt.get_word();
  const bool latched = icpt.ui_active();
  const auto mode = icpt.get_input_mode();
  const std::size_t queued = icpt.get_ui_queue().size();
  w.injected_originals.clear();
  w.enqueued = 0;

  const bool passed = icpt.on_key(ev);

  require(w.blocked == 0, "input left blocked after a key", ev.name);
  check_buffer(icpt);
  const bool untouched = latched || !ev.is_down || mode == tavrin::InputMode::paused;
  if (untouched) {
    require(passed, "a key was swallowed while the interpreter stands aside", ev.name);
    require(icpt.get_word() == before, "the buffer changed while standing aside", ev.name);
    require(w.injected_originals.empty() && w.enqueued == 0, "output while standing aside", ev.name);
    return;
  }
  for (const auto& original : w.injected_originals)
    require(original == before && !original.empty(), "an injection erases what was not typed",
            original);
  const bool requested = icpt.get_ui_queue().size() > queued;
  if (requested) {
    require(icpt.ui_active(), "a request queued without the latch", ev.name);
    // The main loop takes the request at its next tick; it is settled later.
    while (auto item = icpt.get_ui_queue().try_pop())
      if (auto* r = std::get_if<tavrin::ChooserRequest>(&*item)) check_request(*r, before);
  }
  if (!passed)
    require(!w.injected_originals.empty() || requested || w.enqueued > 0,
            "a key was swallowed and nothing replaced it", ev.name);
}

// The AltGr hook's own path: it acts only in Wijesekera mode with no chooser
// open, and otherwise passes every event and types nothing.
void altgr_event(FuzzedDataProvider& in, tavrin::Interceptor& icpt) {
  tavrin::AltGrEvent ev;
  ev.vk = in.ConsumeIntegralInRange<unsigned>(0, 0xFF);
  ev.scan_code = in.ConsumeIntegralInRange<unsigned>(0, 0x60);
  ev.extended = in.ConsumeBool();
  ev.injected = in.ConsumeBool();
  ev.is_down = in.ConsumeBool();
  const bool acts = icpt.altgr_layer_acts();
  const auto answer = icpt.on_altgr_event(ev);
  if (!acts) {
    require(!answer.swallow && answer.text.empty(), "the AltGr layer acted while standing aside");
  }
  require(tavrin::text::is_valid_utf8(answer.text), "the AltGr layer typed ill-formed text",
          answer.text);
}

void settle_requests(tavrin::Interceptor& icpt) {
  while (icpt.get_ui_queue().try_pop()) {
  }
  icpt.set_ui_active(false);
}

void world_or_mode_change(FuzzedDataProvider& in, tavrin::Interceptor& icpt, World& w) {
  switch (in.ConsumeIntegralInRange<int>(0, 15)) {
    case 0: icpt.cycle_input_mode(); break;
    case 1: icpt.toggle_mode(); break;
    case 2: icpt.toggle_enabled(); break;
    case 3: icpt.toggle_fm_converter(); break;
    case 4: settle_requests(icpt); break;
    case 5: icpt.reset_for_stop(); break;
    case 6: icpt.set_altgr_active(!icpt.altgr_active()); break;
    case 7: icpt.set_ui_active(true); break;
    case 8: icpt.clear_buffer(); break;
    case 9: w.sensitive = !w.sensitive; break;
    case 10: w.address_bar = !w.address_bar; break;
    case 11: w.disabled = !w.disabled; break;
    case 12: w.ctrl = !w.ctrl; break;
    case 13: w.alt = !w.alt; w.windows = in.ConsumeBool(); break;
    case 14: w.right_alt = !w.right_alt; break;
    default: w.inject_fails = !w.inject_fails; break;
  }
  check_buffer(icpt);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  World world;
  tavrin::engine::Wijesekera engine;
  tavrin::Interceptor icpt(tavrin::lexicon_from(dictionary()), services_for(world, engine));
  icpt.set_callbacks([](const std::string&, const std::string&, bool) {},
                     [](bool, std::string_view, std::string_view) {});
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 15)) {
      case 0:
      case 1: world_or_mode_change(in, icpt, world); break;
      case 2: altgr_event(in, icpt); break;
      default: key_event(in, icpt, world); break;
    }
  }
  settle_requests(icpt);
  return 0;
}
