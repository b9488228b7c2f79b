// Converting a whole document, or the part of it the user selected, in one
// call.
//
// Singlish to Sinhala goes word by word as the tray program settles each
// word it sees typed: a word is a run of printable ASCII that a space, a
// paragraph end, a tab or one of ! , . : ; ? ends (the mark stays after the
// word); a character of any other kind, Sinhala or an emoji, straight after
// a word leaves that word as typed, as the tray's word buffer does. A word with
// several spellings takes the one picked most often (the first without a
// pick history) and is reported, so that the editor can mark it. A word of
// both languages (`one`, `me`) becomes Sinhala right after a word that did,
// in the same sentence, as when it is typed; a selection starts a sentence.
//
// FM Abhaya and Unicode go paragraph by paragraph in the direction the
// conversion names. A paragraph with Sinhala letters is Unicode, one without
// is FM; one already in the target encoding stays as it is.
//
// Text is UTF-16 and positions are UTF-16 code units, because the editor's
// RichEdit control counts so; a paragraph ends with "\r".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "engine/dictionary.h"
#include "engine/fm_converter.h"
#include "engine/stats.h"

namespace tavrin::quillet {

enum class Conversion { singlish_to_unicode, fm_to_unicode, unicode_to_fm };

struct Span {
  std::size_t begin = 0, end = 0;  // UTF-16 units in the result text
  friend bool operator==(const Span&, const Span&) = default;
};

struct Converted {
  std::u16string text;            // the converted text
  std::vector<Span> had_choices;  // words that had several spellings (Singlish only), to be marked
  bool changed = false;           // text != input
};

class DocumentConverter {
 public:
  // The engines must outlive it. `stats` may be null (no learned picks).
  // Builds the FM converter's tables if they are not built yet.
  DocumentConverter(const engine::Dictionary& dictionary, const engine::Stats* stats,
                    const engine::FmConverter& fm);
  // Thread-safe, no I/O.
  Converted convert(Conversion how, std::u16string_view text) const;

 private:
  engine::FmConverter& writable_fm() const;

  const engine::Dictionary& dictionary_;
  const engine::Stats* stats_;
  const engine::FmConverter& fm_;
};

}  // namespace tavrin::quillet
