#include "tavrin/chooser.h"

#include <stdexcept>
#include <utility>

#include "common/text.h"
#include "engine/stats.h"
#include "tavrin/word_mode.h"

namespace tavrin {

namespace {

// What the exception being handled says (inside a catch block only).
std::string current_failure() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

std::string word_line(std::string_view original, std::string_view rest) {
  std::string line = "  [";
  line.append(original).append("]  →  ").append(rest);
  return line;
}

}  // namespace

void attach_stats(ChooserServices& services, engine::Stats& stats) {
  services.sort_by_frequency = [&stats](const std::string& w, const std::vector<std::string>& o) {
    return stats.sort_by_frequency(w, o);
  };
  services.should_auto_inject = [&stats](const std::string& w, const std::vector<std::string>& o) {
    return stats.should_auto_inject(w, o);
  };
  services.record_pick = [&stats](const std::string& w, const std::string& c) {
    stats.record_pick(w, c);
  };
}

std::string new_word_line(std::string_view word, std::string_view converted,
                          bool was_transliterated) {
  return word_line(word, was_transliterated ? converted : std::string_view("(English, kept)"));
}

Chooser::Chooser(ChooserServices services) : services_(std::move(services)) {}

TickOutcome Chooser::tick(UiQueue& queue) {
  std::optional<UiItem> item = queue.try_pop();
  if (!item)
    return TickOutcome::idle;
  if (std::holds_alternative<StopMarker>(*item))
    return TickOutcome::stop;
  handle(std::get<ChooserRequest>(*item));
  return TickOutcome::handled;
}

void Chooser::handle(const ChooserRequest& request) {
  bool keys_sent = false;
  try {
    handle_unguarded(request, keys_sent);
  } catch (...) {
    warn(request, "could not be settled", current_failure());
    if (!keys_sent) {
      try {
        send(trigger_sends(request.trigger_char));
      } catch (...) {
        warn(request, "lost its trigger key", current_failure());
      }
      tell_word_kept();
    }
    clear_latch();
  }
}

void Chooser::handle_unguarded(const ChooserRequest& request, bool& keys_sent) {
  const std::vector<std::string> sorted =
      services_.sort_by_frequency ? services_.sort_by_frequency(request.word, request.map_entries)
                                  : request.map_entries;
  if (sorted.empty())
    throw std::runtime_error("no options");
  if (services_.should_auto_inject && services_.should_auto_inject(request.word, sorted)) {
    const std::string& best = sorted.front();
    keys_sent = true;
    inject_choice(request, best);
    if (services_.record_pick)
      services_.record_pick(request.word, best);
    clear_latch();
    log(word_line(request.word, best + "  (auto, learned)"));
    return;
  }
  // Without a window the word stays as typed: the same as a cancel, so the
  // latch never stays set with nothing on the screen to clear it.
  const bool shown = services_.show_overlay &&
                     services_.show_overlay(
                         sorted,
                         [this, request](const std::string& selected, bool counted) {
                           on_confirm(request, selected, counted);
                         },
                         [this, request](bool left) { on_cancel(request, left); }, request.word);
  if (!shown) {
    log(word_line(request.word, "(no chooser window, kept)"));
    on_cancel(request);
  }
}

void Chooser::on_confirm(const ChooserRequest& request, const std::string& selected, bool counted) {
  bool settled = false;
  try {
    inject_choice(request, selected);
    if (counted && services_.record_pick)
      services_.record_pick(request.word, selected);
    settled = true;
  } catch (...) {
    // The latch below still clears, so typing goes on.
    warn(request, "could not be injected", current_failure());
  }
  clear_latch();
  if (settled)
    log(word_line(request.word, selected + (counted ? "  (overlay)" : "  (typed on)")));
}

void Chooser::on_cancel(const ChooserRequest& request, bool left) {
  try {
    send(trigger_sends(request.trigger_char), left ? SendTarget::document : SendTarget::focused);
  } catch (...) {
    // The typed letters stay; only the swallowed key is missing.
    warn(request, "lost its trigger key", current_failure());
  }
  tell_word_kept();
  clear_latch();
  log(word_line(request.word, left ? "(cancelled, left for another window)" : "(cancelled)"));
}

bool Chooser::latch_orphaned(bool latched, bool overlay_open, bool queue_empty) {
  if (!latched || overlay_open || !queue_empty) {
    orphan_ticks_ = 0;
    return false;
  }
  // One tick of grace: the handler sets the latch just before it queues.
  if (++orphan_ticks_ < 2)
    return false;
  orphan_ticks_ = 0;
  tell_word_kept();
  log("[Chooser] Warning: the chooser latch was set with no chooser open; cleared.");
  return true;
}

void Chooser::inject_choice(const ChooserRequest& request, const std::string& choice) {
  const std::string replacement = keep_trimmed_ends(request.word, choice);
  const bool keep_as_typed = choice.empty() || replacement == request.word;
  send(keep_as_typed ? trigger_sends(request.trigger_char)
                     : replacement_sends(request.word, replacement, request.trigger_char));
}

void Chooser::send(const Sends& sends, SendTarget target) {
  if (!sends.empty() && services_.send)
    services_.send(sends, target);
}

void Chooser::clear_latch() noexcept {
  try {
    if (services_.set_ui_active)
      services_.set_ui_active(false);
  } catch (...) {
    // The latch setter is an atomic store in practice; nothing to recover.
  }
}

void Chooser::tell_word_kept() noexcept {
  try {
    if (services_.word_kept)
      services_.word_kept();
  } catch (...) {
    // A store of a flag in practice; the latch must still be cleared after.
  }
}

void Chooser::warn(const ChooserRequest& request, std::string_view what,
                   const std::string& why) const {
  log("[Chooser] Warning: " + request.word + " " + std::string(what) + " \u2014 " + why);
}

void Chooser::log(const std::string& line) const {
  if (services_.log)
    services_.log(line);
}

}  // namespace tavrin

namespace tavrin {

namespace {
// Virtual-key codes of the digit keys, as the hook reports them.
constexpr unsigned kVkDigit0 = 0x30;
constexpr unsigned kVkNumpad0 = 0x60;
}  // namespace

KeyAnswer answer_key(const ChooserKey& key, overlay_model::Selection& selection) {
  using Kind = KeyAnswer::Kind;
  if (key.key.unicode)
    return {Kind::settle_then_type};  // text another program typed
  const Modifiers& m = key.modifiers;
  if (m.ctrl || m.alt || m.windows || key.name == "backspace")
    return {Kind::cancel_then_type};
  std::string name = key.name;
  // A held key was named with the system's modifier state, which lags
  // behind the user's when a modifier's release is held too (a digit right
  // after "?" would read as "!"): the digit keys go by their position.
  if (!m.shift && key.key.vk >= kVkDigit0 && key.key.vk <= kVkDigit0 + 9)
    name = std::string(1, static_cast<char>('0' + (key.key.vk - kVkDigit0)));
  else if (key.key.vk >= kVkNumpad0 && key.key.vk <= kVkNumpad0 + 9)
    name = std::string(1, static_cast<char>('0' + (key.key.vk - kVkNumpad0)));
  const bool digit = name.size() == 1 && name[0] >= '0' && name[0] <= '9' && !m.shift;
  const bool chooser_key = name == "right" || name == "left" || name == "tab" || name == "space" ||
                           name == "enter" || name == "escape" || digit;
  if (chooser_key) {
    switch (key.repeat ? selection.on_repeated_key(name) : selection.on_key(name)) {
      case overlay_model::Action::moved:
        return {Kind::move};
      case overlay_model::Action::confirm:
        return {Kind::confirm};
      case overlay_model::Action::cancel:
        return {Kind::cancel};
      case overlay_model::Action::none:
      case overlay_model::Action::beep:
        return {Kind::nothing};
    }
  }
  if (text::length(name) == 1)
    return {Kind::settle_then_type};
  return {Kind::cancel_then_type};
}

}  // namespace tavrin
