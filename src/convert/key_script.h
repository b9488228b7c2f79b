// Key scripts: a script of key events run through the real keystroke
// interpreter in hybrid mode over the simulated desktop, with the main
// loop's chooser decisions and a pick history. Each chooser that opens is
// shown on the output and settled by the script: by the keys that follow,
// as the user's keys reach the real chooser (a digit picks, the arrows and
// Tab move, Space and Enter confirm, Escape cancels, a key that types text
// settles the highlighted spelling and is then typed, Backspace or a
// shortcut cancels and then does its work), or by `pick N` and `cancel`.
//
// Script lines (blank lines and lines starting with # are skipped):
//   down NAME [SCANCODE]   up NAME [SCANCODE]   press NAME [SCANCODE]
//   type TEXT              f8    f9             pick N    cancel
//   expect "TEXT"          (the application's text at this point; \" \\ \n \t)
// NAME is a key name ("a", "space", "page up"; "-" for a key without one).
#pragma once

#include <cstddef>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "common/log.h"
#include "tavrin/chooser.h"
#include "tavrin/interceptor.h"

namespace tavrin::engine {
class Dictionary;
class Stats;
class Wijesekera;
}  // namespace tavrin::engine

namespace tavrin::testing {
class FakeDocument;
}

namespace tavrin::convert {

struct Step {
  enum class Kind { down, up, press, type, pick, cancel, expect };
  int line = 0;
  Kind kind = Kind::press;
  std::string name;  // key steps: the key's name ("" for none); type and expect: the text
  int scan_code = 0;
  std::size_t option = 0;  // pick: 1 for the first option shown
};

// The whole script, read and checked before any key is pressed, so a bad
// line stops a run before it prints anything. Throws UsageError.
std::vector<Step> parse_script(std::istream& in);

// An `expect` line whose text is not the application's.
struct ExpectationFailed {
  std::string message;  // names the line, both texts and their code points
};

class KeyScript {
 public:
  // The engines must outlive the script. Choosers are shown on `out`, the
  // console lines go to `console`.
  KeyScript(const engine::Dictionary& dict, engine::Stats& stats, std::ostream& out, LogFn console);
  ~KeyScript();
  KeyScript(const KeyScript&) = delete;
  KeyScript& operator=(const KeyScript&) = delete;

  // Runs each step; throws UsageError for a step the state does not allow
  // (a pick with no chooser open) and ExpectationFailed.
  void run(const std::vector<Step>& steps);
  void run_step(const Step& step);

  // Told after every key event the user made, with the event's line.
  void on_each_key(std::function<void(int line)> watcher) { watcher_ = std::move(watcher); }

  const std::string& text() const;
  bool chooser_open() const { return open_.has_value(); }

 private:
  struct OpenChooser {
    std::vector<std::string> options;
    ConfirmFn confirm;
    CancelFn cancel;
    overlay_model::Selection selection;
  };

  void type(std::string_view text, int line);
  void key(const KeyEvent& event, int line);
  void report(const KeyAction& action);
  bool chooser_used(const KeyEvent& event);
  void settle(const KeyAnswer& answer);
  void tick();
  void pick(const Step& step);
  void cancel(const Step& step);
  void expect(const Step& step) const;
  OpenChooser take_open(const Step& step, const std::string& command);
  OpenChooser take_open();
  bool show(const std::vector<std::string>& options, ConfirmFn confirm, CancelFn cancel,
            const std::string& word);
  ChooserServices chooser_services(engine::Stats& stats);

  std::ostream& out_;
  LogFn console_;
  std::unique_ptr<engine::Wijesekera> wijesekera_;
  Interceptor interceptor_;
  std::unique_ptr<testing::FakeDocument> document_;
  Chooser chooser_;
  std::optional<OpenChooser> open_;
  std::set<std::string> chooser_keys_down_;
  std::function<void(int line)> watcher_;
};

}  // namespace tavrin::convert
