// The main loop's decisions for a word with several spellings: inject the
// learnt favourite at once, or open the overlay and settle the word when
// the user confirms or cancels. The event loop runs `tick` every 30 ms on
// the main thread; everything here is portable.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/log.h"
#include "tavrin/interceptor.h"

namespace tavrin::engine {
class Stats;
}

namespace tavrin {

using ConfirmFn = std::function<void(const std::string& selected)>;
using CancelFn = std::function<void()>;

struct ChooserServices {
  std::function<std::vector<std::string>(const std::string& word,
                                         const std::vector<std::string>& options)>
      sort_by_frequency;
  std::function<bool(const std::string& word, const std::vector<std::string>& sorted)>
      should_auto_inject;
  std::function<void(const std::string& word, const std::string& chosen)> record_pick;
  // Erase `original`, type `converted`, re-send the trigger (no input blocking here).
  std::function<void(const std::string& original, const std::string& converted,
                     const std::string& trigger)>
      inject;
  std::function<void(std::string_view key)> send_key;    // "space", "enter"
  std::function<void(std::string_view text)> type_text;  // a punctuation mark
  // Shows the overlay and returns at once; later calls at most one callback.
  std::function<void(const std::vector<std::string>& candidates, ConfirmFn on_confirm,
                     CancelFn on_cancel, const std::string& source_word)>
      show_overlay;
  std::function<void(bool active)> set_ui_active;  // the interpreter's latch
  // What reached the document after the request, before the overlay had the
  // keyboard (the interpreter's take_typed_ahead), and the start of the next
  // word the interpreter should go on with (continue_word).
  std::function<Interceptor::TypedAhead()> take_typed_ahead;
  std::function<void(std::string_view typed_ahead)> continue_word;
  LogFn log;
};

// Routes sort_by_frequency, should_auto_inject and record_pick to `stats`,
// which must outlive the services.
void attach_stats(ChooserServices& services, engine::Stats& stats);

enum class TickOutcome { idle, handled, stop };

class Chooser {
 public:
  explicit Chooser(ChooserServices services);
  Chooser(const Chooser&) = delete;
  Chooser& operator=(const Chooser&) = delete;

  // Takes at most one item without waiting: nothing, a request (handled),
  // or the stop marker (the caller ends its loop).
  TickOutcome tick(UiQueue& queue);

  // Settles one request, or opens the overlay for it. A failure after the
  // request was taken is dropped, but the latch is cleared and, when no key
  // was sent yet, the swallowed trigger is given back, so typing never stays
  // frozen and the key is not lost.
  void handle(const ChooserRequest& request);

  // The overlay's two callbacks for a request (what `handle` passes on).
  void on_confirm(const ChooserRequest& request, const std::string& selected);
  void on_cancel(const ChooserRequest& request);

 private:
  void handle_unguarded(const ChooserRequest& request, bool& keys_sent);
  // Injects the choice with the typed word's trimmed ends kept around it;
  // when that changes nothing, only the trigger goes back.
  void inject_choice(const ChooserRequest& request, const std::string& choice);
  void give_back_trigger(const std::string& trigger);
  Interceptor::TypedAhead take_typed_ahead();
  // The letters typed ahead, erased with the word, come back after it.
  void retype(const Interceptor::TypedAhead& ahead);
  void clear_latch() noexcept;
  void log(const std::string& line) const;

  ChooserServices services_;
};

// The console line of the interpreter's new-word callback.
std::string new_word_line(std::string_view word, std::string_view converted,
                          bool was_transliterated);

}  // namespace tavrin
