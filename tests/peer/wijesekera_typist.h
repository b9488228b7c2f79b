// Test support: how a typist writes a Unicode Sinhala word on the Wijesekera
// layout, key by key, in the order the typewriter teaches: the kombuva
// before its consonant, the joiner keys (` rakaransaya, H yansaya, ~ repaya,
// \ conjunct) where the layout puts them, the other signs after the letter.
// Words that need the AltGr layer or a sign the layout cannot reach get no
// key sequence.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::testing {

namespace typist_detail {

// clang-format off
inline const char* consonant_key(char32_t c) {
  switch (c) {
    case U'ක': return "l";  case U'ඛ': return "L";  case U'ග': return ".";  case U'ඝ': return ">";
    case U'ච': return "p";  case U'ඡ': return "P";  case U'ජ': return "c";  case U'ඦ': return "C";
    case U'ඤ': return "[";  case U'ඥ': return "{";  case U'ට': return "g";  case U'ඨ': return "G";
    case U'ඩ': return "v";  case U'ඪ': return "V";  case U'ණ': return "K";  case U'ත': return ";";
    case U'ථ': return ":";  case U'ද': return "o";  case U'ධ': return "O";  case U'න': return "k";
    case U'ප': return "m";  case U'ඵ': return "M";  case U'බ': return "n";  case U'භ': return "N";
    case U'ම': return "u";  case U'ඹ': return "U";  case U'ය': return "h";  case U'ර': return "r";
    case U'ල': return ",";  case U'ව': return "j";  case U'ශ': return "Y";  case U'ෂ': return "I";
    case U'ස': return "i";  case U'හ': return "y";  case U'ළ': return "<";  case U'ෆ': return "F";
    default: return nullptr;
  }
}

// Signs typed after the letter (or its joined cluster).
inline const char* trailing_sign_key(char32_t c) {
  switch (c) {
    case U'\u0DCA': return "a";  case U'\u0DCF': return "d";  case U'\u0DD0': return "e";
    case U'\u0DD1': return "E";  case U'\u0DD2': return "s";  case U'\u0DD3': return "S";
    case U'\u0DD4': return "q";  case U'\u0DD6': return "Q";  case U'\u0DD8': return "D";
    case U'\u0DDF': return "A";
    default: return nullptr;
  }
}

// Kombuva signs: the keys before the letter and after it.
struct Kombuva {
  const char* before;
  const char* after;
};
inline std::optional<Kombuva> kombuva_sign(char32_t c) {
  switch (c) {
    case U'\u0DD9': return Kombuva{"f", ""};
    case U'\u0DDA': return Kombuva{"f", "a"};
    case U'\u0DDB': return Kombuva{"f f", ""};
    case U'\u0DDC': return Kombuva{"f", "d"};
    case U'\u0DDD': return Kombuva{"f", "d a"};
    case U'\u0DDE': return Kombuva{"f", "D"};
    default: return std::nullopt;
  }
}

inline const char* vowel_keys(char32_t c) {
  switch (c) {
    case U'අ': return "w";  case U'ආ': return "w d";  case U'ඉ': return "b";  case U'ඊ': return "B";
    case U'උ': return "W";  case U'ඌ': return "W d";  case U'ඍ': return "R";  case U'එ': return "t";
    case U'ඔ': return "T";
    default: return nullptr;
  }
}

// clang-format on

inline void add(std::vector<std::string>& keys, std::string_view spaced) {
  std::size_t i = 0;
  while (i < spaced.size()) {
    const std::size_t j = spaced.find(' ', i);
    const std::size_t end = j == std::string_view::npos ? spaced.size() : j;
    if (end > i)
      keys.emplace_back(spaced.substr(i, end - i));
    i = end + 1;
  }
}

}  // namespace typist_detail

// The keys that type `word`, or nullopt when the layout cannot type it
// without the AltGr layer.
inline std::optional<std::vector<std::string>> wijesekera_keys(std::u32string_view w) {
  using namespace typist_detail;
  constexpr char32_t kVirama = U'\u0DCA', kZwj = U'\u200D';
  std::vector<std::string> keys;
  std::size_t i = 0;
  auto joined_at = [&](std::size_t k) {
    return k + 2 < w.size() && w[k] == kVirama && w[k + 1] == kZwj;
  };
  while (i < w.size()) {
    const char32_t c = w[i];
    if (const char* v = vowel_keys(c)) {
      add(keys, v);
      ++i;
    } else if (consonant_key(c) != nullptr) {
      // The cluster: an optional repaya, consonants joined by virama + ZWJ,
      // an optional rakaransaya or yansaya at its end.
      std::vector<std::string> lead;  // the conjunct's keys before its last consonant
      if (c == U'ර' && joined_at(i + 1) && consonant_key(w[i + 3])) {
        keys.emplace_back("~");  // the repaya key stands before its letter
        i += 3;
      }
      char32_t last = w[i];
      ++i;
      const char* joiner = nullptr;
      while (joined_at(i) && consonant_key(w[i + 2])) {
        if ((w[i + 2] == U'ර' || w[i + 2] == U'ය') && !(i + 3 < w.size() && joined_at(i + 3))) {
          joiner = w[i + 2] == U'ර' ? "`" : "H";
          i += 3;
          break;
        }
        lead.push_back(consonant_key(last));
        lead.push_back("\\");
        last = w[i + 2];
        i += 3;
      }
      const auto kombuva = i < w.size() ? kombuva_sign(w[i]) : std::nullopt;
      if (kombuva && joiner && !lead.empty())
        return std::nullopt;  // kombuva around a conjunct and a joiner
      if (kombuva && lead.size() > 2)
        return std::nullopt;  // kombuva around three joined letters
      if (kombuva) {
        add(keys, kombuva->before);
        for (auto& k : lead) keys.push_back(k);
        keys.emplace_back(consonant_key(last));
        if (joiner)
          keys.emplace_back(joiner);
        add(keys, kombuva->after);
        ++i;
      } else {
        for (auto& k : lead) keys.push_back(k);
        keys.emplace_back(consonant_key(last));
        if (joiner)
          keys.emplace_back(joiner);
        if (i < w.size()) {
          if (const char* s = trailing_sign_key(w[i])) {
            // After a joined ර or ය the layout keeps no post-state, so its
            // ැ and ෑ keys would be held for the next letter.
            if (joiner && (w[i] == U'\u0DD0' || w[i] == U'\u0DD1'))
              return std::nullopt;
            add(keys, s);
            ++i;
          }
        }
      }
    } else if (c == U'\u0D82' || c == U'\u0D83') {
      keys.emplace_back(c == U'\u0D82' ? "x" : "X");
      ++i;
    } else {
      return std::nullopt;  // AltGr letters, joiners the layout does not place, other text
    }
  }
  return keys;
}

}  // namespace tavrin::testing
