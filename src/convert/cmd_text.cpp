// tavrin-convert text [--mode MODE]: standard input typed through the real
// keystroke interpreter into a simulated application, and the resulting text
// written out. Each character becomes its key; a chooser request takes the
// first option in the order the user's pick history gives (read only: the
// history is never written).
#include <iostream>
#include <iterator>
#include <memory>

#include "../../tests/support/fake_document.h"
#include "common/text.h"
#include "convert/command.h"
#include "convert/options.h"
#include "engine/stats.h"
#include "engine/wijesekera.h"
#include "tavrin/chooser.h"
#include "tavrin/interceptor.h"

namespace tavrin::convert {
namespace {

// The key a character of the text is typed with.
std::string key_for(std::string_view ch) {
  if (ch == " ")
    return "space";
  if (ch == "\t")
    return "tab";
  // Vertical white space other than a line break cannot be typed; it ends a
  // word like the Enter key and stays in the text.
  if (ch == "\n" || ch == "\r" || ch == "\r\n" || ch == "\v" || ch == "\f")
    return "enter";
  if (ch.size() == 1 && static_cast<unsigned char>(ch[0]) < 0x20)
    return "";  // no name
  return std::string(ch);
}

class Typist {
 public:
  Typist(const engine::Dictionary& dict, engine::Stats& stats, std::string_view mode)
      : interceptor_(dict, wijesekera_), app_(interceptor_), chooser_(chooser_services(stats)) {
    if (mode == "singlish_always")
      interceptor_.cycle_input_mode();
    if (mode == "english_first")
      interceptor_.toggle_mode();
  }

  void type_all(std::string_view input) {
    for (std::size_t i = 0; i < input.size();) {
      std::size_t n = testing::char_length(input, i);
      if (input.compare(i, 2, "\r\n") == 0)
        n = 2;  // one Enter
      press(input.substr(i, n));
      i += n;
    }
    // The end of the text ends its last word, and types nothing itself.
    if (!interceptor_.word().empty())
      press_key("space", "");
  }

  const std::string& text() const { return app_.text(); }

 private:
  void press(std::string_view ch) {
    const std::string name = key_for(ch);
    const bool passed = press_key(name, ch);
    // Tab ends a word and is swallowed when the word converts; the text keeps it.
    if (!passed && name == "tab")
      app_.type_text(ch);
  }

  // The key types the text's own character, also when it is re-sent after
  // the word it ended was replaced.
  bool press_key(const std::string& name, std::string_view typed) {
    app_.type_as(name, std::string(typed));
    const bool passed = app_.user_key(key_down(name)).passes();
    app_.user_key(key_up(name));
    while (chooser_.tick(app_.queue()) == TickOutcome::handled) {
    }
    return passed;
  }

  ChooserServices chooser_services(engine::Stats& stats) {
    ChooserServices s;
    attach_stats(s, stats);
    s.record_pick = nullptr;  // converting a file teaches nothing
    s.send = app_.sender();
    s.set_ui_active = [this](bool active) { interceptor_.set_ui_active(active); };
    s.show_overlay = [](const std::vector<std::string>& options, ConfirmFn confirm, CancelFn,
                        const std::string&) {
      confirm(options.front(), true);
      return true;
    };
    return s;
  }

  engine::Wijesekera wijesekera_;
  Interceptor interceptor_;
  testing::FakeDocument app_;
  Chooser chooser_;
};

int run_text(Invocation& inv) {
  const Options options = parse_options(inv.args, lookup_mode_rules());
  if (!options.words.empty())
    throw UsageError{"text reads standard input and takes no words"};
  // The input first: when it cannot be read, its error is the only line.
  const std::string input{std::istreambuf_iterator<char>(inv.in), std::istreambuf_iterator<char>()};
  const auto dict = open_dictionary(options, warnings_to(inv.err));
  engine::Stats stats(options.dirs.user / "usage_stats.json", warnings_to(inv.err));
  stats.load();

  Typist typist(*dict, stats, options.mode);
  typist.type_all(input);
  inv.out << typist.text();
  return 0;
}

const Registrar text_command{
    {"text",
     "text [--mode sinhala_first|english_first|singlish_always] [--data DIR] [--user DIR] < TEXT",
     run_text}};

}  // namespace
}  // namespace tavrin::convert
