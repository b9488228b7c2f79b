// tavrin-convert keys: a script of key events from standard input, run
// through the real keystroke interpreter in hybrid mode over a simulated
// application, with the main loop's chooser decisions and a pick history of
// its own. Each chooser that opens is shown on standard output and settled
// by the script: by the keys that follow, as the user's keys reach the real
// chooser (a digit picks, the arrows and Tab move, Space and Enter confirm,
// Escape cancels, a key that types text settles the highlighted spelling and
// is then typed, Backspace or a shortcut cancels and then does its work), or
// by `pick N` and `cancel`. The console lines go to standard error; the
// application's final text comes last.
//
// Script lines (blank lines and lines starting with # are skipped):
//   down NAME [SCANCODE]   up NAME [SCANCODE]   press NAME [SCANCODE]
//   type TEXT              f8    f9             pick N    cancel
// NAME is a key name ("a", "space", "page up"; "-" for a key without one).
#include <charconv>
#include <filesystem>
#include <istream>
#include <optional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "common/text.h"
#include "convert/command.h"
#include "convert/options.h"
#include "convert/sim_app.h"
#include "engine/stats.h"
#include "engine/wijesekera.h"
#include "tavrin/chooser.h"
#include "tavrin/interceptor.h"
#include "tavrin/labels.h"

namespace tavrin::convert {
namespace {

namespace fs = std::filesystem;

// ---- the script -------------------------------------------------------------

struct Step {
  enum class Kind { down, up, press, type, pick, cancel };
  int line = 0;
  Kind kind = Kind::press;
  std::string name;  // key steps: the key's name ("" for none); type: the text
  int scan_code = 0;
  std::size_t option = 0;  // pick: 1 for the first option shown
};

[[noreturn]] void bad_line(int line, const std::string& why) {
  throw UsageError{"line " + std::to_string(line) + ": " + why};
}

std::vector<std::string> split_blanks(std::string_view s) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start)
      tokens.emplace_back(s.substr(start, i - start));
  }
  return tokens;
}

std::optional<unsigned long> parse_number(std::string_view s) {
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size())
    return std::nullopt;
  return value;
}

bool all_digits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// down/up/press: the name is every word but a trailing number, which is the
// scan code; a single word is always the name, so `press 1` is the digit.
Step key_step(int line, Step::Kind kind, const std::string& command,
              std::vector<std::string> args) {
  if (args.empty())
    bad_line(line, command + " needs a key name");
  Step step{line, kind, {}, 0, 0};
  if (args.size() >= 2 && all_digits(args.back())) {
    const auto scan = parse_number(args.back());
    if (!scan || *scan > 0xFFFF)
      bad_line(line, "scan code " + args.back() + " is out of range");
    step.scan_code = static_cast<int>(*scan);
    args.pop_back();
  }
  for (const std::string& word : args) step.name += (step.name.empty() ? "" : " ") + word;
  if (step.name == "-")
    step.name.clear();
  return step;
}

// `type` keeps its text exactly, blanks included: only the one blank after
// the command separates them.
Step type_step(int line, std::string_view body) {
  if (body.size() < 6)
    bad_line(line, "type needs text");
  return Step{line, Step::Kind::type, std::string(body.substr(5)), 0, 0};
}

Step pick_step(int line, const std::vector<std::string>& args) {
  const auto n = args.size() == 1 ? parse_number(args[0]) : std::nullopt;
  if (!n || *n == 0)
    bad_line(line, "pick needs an option number (1 for the first)");
  return Step{line, Step::Kind::pick, {}, 0, static_cast<std::size_t>(*n)};
}

void no_arguments(int line, const std::string& command, const std::vector<std::string>& args) {
  if (!args.empty())
    bad_line(line, command + " takes nothing after it");
}

void check_characters(int line, std::string_view text) {
  if (!text::is_valid_utf8(text))
    bad_line(line, "not UTF-8 text");
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\t') || b == 0x7F)
      bad_line(line, "control character in the line");
  }
}

// The steps of one line; none for a blank line or a comment.
std::vector<Step> parse_line(int line, std::string_view text) {
  if (!text.empty() && text.back() == '\r')
    text.remove_suffix(1);
  check_characters(line, text);
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos || text[first] == '#')
    return {};
  const std::string_view body = text.substr(first);
  std::vector<std::string> args = split_blanks(body);
  const std::string command = args.front();
  args.erase(args.begin());

  if (command == "type")
    return {type_step(line, body)};
  if (command == "down")
    return {key_step(line, Step::Kind::down, command, std::move(args))};
  if (command == "up")
    return {key_step(line, Step::Kind::up, command, std::move(args))};
  if (command == "press")
    return {key_step(line, Step::Kind::press, command, std::move(args))};
  if (command == "f8" || command == "f9") {
    no_arguments(line, command, args);
    return {Step{line, Step::Kind::press, command, 0, 0}};
  }
  if (command == "pick")
    return {pick_step(line, args)};
  if (command == "cancel") {
    no_arguments(line, command, args);
    return {Step{line, Step::Kind::cancel, {}, 0, 0}};
  }
  bad_line(line, "unknown command '" + command + "'");
}

// The whole script is read and checked before any key is pressed, so a bad
// line stops the run before it prints anything.
std::vector<Step> parse_script(std::istream& in) {
  std::vector<Step> steps;
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    for (Step& step : parse_line(line, text)) steps.push_back(std::move(step));
  }
  return steps;
}

// ---- the run ----------------------------------------------------------------

// A folder of its own for the pick history, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::random_device rd;
    std::error_code ec;
    const fs::path base = fs::temp_directory_path(ec);
    for (int attempt = 0; !ec && attempt < 100 && path_.empty(); ++attempt) {
      const fs::path candidate = base / ("tavrin-keys-" + std::to_string(rd()));
      if (fs::create_directory(candidate, ec))
        path_ = candidate;
    }
    if (path_.empty())
      throw UsageError{"cannot create a folder for the pick history in the temporary folder" +
                       (ec ? ": " + ec.message() : std::string())};
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

class KeyScript {
 public:
  KeyScript(const engine::Dictionary& dict, engine::Stats& stats, std::ostream& out, LogFn console)
      : out_(out),
        console_(std::move(console)),
        interceptor_(lexicon_from(dict), keyboard_services()),
        chooser_(chooser_services(stats)) {
    app_.connect(interceptor_);
    interceptor_.set_callbacks(
        [this](const std::string& word, const std::string& converted, bool transliterated) {
          console_(new_word_line(word, converted, transliterated));
        },
        [this](bool, std::string_view priority, std::string_view input_mode) {
          for (const std::string& l : labels::status_change(input_mode, priority)) console_(l);
        });
    // The hot keys, as the hook's press handlers run them.
    app_.add_press_handler("f8", [this] { interceptor_.cycle_input_mode(); });
    app_.add_press_handler("f9", [this] {
      // Win+Shift+F9 converts selected text when the FM switch is on, which
      // it never is here; F9 alone flips the priority.
      if (!(app_.held("windows") && app_.held("shift")))
        interceptor_.toggle_mode();
    });
  }

  void run(const std::vector<Step>& steps) {
    for (const Step& step : steps) run_step(step);
  }

  const std::string& text() const { return app_.text(); }

 private:
  struct OpenChooser {
    std::vector<std::string> options;
    ConfirmFn confirm;
    CancelFn cancel;
    overlay_model::Selection selection;
  };

  void run_step(const Step& step) {
    switch (step.kind) {
      case Step::Kind::down:
        key({true, step.name, step.scan_code, false});
        break;
      case Step::Kind::up:
        key({false, step.name, step.scan_code, false});
        break;
      case Step::Kind::press:
        key({true, step.name, step.scan_code, false});
        key({false, step.name, step.scan_code, false});
        break;
      case Step::Kind::type:
        type(step.name);
        break;
      case Step::Kind::pick:
        pick(step);
        break;
      case Step::Kind::cancel:
        cancel(step);
        break;
    }
  }

  // Each character as its key; space and tab by their names.
  void type(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
      const std::size_t n = char_length(text, i);
      const std::string_view ch = text.substr(i, n);
      const std::string name = ch == " " ? "space" : ch == "\t" ? "tab" : std::string(ch);
      key(key_down(name));
      key(key_up(name));
      i += n;
    }
  }

  // The main loop ticks between any two key events. While a chooser is open
  // it answers the key-downs it understands; what it does not use up goes on
  // to the application once it has settled.
  void key(const KeyEvent& event) {
    if (open_ && event.is_down && !is_modifier_name(event.name) && chooser_used(event))
      return;
    if (open_ && !event.is_down && chooser_keys_down_.erase(event.name) > 0)
      return;  // the key-up of a key the chooser used
    app_.user_key(event);
    tick();
  }

  static bool is_modifier_name(std::string_view name) {
    for (std::string_view m :
         {"alt", "ctrl", "shift", "windows", "alt gr", "left alt", "right alt", "left ctrl",
          "right ctrl", "left shift", "right shift", "caps lock", "left windows", "right windows"})
      if (name == m)
        return true;
    return false;
  }

  // True when the open chooser used the key up.
  bool chooser_used(const KeyEvent& event) {
    ChooserKey k;
    k.name = event.name;
    k.modifiers = {app_.held("shift"), app_.held("ctrl"), app_.held("alt"), app_.held("windows")};
    k.repeat = app_.is_down(event.name);
    const KeyAnswer answer = answer_key(k, open_->selection);
    if (answer.consumed())
      chooser_keys_down_.insert(event.name);
    settle(answer);
    return answer.consumed();
  }

  void settle(const KeyAnswer& answer) {
    using Kind = KeyAnswer::Kind;
    switch (answer.kind) {
      case Kind::confirm:
      case Kind::settle_then_type: {
        OpenChooser open = take_open();
        open.confirm(open.options[static_cast<std::size_t>(open.selection.highlighted())],
                     answer.kind == Kind::confirm);
        tick();
        break;
      }
      case Kind::cancel:
      case Kind::cancel_then_type:
        take_open().cancel(false);
        tick();
        break;
      case Kind::move:
      case Kind::nothing:
        break;
    }
  }

  void tick() {
    while (chooser_.tick(interceptor_.get_ui_queue()) == TickOutcome::handled) {
    }
  }

  void pick(const Step& step) {
    OpenChooser open = take_open(step, "pick");
    if (step.option > open.options.size())
      bad_line(step.line, "pick " + std::to_string(step.option) + " but the chooser shows " +
                              std::to_string(open.options.size()) + " options");
    open.confirm(open.options[step.option - 1], true);
    tick();
  }

  void cancel(const Step& step) {
    take_open(step, "cancel").cancel(false);
    tick();
  }

  OpenChooser take_open(const Step& step, const std::string& command) {
    if (!open_)
      bad_line(step.line, command + " but no chooser is open");
    return take_open();
  }

  OpenChooser take_open() {
    OpenChooser open = std::move(*open_);
    open_.reset();
    // The overlay is gone before its callback sends anything.
    app_.set_focused(true);
    return open;
  }

  bool show(const std::vector<std::string>& options, ConfirmFn confirm, CancelFn cancel,
            const std::string& word) {
    out_ << "CHOOSER " << word;
    for (const std::string& option : options) out_ << ' ' << option;
    out_ << '\n';
    out_.flush();
    open_ = OpenChooser{options, std::move(confirm), std::move(cancel),
                        overlay_model::Selection(static_cast<int>(options.size()))};
    // The overlay takes the keyboard focus until it closes.
    app_.set_focused(false);
    return true;
  }

  KeyboardServices keyboard_services() {
    KeyboardServices s = app_.keyboard_services();
    attach_wijesekera(s, wijesekera_);
    s.log = console_;
    return s;
  }

  ChooserServices chooser_services(engine::Stats& stats) {
    ChooserServices s;
    attach_stats(s, stats);
    app_.attach(s);
    s.show_overlay = [this](const std::vector<std::string>& options, ConfirmFn confirm,
                            CancelFn cancel, const std::string& word) {
      return show(options, std::move(confirm), std::move(cancel), word);
    };
    s.log = console_;
    return s;
  }

  std::ostream& out_;
  LogFn console_;
  SimApp app_;
  engine::Wijesekera wijesekera_;
  Interceptor interceptor_;
  Chooser chooser_;
  std::optional<OpenChooser> open_;
  std::set<std::string> chooser_keys_down_;
};

LogFn console_to(std::ostream& err) {
  return [&err](std::string_view line) {
    err << line << '\n';
    err.flush();
  };
}

int run_keys(Invocation& inv) {
  const Options options = parse_options(inv.args);
  if (!options.words.empty())
    throw UsageError{"keys reads its script from standard input and takes no words"};
  const std::vector<Step> steps = parse_script(inv.in);

  const LogFn console = console_to(inv.err);
  const auto dict = open_dictionary(options, console);
  const ScratchDir scratch;
  engine::Stats stats(scratch.path() / "usage_stats.json", console);
  stats.load();
  {
    KeyScript script(*dict, stats, inv.out, console);
    try {
      script.run(steps);
    } catch (...) {
      stats.wait_for_saves();
      throw;
    }
    inv.out << script.text() << '\n';
  }
  stats.wait_for_saves();
  return 0;
}

const Registrar keys_command{{"keys", "keys [--data DIR] [--user DIR] < SCRIPT", run_keys}};

}  // namespace
}  // namespace tavrin::convert
