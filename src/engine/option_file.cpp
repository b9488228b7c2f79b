#include "engine/option_file.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <exception>
#include <iterator>
#include <utility>
#include <vector>

#include "common/json.h"
#include "common/text.h"

namespace tavrin::engine {
namespace {

bool is_blank(std::string_view s) {
  return text::trim_space(s).empty();
}

bool is_dropped_control(char c) {
  return static_cast<unsigned char>(c) < 0x20 && c != '\t';
}

// The reader's description may quote the offending bytes; log lines stay valid UTF-8.
std::string log_safe(const std::string& description) {
  return text::to_utf8(text::to_u32(description));
}

// Collects the options of one member and hands them to the table. An
// option is typed into the user's application as it is, so control
// characters (an escape, a carriage return, a backspace) are taken out of
// it, all but the tab; a blank option would erase the typed word when
// injected, so it is dropped here, as is one that was nothing else.
class MemberSink {
 public:
  MemberSink(OptionTable& table, OptionFileRules rules) : table_(table), rules_(rules) {}

  // False when the member is skipped whatever its value.
  bool begin(std::string_view key) {
    key_ = rules_.lower_keys ? text::to_lower(key) : std::string(key);
    options_.clear();
    cleaned_.clear();
    return !(rules_.skip_comment && key == "comment");
  }
  void option(std::string_view o) {
    if (std::any_of(o.begin(), o.end(), is_dropped_control)) {
      std::string& kept = cleaned_.emplace_back();
      std::copy_if(o.begin(), o.end(), std::back_inserter(kept),
                   [](char c) { return !is_dropped_control(c); });
      o = kept;
    }
    if (!is_blank(o))
      options_.push_back(o);
  }
  void end() { table_.assign(key_, options_); }
  const std::string& key() const { return key_; }

 private:
  OptionTable& table_;
  OptionFileRules rules_;
  std::string key_;
  std::vector<std::string_view> options_;  // into the text being read, or into cleaned_
  std::deque<std::string> cleaned_;        // options without their control characters
};

// The fast path for the usual shape: an object of arrays of plain strings
// (no escapes), which is how the shipped map is written. It accepts only
// documents that are valid JSON and reads them exactly as the full parser
// would; anything else, including every fault, makes it give up so that the
// full parser reads the file and describes the fault.
class PlainOptionScanner {
 public:
  PlainOptionScanner(std::string_view text, MemberSink& sink) : s_(text), sink_(sink) {}

  bool run() {
    skip_space();
    if (!eat('{'))
      return false;
    skip_space();
    if (!eat('}')) {
      do {
        if (!member())
          return false;
        skip_space();
      } while (eat(','));
      if (!eat('}'))
        return false;
    }
    skip_space();
    return pos_ == s_.size();
  }

 private:
  bool member() {
    skip_space();
    std::string_view key;
    if (!plain_string(key))
      return false;
    skip_space();
    if (!eat(':'))
      return false;
    skip_space();
    if (peek('"')) {  // a plain string value (the map's "comment"): skipped like any non-array
      std::string_view ignored;
      return plain_string(ignored);
    }
    const bool kept = sink_.begin(key);
    if (!eat('['))
      return false;  // any other value: left to the full parser
    skip_space();
    if (!eat(']')) {
      do {
        skip_space();
        std::string_view option;
        if (!plain_string(option))
          return false;
        if (kept)
          sink_.option(option);
        skip_space();
      } while (eat(','));
      if (!eat(']'))
        return false;
    }
    if (kept)
      sink_.end();
    return true;
  }

  // A string without escapes or control characters, in valid UTF-8.
  bool plain_string(std::string_view& out) {
    if (!eat('"'))
      return false;
    const std::size_t begin = pos_;
    bool ascii = true;  // keys are ASCII: only other strings need decoding to be checked
    while (pos_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[pos_]);
      if (c == '"')
        break;
      if (c == '\\' || c < 0x20)
        return false;
      ascii = ascii && c < 0x80;
      ++pos_;
    }
    if (pos_ == s_.size())
      return false;
    out = s_.substr(begin, pos_ - begin);
    ++pos_;
    return ascii || text::is_valid_utf8(out);
  }

  void skip_space() {
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\n' || s_[pos_] == '\r' || s_[pos_] == '\t'))
      ++pos_;
  }
  bool peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  bool eat(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  std::string_view s_;
  MemberSink& sink_;
  std::size_t pos_ = 0;
};

// The full reader, for any valid JSON: json::sax_parse reads as strictly as
// json::parse (UTF-8 only, no NaN, no lone surrogates) and gives the same
// description of a fault. It streams into the table rather than building a
// document, which for a large object would cost far more than the table.
class OptionFileReader final : public json::SaxHandler {
 public:
  explicit OptionFileReader(MemberSink& sink) : sink_(sink) {}

  // Why the reader stopped the read, when it did.
  const std::string& error() const { return error_; }

  bool null() override { return scalar("null"); }
  bool boolean(bool) override { return scalar("a boolean"); }
  bool number_integer(std::int64_t) override { return scalar("a number"); }
  bool number_unsigned(std::uint64_t) override { return scalar("a number"); }
  bool number_float(double, const std::string&) override { return scalar("a number"); }

  bool string(std::string& s) override {
    if (depth_ == 2 && collecting_) {
      held_.push_back(std::move(s));
      return true;
    }
    return scalar("a string");
  }

  bool start_object() override { return open(false); }
  bool start_array() override { return open(true); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(std::string& k) override {
    if (depth_ == 1)
      key_ = std::move(k);
    return true;
  }

 private:
  bool fail(std::string message) {
    error_ = std::move(message);
    return false;
  }

  // A value that is not an object or array, at whatever depth.
  bool scalar(const char* what) {
    if (depth_ == 0)
      return fail(std::string("the top level is ") + what + ", not an object");
    if (depth_ == 2 && collecting_)
      return fail("an option of \"" + sink_.key() + "\" is " + what + ", not a string");
    return true;  // a member that is not an array, or inside a skipped member
  }

  bool open(bool is_array) {
    if (depth_ == 0 && is_array)
      return fail("the top level is an array, not an object");
    if (depth_ == 1) {
      collecting_ = is_array && sink_.begin(key_);
      held_.clear();
    } else if (depth_ == 2 && collecting_) {
      return fail("an option of \"" + sink_.key() + "\" is " +
                  (is_array ? "an array" : "an object") + ", not a string");
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 1 && collecting_) {
      for (const auto& o : held_) sink_.option(o);
      sink_.end();
      collecting_ = false;
    }
    return true;
  }

  MemberSink& sink_;
  int depth_ = 0;
  bool collecting_ = false;  // inside the array of a member that is kept
  std::string key_;
  std::vector<std::string> held_;  // the current member's options, owned until handed over
  std::string error_;
};

// Reads the text with the full parser; false with the fault's description.
bool read_fully(std::string_view text, OptionFileRules rules, OptionTable& table,
                std::string& error) {
  MemberSink sink(table, rules);
  OptionFileReader reader(sink);
  std::string syntax_error;
  try {
    if (json::sax_parse(text, reader, &syntax_error))
      return true;
    error = syntax_error.empty() ? reader.error() : log_safe(syntax_error);
  } catch (const std::exception& e) {  // out of memory while filling the table
    error = e.what();
  }
  return false;
}

}  // namespace

bool read_option_file(std::string_view text, OptionFileRules rules, OptionTable& table,
                      std::string& error) {
  if (text.size() > UINT32_MAX) {  // offsets into the table's text are 32 bits
    error = "the file is too large";
    return false;
  }
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {  // the fast path below must not take it
    error = *json::precheck(text);
    return false;
  }
  OptionTable loaded;
  // A one-line entry of one option takes some 45 bytes: room enough to load without regrowing.
  loaded.reserve(text.size() / 40 + 16, text.size());
  {
    MemberSink sink(loaded, rules);
    if (!PlainOptionScanner(text, sink).run()) {
      loaded = OptionTable();
      if (!read_fully(text, rules, loaded, error))
        return false;
    }
  }
  loaded.compact();
  table = std::move(loaded);
  return true;
}

}  // namespace tavrin::engine
