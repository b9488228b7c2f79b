#include "quillet/document_convert.h"

#include <string>

#include "common/text.h"
#include "engine/transliterator.h"
#include "tavrin/modes.h"
#include "tavrin/word_mode.h"

namespace tavrin::quillet {
namespace {

// The marks that end a word and are then typed after it, as in the tray.
constexpr bool is_word_trigger(char16_t c) {
  switch (c) {
    case u'!':
    case u',':
    case u'.':
    case u':':
    case u';':
    case u'?':
      return true;
    default:
      return false;
  }
}

// What the tray's word buffer takes: printable ASCII.
constexpr bool is_word_char(char16_t c) {
  return c > u' ' && c < 0x7F;
}

constexpr bool is_line_or_space(char16_t c) {
  return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// Where the tray's Enter, full stop, ! or ? would be: the next word begins
// a sentence. A paragraph, line or page break is the document's Enter.
constexpr bool ends_sentence(char16_t c) {
  return c == u'.' || c == u'!' || c == u'?' || (c >= u'\n' && c <= u'\r');
}

constexpr bool is_high_surrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool is_low_surrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

void append_ascii(std::u16string& out, std::string_view ascii) {
  for (char c : ascii) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
}

// The Singlish conversion of a text: the words as the tray's word buffer
// would have collected them while the text was typed, each settled as the
// tray settles it with the chooser taking the first option by pick count.
class SinglishPass {
 public:
  SinglishPass(const engine::Dictionary& dictionary, const engine::Stats* stats,
               std::u16string_view input, Converted& result)
      : dictionary_(dictionary), stats_(stats), input_(input), result_(result) {}

  void run() {
    std::u16string& out = result_.text;
    out.reserve(input_.size() + input_.size() / 4);
    for (std::size_t i = 0; i < input_.size(); ++i) {
      const char16_t c = input_[i];
      if (is_word_char(c) && !is_word_trigger(c)) {
        word_.push_back(static_cast<char>(c));
        continue;
      }
      if (is_word_trigger(c) || is_line_or_space(c)) {
        end_word();
        if (ends_sentence(c))
          after_sinhala_ = false;
      } else {
        // Any other character (Sinhala, an emoji, a control character) is
        // not a key the word buffer keeps: what was collected stays as typed,
        // and the word after it follows no converted word.
        drop_word();
        after_sinhala_ = false;
      }
      out.push_back(c);
    }
    // The end of the text, or of the selection, ends its last word.
    end_word();
  }

 private:
  void drop_word() {
    append_ascii(result_.text, word_);
    word_.clear();
  }

  void end_word() {
    if (word_.empty())
      return;
    const WordDecision d = decide_word(dictionary_, word_, modes_, after_sinhala_);
    after_sinhala_ = d.sinhala;
    switch (d.kind) {
      case WordDecision::Kind::pass:
      case WordDecision::Kind::keep:
        append_ascii(result_.text, word_);
        break;
      case WordDecision::Kind::replace:
        result_.text += text::to_utf16(d.replacement);
        break;
      case WordDecision::Kind::choose:
        choose(d.options);
        break;
    }
    word_.clear();
  }

  void choose(const std::vector<std::string>& options) {
    const std::string choice =
        stats_ ? stats_->sort_by_frequency(word_, options).front() : options.front();
    const text::TrimmedWord parts = text::split_trimmed(word_);
    std::u16string& out = result_.text;
    append_ascii(out, parts.lead);
    const std::size_t begin = out.size();
    out += text::to_utf16(choice);
    result_.had_choices.push_back(Span{begin, out.size()});
    append_ascii(out, parts.trail);
  }

  const engine::Dictionary& dictionary_;
  const engine::Stats* stats_;
  std::u16string_view input_;
  Converted& result_;
  const ModeState modes_{};  // hybrid, Sinhala first: the tray's defaults
  std::string word_;         // ASCII, as typed
  // The last word ended became Sinhala, and no sentence end or other text
  // came after it: as the tray keeps it while the text is typed.
  bool after_sinhala_ = false;
};

// FM text is converted through UTF-8; a lone surrogate has no UTF-8 form,
// so the runs between them are converted and the surrogates kept in place.
template <typename Fn>
std::u16string convert_runs(std::u16string_view input, Fn&& convert_utf8) {
  std::u16string out;
  out.reserve(input.size());
  std::size_t run = 0;
  auto flush = [&](std::size_t end) {
    if (end > run)
      out += text::to_utf16(convert_utf8(text::from_utf16(input.substr(run, end - run))));
  };
  for (std::size_t i = 0; i < input.size(); ++i) {
    const char16_t c = input[i];
    if (is_high_surrogate(c) && i + 1 < input.size() && is_low_surrogate(input[i + 1])) {
      ++i;
      continue;
    }
    if (is_high_surrogate(c) || is_low_surrogate(c)) {
      flush(i);
      out.push_back(c);
      run = i + 1;
    }
  }
  flush(input.size());
  return out;
}

constexpr bool is_sinhala(char16_t c) {
  return c >= 0x0D80 && c <= 0x0DFF;
}

// Win+Shift+F9's rule for which way a text goes, applied to each paragraph:
// one with Sinhala letters is Unicode, one without is FM Abhaya (whose
// letters are Latin ones). A document often holds both, pasted from old and
// new files, and each conversion leaves the paragraphs that are already in
// its target alone: FM → Unicode would garble a Unicode paragraph's
// punctuation, Unicode → FM an English one's.
template <typename Fn>
std::u16string convert_paragraphs(std::u16string_view input, bool convert_sinhala,
                                  Fn&& convert_utf8) {
  std::u16string out;
  out.reserve(input.size() + input.size() / 4);
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find_first_of(u"\r\n", start);
    end = end == std::u16string_view::npos ? input.size() : end + 1;
    const std::u16string_view paragraph = input.substr(start, end - start);
    bool sinhala = false;
    for (char16_t c : paragraph) sinhala = sinhala || is_sinhala(c);
    if (sinhala == convert_sinhala)
      out += convert_runs(paragraph, convert_utf8);
    else
      out += paragraph;
    start = end;
  }
  return out;
}

}  // namespace

DocumentConverter::DocumentConverter(const engine::Dictionary& dictionary,
                                     const engine::Stats* stats, const engine::FmConverter& fm)
    : dictionary_(dictionary), stats_(stats), fm_(fm) {
  // The FM tables are built on first use, from the table file: done here, so
  // that convert() reads no file.
  writable_fm().forward_table();
}

engine::FmConverter& DocumentConverter::writable_fm() const {
  // The converter's non-const calls only build its tables once (under a
  // once_flag) and then read them, so calling them through a shared
  // reference from several threads is safe.
  return const_cast<engine::FmConverter&>(fm_);
}

Converted DocumentConverter::convert(Conversion how, std::u16string_view text) const {
  Converted result;
  switch (how) {
    case Conversion::singlish_to_unicode:
      SinglishPass(dictionary_, stats_, text, result).run();
      break;
    case Conversion::fm_to_unicode:
      result.text = convert_paragraphs(
          text, false, [this](std::string_view s) { return writable_fm().fm_to_unicode(s); });
      break;
    case Conversion::unicode_to_fm:
      result.text = convert_paragraphs(
          text, true, [this](std::string_view s) { return writable_fm().unicode_to_fm(s); });
      break;
  }
  result.changed = result.text != text;
  return result;
}

}  // namespace tavrin::quillet
