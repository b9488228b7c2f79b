#include "tavrin/chooser.h"

#include <stdexcept>
#include <utility>

#include "engine/stats.h"

namespace tavrin {

namespace {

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
    if (!keys_sent) {
      try {
        give_back_trigger(request.trigger_char);
      } catch (...) {
        // Nothing more can be done for this key.
      }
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
  if (!services_.show_overlay)
    throw std::runtime_error("no overlay");
  services_.show_overlay(
      sorted, [this, request](const std::string& selected) { on_confirm(request, selected); },
      [this, request] { on_cancel(request); }, request.word);
}

void Chooser::on_confirm(const ChooserRequest& request, const std::string& selected) {
  bool settled = false;
  try {
    inject_choice(request, selected);
    if (services_.record_pick)
      services_.record_pick(request.word, selected);
    settled = true;
  } catch (...) {
    // Dropped like any failure of the loop; the latch below still clears.
  }
  clear_latch();
  if (settled)
    log(word_line(request.word, selected + "  (overlay)"));
}

void Chooser::on_cancel(const ChooserRequest& request) {
  try {
    // The trigger goes back where it was typed: before any letters typed ahead.
    const Interceptor::TypedAhead ahead = take_typed_ahead();
    if (ahead.exact && !ahead.text.empty() && services_.inject) {
      services_.inject(ahead.text, "", request.trigger_char);
      retype(ahead);
    } else {
      give_back_trigger(request.trigger_char);
    }
  } catch (...) {
    // The typed letters stay; only the swallowed key may be missing.
  }
  clear_latch();
  log(word_line(request.word, "(cancelled)"));
}

void Chooser::inject_choice(const ChooserRequest& request, const std::string& choice) {
  const std::string replacement = keep_trimmed_ends(request.word, choice);
  const Interceptor::TypedAhead ahead = take_typed_ahead();
  const bool keep_as_typed = choice.empty() || replacement == request.word;
  if (ahead.exact && !ahead.text.empty() && services_.inject) {
    services_.inject(request.word + ahead.text, keep_as_typed ? request.word : replacement,
                     request.trigger_char);
    retype(ahead);
    return;
  }
  if (keep_as_typed) {
    give_back_trigger(request.trigger_char);
    return;
  }
  if (services_.inject)
    services_.inject(request.word, replacement, request.trigger_char);
}

Interceptor::TypedAhead Chooser::take_typed_ahead() {
  return services_.take_typed_ahead ? services_.take_typed_ahead() : Interceptor::TypedAhead{};
}

void Chooser::retype(const Interceptor::TypedAhead& ahead) {
  if (services_.type_text)
    services_.type_text(ahead.text);
  if (services_.continue_word)
    services_.continue_word(ahead.text);
}

void Chooser::give_back_trigger(const std::string& trigger) {
  if (trigger.empty() || trigger == "tab")
    return;
  if (trigger == "space" || trigger == "enter") {
    if (services_.send_key)
      services_.send_key(trigger);
    return;
  }
  if (services_.type_text)
    services_.type_text(trigger);
}

void Chooser::clear_latch() noexcept {
  try {
    if (services_.set_ui_active)
      services_.set_ui_active(false);
  } catch (...) {
    // The latch setter is an atomic store in practice; nothing to recover.
  }
}

void Chooser::log(const std::string& line) const {
  if (services_.log)
    services_.log(line);
}

}  // namespace tavrin
