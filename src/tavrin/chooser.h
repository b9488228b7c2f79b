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
#include "tavrin/input_gate.h"
#include "tavrin/key_action.h"
#include "tavrin/overlay_model.h"
#include "tavrin/ui_queue.h"

namespace tavrin::engine {
class Stats;
}

namespace tavrin {

// `counted` is false when the spelling was settled by the user typing on
// rather than chosen: it is injected but not learned as a pick.
using ConfirmFn = std::function<void(const std::string& selected, bool counted)>;
// `left` is true when the user went to another window while it was open.
using CancelFn = std::function<void(bool left)>;

enum class SendTarget { focused, document };

struct ChooserServices {
  std::function<std::vector<std::string>(const std::string& word,
                                         const std::vector<std::string>& options)>
      sort_by_frequency;
  std::function<bool(const std::string& word, const std::vector<std::string>& sorted)>
      should_auto_inject;
  std::function<void(const std::string& word, const std::string& chosen)> record_pick;
  // Carries a settlement's sends out: to the focused window, or, after the
  // user has gone to another one, into the window the word was typed in
  // (keys sent now would reach the other window).
  std::function<void(const Sends& sends, SendTarget target)> send;
  // Shows the overlay and returns at once; later calls at most one callback.
  // False when no overlay could be shown (then no callback ever runs).
  std::function<bool(const std::vector<std::string>& candidates, ConfirmFn on_confirm,
                     CancelFn on_cancel, const std::string& source_word)>
      show_overlay;
  // The interpreter's latch; clearing it also lets the keys held meanwhile go on.
  std::function<void(bool active)> set_ui_active;
  // Tells the interpreter that the word stayed as typed, just before the
  // latch is cleared: the word after it is then no longer in a Sinhala
  // sentence. A pick says nothing: the interpreter already counts the
  // chooser's word as Sinhala.
  std::function<void()> word_kept;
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
  // A spelling settled by typing on is injected like a pick, not counted.
  void on_confirm(const ChooserRequest& request, const std::string& selected, bool counted = true);
  void on_cancel(const ChooserRequest& request, bool left = false);

  // Run every tick with what the main loop sees: true (once) when the latch
  // has stayed set for two ticks with no request waiting and no overlay
  // open, a state no path should leave; the caller then clears the latch.
  // No pick was made then, so the word is reported as kept first.
  bool latch_orphaned(bool latched, bool overlay_open, bool queue_empty);

 private:
  void handle_unguarded(const ChooserRequest& request, bool& keys_sent);
  // The choice with the typed word's trimmed ends kept around it; when
  // that changes nothing, only the trigger goes back.
  void inject_choice(const ChooserRequest& request, const std::string& choice);
  void send(const Sends& sends, SendTarget target = SendTarget::focused);
  void clear_latch() noexcept;
  void tell_word_kept() noexcept;
  void warn(const ChooserRequest& request, std::string_view what, const std::string& why) const;
  void log(const std::string& line) const;

  ChooserServices services_;
  int orphan_ticks_ = 0;
};

// What the open chooser does with one key the user pressed. The chooser
// never eats a key that means something to the document: a key that types
// text settles the highlighted spelling and is then typed after it; a
// shortcut, Backspace or any key without a meaning here cancels, and the key
// then does what it does. Modifiers never reach the chooser (they stay with
// the keys they modify).
struct KeyAnswer {
  enum class Kind { move, confirm, cancel, nothing, settle_then_type, cancel_then_type };
  Kind kind = Kind::nothing;
  // Whether the chooser used the key up; otherwise it goes on to the
  // document once the chooser has settled.
  bool consumed() const { return kind != Kind::settle_then_type && kind != Kind::cancel_then_type; }
};
// Moves `selection`'s highlight for the keys that move it (a digit picks).
KeyAnswer answer_key(const ChooserKey& key, overlay_model::Selection& selection);

// The console line of the interpreter's new-word callback.
std::string new_word_line(std::string_view word, std::string_view converted,
                          bool was_transliterated);

}  // namespace tavrin
