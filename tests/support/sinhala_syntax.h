// Test support: a checker of Sinhala syllable structure, and HarfBuzz's
// hb-shape with Noto Sans Sinhala as a second opinion where it is installed.
//
// The checker accepts what the Unicode Sinhala model allows:
//   syllable = consonant (virama ZWJ consonant)* [virama | vowel sign] [modifier]
//            | independent vowel [modifier]
// where a vowel sign may also appear in its canonical decomposition
// (kombuva + virama, kombuva + aela-pilla, ... ), the ZWJ only stands between
// a virama that follows a consonant and the next consonant (conjuncts,
// rakaransaya, yansaya, repaya), and a modifier is anusvara, visarga or
// candrabindu. Anything outside the Sinhala block resets the state, so
// Latin text around Sinhala is fine.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace tavrin::testing {

struct SyntaxFault {
  std::size_t index;  // code point index of the offending character
  std::string reason;
};

namespace sinhala_detail {

inline bool is_consonant(char32_t c) {
  return c >= 0x0D9A && c <= 0x0DC6 && c != 0x0DB2 && c != 0x0DBC && c != 0x0DBE && c != 0x0DBF;
}
inline bool is_independent_vowel(char32_t c) {
  return c >= 0x0D85 && c <= 0x0D96;
}
inline bool is_modifier(char32_t c) {
  return c >= 0x0D81 && c <= 0x0D83;
}
inline bool is_vowel_sign(char32_t c) {
  return (c >= 0x0DCF && c <= 0x0DDF && c != 0x0DD5 && c != 0x0DD7) || c == 0x0DF2 || c == 0x0DF3;
}
inline bool is_standalone(char32_t c) {
  return (c >= 0x0DE6 && c <= 0x0DEF) || c == 0x0DF4;
}
inline bool in_block(char32_t c) {
  return c >= 0x0D80 && c <= 0x0DFF;
}
constexpr char32_t kVirama = 0x0DCA;
constexpr char32_t kZwj = 0x200D;
constexpr char32_t kKombuva = 0x0DD9;

// The second part of a vowel sign written decomposed: after kombuva, virama
// (ේ), aela-pilla (ො) or gayanukitta (ෞ); after kombuva + aela-pilla, virama (ෝ).
inline bool continues_vowel_sign(std::u32string_view sign_so_far, char32_t c) {
  if (sign_so_far == U"\u0DD9")
    return c == kVirama || c == 0x0DCF || c == 0x0DDF;
  if (sign_so_far == U"\u0DD9\u0DCF" || sign_so_far == U"\u0DDC")
    return c == kVirama;
  return false;
}

}  // namespace sinhala_detail

// nullopt when the text is well formed.
inline std::optional<SyntaxFault> check_sinhala(std::u32string_view s) {
  using namespace sinhala_detail;
  enum class At { outside, consonant, virama, joiner, vowel_sign, vowel, closed };
  At at = At::outside;
  bool virama_after_consonant = false;
  std::u32string sign;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char32_t c = s[i];
    auto fault = [&](const char* why) { return SyntaxFault{i, why}; };
    if (at == At::joiner && !is_consonant(c))
      return fault("joiner not followed by a consonant");
    if (c == kZwj) {
      if (at != At::virama || !virama_after_consonant)
        return fault("joiner outside virama + ZWJ + consonant");
      at = At::joiner;
    } else if (is_consonant(c)) {
      at = At::consonant;
    } else if (c == kVirama) {
      if (at == At::vowel_sign && continues_vowel_sign(sign, c)) {
        sign.push_back(c);
        continue;
      }
      if (at != At::consonant)
        return fault("virama not after a consonant");
      at = At::virama;
      virama_after_consonant = true;
    } else if (is_vowel_sign(c)) {
      if (at == At::vowel_sign && continues_vowel_sign(sign, c)) {
        sign.push_back(c);
        continue;
      }
      if (at == At::vowel_sign)
        return fault("second vowel sign in one syllable");
      if (at != At::consonant)
        return fault("vowel sign not after a consonant");
      at = At::vowel_sign;
      sign.assign(1, c);
    } else if (is_modifier(c)) {
      if (at != At::consonant && at != At::vowel_sign && at != At::vowel) {
        return fault("anusvara or visarga without a syllable before it");
      }
      at = At::closed;
    } else if (is_independent_vowel(c)) {
      at = At::vowel;
    } else if (in_block(c) && !is_standalone(c)) {
      return fault("unassigned code point of the Sinhala block");
    } else {
      at = At::outside;
    }
  }
  if (at == At::joiner)
    return SyntaxFault{s.size(), "text ends with a joiner"};
  return std::nullopt;
}

inline std::optional<SyntaxFault> check_sinhala(std::string_view utf8) {
  return check_sinhala(std::u32string_view(text::to_u32(utf8)));
}

// For a gtest message: empty when well formed, else where and why, in hex.
inline std::string describe_fault(std::string_view utf8) {
  const auto f = check_sinhala(utf8);
  if (!f)
    return {};
  return f->reason + " at code point " + std::to_string(f->index) + " of " +
         text::hex_code_points(utf8);
}

// HarfBuzz second check. Shapes each string as one line with Noto Sans
// Sinhala and returns, per string, whether a dotted circle (uni25CC) was
// inserted. nullopt when hb-shape or the font is not installed.
inline const char* noto_sinhala_font() {
  static const char* const kFont = "/usr/share/fonts/truetype/noto/NotoSansSinhala-Regular.ttf";
  return std::filesystem::exists(kFont) ? kFont : nullptr;
}

inline std::optional<std::vector<bool>> hb_dotted_circles(const std::vector<std::string>& lines) {
  const char* font = noto_sinhala_font();
  if (font == nullptr || std::system("command -v hb-shape >/dev/null 2>&1") != 0)
    return std::nullopt;
  const auto dir = std::filesystem::temp_directory_path();
  const auto in = dir / ("tavrin-hb-" + std::to_string(::getpid()) + ".txt");
  {
    std::ofstream f(in, std::ios::binary);
    for (const auto& l : lines) f << l << '\n';
  }
  const std::string cmd = std::string("hb-shape --no-positions --no-clusters --font-file '") +
                          font + "' --text-file '" + in.string() + "'";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr)
    return std::nullopt;
  std::vector<bool> dotted;
  std::string line;
  for (int ch; (ch = std::fgetc(p)) != EOF;) {
    if (ch != '\n') {
      line.push_back(static_cast<char>(ch));
      continue;
    }
    dotted.push_back(line.find("uni25CC") != std::string::npos);
    line.clear();
  }
  ::pclose(p);
  std::filesystem::remove(in);
  if (dotted.size() != lines.size())
    return std::nullopt;
  return dotted;
}

}  // namespace tavrin::testing
