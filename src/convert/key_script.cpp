/*
 * Turns a text script into Step values and plays them against an interceptor, a simulated document
 * and a chooser. parse_script checks the whole script first; run then hands the steps to run_step
 * in order. Key and type steps end in key(), which offers a key-down to an open chooser before the
 * document may see it. A chooser lives in open_ from show() until take_open() moves it out, and
 * its callback is followed by a tick that drains the queue. A bad line leaves as UsageError,
 * whether found while parsing or running, and a failed expect as ExpectationFailed.
 */
#include "convert/key_script.h"

#include <charconv>
#include <string_view>
#include <system_error>

#include "../../tests/support/fake_document.h"
#include "common/text.h"
#include "convert/command.h"
#include "engine/stats.h"
#include "engine/wijesekera.h"
#include "tavrin/labels.h"

namespace tavrin::convert {
namespace {

using testing::char_length;

// ---- the script -------------------------------------------------------------

[[noreturn]] void bad_line(int line, const std::string& why) {
  // Also used while the script runs, for a pick or cancel the state does not allow, so both kinds
  // of fault carry the line number.
  throw UsageError{"line " + std::to_string(line) + ": " + why};
}

std::vector<std::string> split_blanks(std::string_view s) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    // Trailing blanks bring the scan to the end with nothing collected; without this test they
    // would add an empty token.
    if (i > start)
      tokens.emplace_back(s.substr(start, i - start));
  }
  return tokens;
}

std::optional<unsigned long> parse_number(std::string_view s) {
  unsigned long value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // The whole view must be the number: "12a" stops at the a and gives nullopt, as do an empty view
  // and a value too large for unsigned long.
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
  // With "page up 73" the 73 becomes the scan code and the name is "page up". The size test keeps
  // a lone number as the name, with scan code 0.
  if (args.size() >= 2 && all_digits(args.back())) {
    const auto scan = parse_number(args.back());
    // 65535 is the largest code accepted, so the cast to int below cannot lose anything.
    if (!scan || *scan > 0xFFFF)
      bad_line(line, "scan code " + args.back() + " is out of range");
    step.scan_code = static_cast<int>(*scan);
    args.pop_back();
  }
  // The words are joined by single spaces, so extra blanks inside a key name in the script make no
  // difference.
  for (const std::string& word : args) step.name += (step.name.empty() ? "" : " ") + word;
  if (step.name == "-")
    step.name.clear();
  return step;
}

// `type` keeps its text exactly, blanks included: only the one blank after
// the command separates them.
Step type_step(int line, std::string_view body) {
  // Four letters, one blank and at least one character make 6. For "type  a" with two blanks, the
  // text from offset 5 is a blank and the a.
  if (body.size() < 6)
    bad_line(line, "type needs text");
  return Step{line, Step::Kind::type, std::string(body.substr(5)), 0, 0};
}

Step pick_step(int line, const std::vector<std::string>& args) {
  // No argument, or more than one, ends in the same error as a word that is not a number.
  const auto n = args.size() == 1 ? parse_number(args[0]) : std::nullopt;
  if (!n || *n == 0)
    bad_line(line, "pick needs an option number (1 for the first)");
  return Step{line, Step::Kind::pick, {}, 0, static_cast<std::size_t>(*n)};
}

// `expect "TEXT"`: the text between the quotes, with \" \\ \n and \t.
Step expect_step(int line, std::string_view body) {
  // The command word is 6 characters long, so rest starts right after it and the quote may follow
  // with or without blanks.
  std::string_view rest = body.substr(6);
  const std::size_t open = rest.find_first_not_of(" \t");
  if (open == std::string_view::npos || rest[open] != '"')
    bad_line(line, "expect needs its text in double quotes");
  std::string text;
  std::size_t i = open + 1;
  for (; i < rest.size() && rest[i] != '"'; ++i) {
    if (rest[i] != '\\') {
      text += rest[i];
      continue;
    }
    // A backslash as the last character leaves i at the end of rest, which the check after the
    // loop reports as a missing closing quote.
    if (++i == rest.size())
      break;
    switch (rest[i]) {
      case 'n':
        text += '\n';
        break;
      case 't':
        text += '\t';
        break;
      case '"':
      case '\\':
        text += rest[i];
        break;
      default:
        bad_line(line, std::string("unknown escape \\") + rest[i] + " in expect");
    }
  }
  if (i >= rest.size())
    bad_line(line, "expect's text has no closing quote");
  // i stands on the closing quote here, so the search for stray text begins one past it.
  if (rest.find_first_not_of(" \t", i + 1) != std::string_view::npos)
    bad_line(line, "expect takes nothing after its closing quote");
  return Step{line, Step::Kind::expect, std::move(text), 0, 0};
}

void no_arguments(int line, const std::string& command, const std::vector<std::string>& args) {
  if (!args.empty())
    bad_line(line, command + " takes nothing after it");
}

void check_characters(int line, std::string_view text) {
  if (!text::is_valid_utf8(text))
    bad_line(line, "not UTF-8 text");
  for (char c : text) {
    // Where char is signed, the bytes of a multi-byte character are negative and would compare as
    // below 0x20; the cast prevents that.
    const auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\t') || b == 0x7F)
      bad_line(line, "control character in the line");
  }
}

// The steps of one line; none for a blank line or a comment.
std::vector<Step> parse_line(int line, std::string_view text) {
  // Lets scripts with CRLF line ends through; it has to come before check_characters, which
  // refuses a carriage return.
  if (!text.empty() && text.back() == '\r')
    text.remove_suffix(1);
  // Runs before the comment test, so a comment line must be valid UTF-8 without control characters
  // too.
  check_characters(line, text);
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos || text[first] == '#')
    return {};
  const std::string_view body = text.substr(first);
  std::vector<std::string> args = split_blanks(body);
  // front() is valid because body starts with a character that is not blank, so there is at least
  // one token.
  const std::string command = args.front();
  args.erase(args.begin());

  if (command == "type")
    return {type_step(line, body)};
  if (command == "expect")
    return {expect_step(line, body)};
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
  // bad_line does not return, so no path falls off the end of the function.
  bad_line(line, "unknown command '" + command + "'");
}

}  // namespace

std::vector<Step> parse_script(std::istream& in) {
  std::vector<Step> steps;
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    // Counts blank and comment lines as well, so the numbers in messages match the script as an
    // editor shows it.
    ++line;
    for (Step& step : parse_line(line, text)) steps.push_back(std::move(step));
  }
  return steps;
}

// ---- the run ----------------------------------------------------------------

namespace {

bool is_modifier_name(std::string_view name) {
  for (std::string_view m :
       {"alt", "ctrl", "shift", "windows", "alt gr", "left alt", "right alt", "left ctrl",
        "right ctrl", "left shift", "right shift", "caps lock", "left windows", "right windows"})
    if (name == m)
      return true;
  return false;
}

}  // namespace

// The initialisers depend on each other in member order: the interceptor takes the Wijesekera
// engine, the document takes the interceptor, and chooser_services uses document_ and console_.
// Moving a member in the class changes this order.
KeyScript::KeyScript(const engine::Dictionary& dict, engine::Stats& stats, std::ostream& out,
                     LogFn console)
    : out_(out),
      console_(std::move(console)),
      wijesekera_(std::make_unique<engine::Wijesekera>()),
      interceptor_(dict, *wijesekera_),
      document_(std::make_unique<testing::FakeDocument>(interceptor_)),
      chooser_(chooser_services(stats)) {}

// Defined here because the header only forward-declares the types held by unique_ptr, and deleting
// them needs the full types.
KeyScript::~KeyScript() = default;

const std::string& KeyScript::text() const {
  return document_->text();
}

void KeyScript::run(const std::vector<Step>& steps) {
  for (const Step& step : steps) run_step(step);
}

void KeyScript::run_step(const Step& step) {
  switch (step.kind) {
    case Step::Kind::down:
      key(key_down(step.name, step.scan_code), step.line);
      break;
    case Step::Kind::up:
      key(key_up(step.name, step.scan_code), step.line);
      break;
    case Step::Kind::press:
      // Down and up are separate key events, so the queue can be drained between them and the
      // watcher is told twice.
      key(key_down(step.name, step.scan_code), step.line);
      key(key_up(step.name, step.scan_code), step.line);
      break;
    case Step::Kind::type:
      type(step.name, step.line);
      break;
    case Step::Kind::pick:
      pick(step);
      break;
    case Step::Kind::cancel:
      cancel(step);
      break;
    case Step::Kind::expect:
      expect(step);
      break;
  }
}

// Each character as its key; space and tab by their names.
void KeyScript::type(std::string_view text, int line) {
  for (std::size_t i = 0; i < text.size();) {
    // n counts bytes, so a character of several bytes is pressed as one key.
    const std::size_t n = char_length(text, i);
    const std::string_view ch = text.substr(i, n);
    const std::string name = ch == " " ? "space" : ch == "\t" ? "tab" : std::string(ch);
    key(key_down(name), line);
    key(key_up(name), line);
    i += n;
  }
}

// The main loop ticks between any two key events. While a chooser is open
// it answers the key-downs it understands; what it does not use up goes on
// to the application once it has settled.
void KeyScript::key(const KeyEvent& event, int line) {
  // Modifiers skip the chooser and go to the document, the same object chooser_used asks which
  // modifiers are held.
  const bool used = open_ && event.is_down && !is_modifier_name(event.name) && chooser_used(event);
  const bool used_up = open_ && !event.is_down && chooser_keys_down_.erase(event.name) > 0;
  if (!used && !used_up) {
    // The decision is reported before the tick, so a settled word's console line precedes anything
    // the chooser logs while the queue drains.
    report(document_->user_key(event));
    tick();
  }
  if (watcher_)
    watcher_(line);
}

// What the console shows of a key's decision.
void KeyScript::report(const KeyAction& action) {
  if (!action.note.empty())
    console_(action.note);
  if (action.settled)
    console_(new_word_line(action.settled->word, action.settled->converted,
                           action.settled->transliterated));
  if (action.command == tavrin::Command::mode_changed ||
      action.command == tavrin::Command::priority_changed) {
    // Read after the event was handled, so the lines show the modes as the command left them.
    const ModeState modes = interceptor_.modes();
    for (const std::string& l : labels::status_change(modes.input, modes.priority)) console_(l);
  }
}

// True when the open chooser used the key up.
bool KeyScript::chooser_used(const KeyEvent& event) {
  ChooserKey k;
  k.name = event.name;
  k.modifiers = {document_->held("shift"), document_->held("ctrl"), document_->held("alt"),
                 document_->held("windows")};
  // This event has not reached the document yet, so the answer tells whether the key was already
  // down before it.
  k.repeat = document_->is_down(event.name);
  const KeyAnswer answer = answer_key(k, open_->selection);
  if (answer.consumed())
    chooser_keys_down_.insert(event.name);
  // Settling comes before the return, so a key that is not consumed reaches the document after the
  // chosen spelling was handled.
  settle(answer);
  return answer.consumed();
}

void KeyScript::settle(const KeyAnswer& answer) {
  using Kind = KeyAnswer::Kind;
  switch (answer.kind) {
    case Kind::confirm:
    case Kind::settle_then_type: {
      // Taken out before the callback runs, so open_ is already empty if the tick that follows
      // opens another chooser.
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

// Repeats until a tick handles nothing more. show() returns at once instead of waiting for an
// answer, so a chooser can still be open afterwards.
void KeyScript::tick() {
  while (chooser_.tick(document_->queue()) == TickOutcome::handled) {
  }
}

void KeyScript::pick(const Step& step) {
  OpenChooser open = take_open(step, "pick");
  if (step.option > open.options.size())
    bad_line(step.line, "pick " + std::to_string(step.option) + " but the chooser shows " +
                            std::to_string(open.options.size()) + " options");
  // Options count from 1 in the script: "pick 1" confirms options[0]. pick_step refuses 0, which
  // keeps the subtraction in range.
  open.confirm(open.options[step.option - 1], true);
  tick();
}

void KeyScript::cancel(const Step& step) {
  take_open(step, "cancel").cancel(false);
  tick();
}

void KeyScript::expect(const Step& step) const {
  const std::string& got = document_->text();
  // The match is exact, blanks and line breaks included, and covers the application's whole text.
  if (got == step.name)
    return;
  throw ExpectationFailed{"line " + std::to_string(step.line) + ": the text is " +
                          testing::shown(got) + ", expected " + testing::shown(step.name)};
}

KeyScript::OpenChooser KeyScript::take_open(const Step& step, const std::string& command) {
  if (!open_)
    bad_line(step.line, command + " but no chooser is open");
  return take_open();
}

// Needs an open chooser and does not check for one. chooser_used runs only while open_ is set, and
// script commands come through the overload that checks.
KeyScript::OpenChooser KeyScript::take_open() {
  OpenChooser open = std::move(*open_);
  // Moving the value out leaves the optional engaged, so without the reset chooser_open() would
  // stay true.
  open_.reset();
  // The overlay is gone before its callback sends anything.
  document_->set_focused(true);
  return open;
}

bool KeyScript::show(const std::vector<std::string>& options, ConfirmFn confirm, CancelFn cancel,
                     const std::string& word) {
  out_ << "CHOOSER " << word;
  for (const std::string& option : options) out_ << ' ' << option;
  out_ << '\n';
  // Pushes the line out now, so whoever reads the output sees the chooser before the next step
  // runs.
  out_.flush();
  // The options are copied because the caller's list is only borrowed, while the chooser stays
  // open across later steps.
  open_ = OpenChooser{options, std::move(confirm), std::move(cancel),
                      overlay_model::Selection(static_cast<int>(options.size()))};
  // The overlay takes the keyboard focus until it closes.
  document_->set_focused(false);
  return true;
}

// Runs while chooser_ is being built, before open_ exists. The callbacks capture this, so they
// must not be called until construction is over, and the object must stay where it is.
ChooserServices KeyScript::chooser_services(engine::Stats& stats) {
  ChooserServices s;
  attach_stats(s, stats);
  s.send = document_->sender();
  s.show_overlay = [this](const std::vector<std::string>& options, ConfirmFn confirm,
                          CancelFn cancel, const std::string& word) {
    return show(options, std::move(confirm), std::move(cancel), word);
  };
  s.set_ui_active = [this](bool active) { interceptor_.set_ui_active(active); };
  s.word_kept = [this] { interceptor_.chooser_word_kept(); };
  s.log = console_;
  return s;
}

}  // namespace tavrin::convert
