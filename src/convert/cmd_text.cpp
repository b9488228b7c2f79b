// tavrin-convert text [--mode MODE]: standard input typed through the real
// keystroke interpreter into a simulated application, and the resulting text
// written out. Each character becomes its key; a chooser request takes the
// first option in the order the user's pick history gives (read only: the
// history is never written).
#include <iostream>
#include <iterator>
#include <memory>

#include "common/text.h"
#include "convert/command.h"
#include "convert/options.h"
#include "engine/stats.h"
#include "tavrin/chooser.h"
#include "tavrin/interceptor.h"

namespace tavrin::convert {
namespace {

// Bytes of the UTF-8 sequence starting at `i`; a malformed byte stands alone,
// so any input passes through unchanged.
std::size_t sequence_length(std::string_view s, std::size_t i) {
  const auto lead = static_cast<unsigned char>(s[i]);
  std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (i + n > s.size())
    return 1;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
      return 1;
  return n;
}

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

// The focused application: its text, with the caret at the end.
class TypedText {
 public:
  void type(std::string_view s) { text_.append(s); }
  void erase(std::size_t code_points) {
    for (std::size_t k = 0; k < code_points && !text_.empty(); ++k) {
      std::size_t i = text_.size() - 1;
      while (i > 0 && (static_cast<unsigned char>(text_[i]) & 0xC0) == 0x80) --i;
      text_.erase(i);
    }
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

class Typist {
 public:
  Typist(const engine::Dictionary& dict, engine::Stats& stats, std::string_view mode)
      : interceptor_(lexicon_from(dict), keyboard()), chooser_(chooser_services(stats)) {
    if (mode == "singlish_always")
      interceptor_.cycle_input_mode();
    if (mode == "english_first")
      interceptor_.toggle_mode();
  }

  void type_all(std::string_view input) {
    for (std::size_t i = 0; i < input.size();) {
      std::size_t n = sequence_length(input, i);
      if (input.compare(i, 2, "\r\n") == 0)
        n = 2;  // one Enter
      press(input.substr(i, n));
      i += n;
    }
    // The end of the text ends its last word, and types nothing itself.
    if (!interceptor_.get_word().empty())
      press_key("space", "");
  }

  const std::string& text() const { return app_.text(); }

 private:
  void press(std::string_view ch) {
    const std::string name = key_for(ch);
    const bool passed = press_key(name, ch);
    // Tab ends a word and is swallowed when the word converts; the text keeps it.
    if (!passed && name == "tab")
      app_.type(ch);
  }

  bool press_key(const std::string& name, std::string_view typed) {
    current_ = typed;
    const bool passed = interceptor_.on_key(key_down(name));
    if (passed)
      app_.type(typed);
    interceptor_.on_key(key_up(name));
    while (chooser_.tick(interceptor_.get_ui_queue()) == TickOutcome::handled) {
    }
    return passed;
  }

  // Erase, type, then the trigger: a space or line break as the key typed
  // it, nothing for Tab, a punctuation mark as itself.
  void inject(const std::string& original, const std::string& converted,
              const std::string& trigger) {
    app_.erase(text::length(original));
    app_.type(converted);
    resend(trigger);
  }

  void resend(std::string_view trigger) {
    if (trigger == "space" || trigger == "enter")
      app_.type(current_);
    else if (trigger != "tab")
      app_.type(trigger);
  }

  KeyboardServices keyboard() {
    KeyboardServices s;
    s.inject = [this](const std::string& o, const std::string& c, const std::string& t) {
      inject(o, c, t);
    };
    return s;
  }

  ChooserServices chooser_services(engine::Stats& stats) {
    ChooserServices s;
    attach_stats(s, stats);
    s.record_pick = nullptr;  // converting a file teaches nothing
    s.inject = [this](const std::string& o, const std::string& c, const std::string& t) {
      inject(o, c, t);
    };
    s.send_key = [this](std::string_view key) { resend(key); };
    s.type_text = [this](std::string_view t) { app_.type(t); };
    s.show_overlay = [](const std::vector<std::string>& options, ConfirmFn confirm, CancelFn,
                        const std::string&) { confirm(options.front()); };
    s.set_ui_active = [this](bool active) { interceptor_.set_ui_active(active); };
    return s;
  }

  TypedText app_;
  std::string current_;  // what the key being handled types
  Interceptor interceptor_;
  Chooser chooser_;
};

int run_text(Invocation& inv) {
  const Options options = parse_options(inv.args, lookup_mode_rules());
  if (!options.words.empty())
    throw UsageError{"text reads standard input and takes no words"};
  const auto dict = open_dictionary(options, warnings_to(inv.err));
  engine::Stats stats(options.dirs.user / "usage_stats.json", warnings_to(inv.err));
  stats.load();

  const std::string input{std::istreambuf_iterator<char>(inv.in), std::istreambuf_iterator<char>()};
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
