#include "engine/transliterator.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "common/text.h"

namespace tavrin::engine {
namespace {

// ---- constant tables ------------------------------------------------------
// Keys are short ASCII strings; outputs are UTF-8.

constexpr std::string_view HAL = "\u0DCA";
constexpr std::string_view ZWJ = "\u200D";
constexpr std::string_view ANUSVARA = "\u0D82";

struct Entry {
  std::string_view key;
  std::string_view out;
};

// Consonants that take the touching form after HAL: ya, ra, ssa.
constexpr std::array<std::string_view, 3> ZWJ_CONJUNCT_SECOND = {"\u0DBA", "\u0DBB", "\u0DC2"};

// Tried before everything else. A one-character output acts as a consonant;
// the others are finished syllables.
constexpr Entry SPECIAL_CLUSTERS[] = {
    {"ND", "\u0DAC"},
    {"Nd", "\u0DB3"},
    {"Ng", "\u0D9F"},
    {"Gn", "\u0DA5"},
    {"Nj", "\u0DA6"},
    {"vruu", "\u0DC0\u0DF2"},
    {"wruu", "\u0DC0\u0DF2"},
    {"vru", "\u0DC0\u0DD8"},
    {"wru", "\u0DC0\u0DD8"},
    {"craa", "\u0D9A\u0DCA\u200D\u0DBB\u0DD1"},
    {"cra", "\u0D9A\u0DCA\u200D\u0DBB\u0DD0"},
    {"vraa", "\u0DC0\u0DCA\u200D\u0DBB\u0DD1"},
    {"vra", "\u0DC0\u0DCA\u200D\u0DBB\u0DD0"},
    {"wraa", "\u0DC0\u0DCA\u200D\u0DBB\u0DD1"},
    {"wra", "\u0DC0\u0DCA\u200D\u0DBB\u0DD0"},
};

constexpr Entry CONSONANTS[] = {
    {"Xg", "\u0D9E"}, {"Sh", "\u0DC2"}, {"Th", "\u0DAE"}, {"Ch", "\u0DA1"}, {"Dh", "\u0DAA"},
    {"sh", "\u0DC1"}, {"th", "\u0DAD"}, {"ch", "\u0DA0"}, {"dh", "\u0DB0"}, {"kh", "\u0D9B"},
    {"gh", "\u0D9D"}, {"ph", "\u0DB5"}, {"bh", "\u0DB7"}, {"Mb", "\u0DB9"}, {"lh", "\u0DC5"},
    {"jh", "\u0DA4"}, {"L", "\u0DC5"},  {"T", "\u0DA8"},  {"D", "\u0DA9"},  {"N", "\u0DAB"},
    {"t", "\u0DA7"},  {"d", "\u0DAF"},  {"n", "\u0DB1"},  {"l", "\u0DBD"},  {"k", "\u0D9A"},
    {"q", "\u0D9A"},  {"Q", "\u0D9A"},  {"g", "\u0D9C"},  {"G", "\u0D9C"},  {"j", "\u0DA2"},
    {"J", "\u0DA2"},  {"p", "\u0DB4"},  {"P", "\u0DB4"},  {"b", "\u0DB6"},  {"B", "\u0DB6"},
    {"m", "\u0DB8"},  {"M", "\u0DB8"},  {"y", "\u0DBA"},  {"Y", "\u0DBA"},  {"r", "\u0DBB"},
    {"R", "\u0DBB"},  {"v", "\u0DC0"},  {"V", "\u0DC0"},  {"w", "\u0DC0"},  {"W", "\u0DC0"},
    {"s", "\u0DC3"},  {"S", "\u0DC3"},  {"z", "\u0DC3"},  {"Z", "\u0DC3"},  {"h", "\u0DC4"},
    {"H", "\u0DC4"},  {"f", "\u0DC6"},  {"F", "\u0DC6"},
};

// VOWELS_STANDALONE and VOWELS_DIACRITIC share their keys, so they are one
// table with two columns: the independent letter (start of a word, after a
// vowel) and the sign written after a consonant ("a" has none).
struct Vowel {
  std::string_view key;
  std::string_view standalone;
  std::string_view diacritic;
};
constexpr Vowel VOWELS[] = {
    {"aAA", "\u0D88", "\u0DD1"}, {"aae", "\u0D88", "\u0DD1"}, {"AA", "\u0D88", "\u0DD1"},
    {"aA", "\u0D87", "\u0DD0"},  {"ae", "\u0D87", "\u0DD0"},  {"A", "\u0D87", "\u0DD0"},
    {"aa", "\u0D86", "\u0DCF"},  {"a", "\u0D85", ""},         {"ee", "\u0D92", "\u0DDA"},
    {"e", "\u0D91", "\u0DD9"},   {"ii", "\u0D8A", "\u0DD3"},  {"i", "\u0D89", "\u0DD2"},
    {"oo", "\u0D95", "\u0DDD"},  {"o", "\u0D94", "\u0DDC"},   {"uu", "\u0D8C", "\u0DD6"},
    {"u", "\u0D8B", "\u0DD4"},   {"au", "\u0D96", "\u0DDE"},  {"K", "\u0D83", "\u0D83"},
};

// Vocalic r signs, only directly after a consonant.
constexpr Entry VOCALIC_R[] = {{"ruu", "\u0DF2"}, {"ru", "\u0DD8"}};

// Matched without regard to case.
constexpr Vowel VOWEL_CLUSTERS[] = {
    {"ow", "\u0D94\u0DC0\u0DCA", "\u0DDC\u0DC0\u0DCA"},
    {"ov", "\u0D94\u0DC0\u0DCA", "\u0DDC\u0DC0\u0DCA"},
};

template <typename T, std::size_t N>
constexpr std::size_t max_key_len(const T (&table)[N]) {
  std::size_t m = 0;
  for (const auto& e : table) m = e.key.size() > m ? e.key.size() : m;
  return m;
}

constexpr std::size_t kMaxSpecialLength = max_key_len(SPECIAL_CLUSTERS);
constexpr std::size_t kMaxConsonantLength = max_key_len(CONSONANTS);
constexpr std::size_t kMaxVowelLength = max_key_len(VOWELS);
constexpr std::size_t kMaxVowelClusterLength = max_key_len(VOWEL_CLUSTERS);
static_assert(std::size(SPECIAL_CLUSTERS) == 15 && std::size(CONSONANTS) == 53 &&
              std::size(VOWELS) == 18);
static_assert(kMaxSpecialLength == 4 && kMaxConsonantLength == 2 && kMaxVowelLength == 3 &&
              kMaxVowelClusterLength == 2);

// ---- key matching -----------------------------------------------------------
// Every key is at most four ASCII bytes, so a key and the text it is compared
// with are packed into one number together with their length (the length
// keeps a NUL byte in the text from matching a shorter key). A lookup is then
// a scan over a small array of numbers.

constexpr char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

constexpr std::uint64_t pack(std::string_view s, bool lower = false) {
  std::uint64_t v = 0;
  for (char c : s) {
    const char ch = lower ? ascii_lower(c) : c;
    v = (v << 8) | static_cast<unsigned char>(ch);
  }
  return (v << 8) | s.size();
}

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// A constant open-addressing index from packed key to table row, built at
// compile time, with a filter on the first character that turns most
// lookups away before any hashing.
template <std::size_t Slots>
struct KeyIndex {
  static_assert((Slots & (Slots - 1)) == 0, "a power of two");
  std::array<std::uint64_t, Slots> keys{};  // 0 marks an empty slot; no packed key is 0
  std::array<std::uint8_t, Slots> rows{};
  std::array<bool, 256> first{};  // characters that begin some key (either case when folded)

  static constexpr std::size_t slot_of(std::uint64_t key) {
    return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> 40) & (Slots - 1);
  }
  constexpr void add(std::uint64_t key, std::size_t row, char lead) {
    std::size_t s = slot_of(key);
    while (keys[s] != 0) s = (s + 1) & (Slots - 1);
    keys[s] = key;
    rows[s] = static_cast<std::uint8_t>(row);
    first[static_cast<unsigned char>(lead)] = true;
  }
  constexpr std::size_t find(std::uint64_t key) const {
    for (std::size_t s = slot_of(key);; s = (s + 1) & (Slots - 1)) {
      if (keys[s] == key)
        return rows[s];
      if (keys[s] == 0)
        return kNone;
    }
  }
  constexpr bool may_start(char c) const { return first[static_cast<unsigned char>(c)]; }
};

template <std::size_t Slots, typename T, std::size_t N>
constexpr KeyIndex<Slots> index_keys(const T (&table)[N]) {
  static_assert(N * 2 <= Slots, "keep the index at most half full");
  KeyIndex<Slots> index{};
  for (std::size_t i = 0; i < N; ++i) {
    index.add(pack(table[i].key), i, table[i].key[0]);
    // Folded lookups (vowels) also start from an upper-case letter.
    const char lead = table[i].key[0];
    if (lead >= 'a' && lead <= 'z')
      index.first[static_cast<unsigned char>(lead - 32)] = true;
  }
  return index;
}

// kSingleCharClusters: the special clusters whose output is one character.
constexpr std::size_t code_points(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}
template <std::size_t N>
constexpr std::array<bool, N> single_char_outputs(const Entry (&table)[N]) {
  std::array<bool, N> single{};
  for (std::size_t i = 0; i < N; ++i) single[i] = code_points(table[i].out) == 1;
  return single;
}
constexpr auto kSingleCharClusters = single_char_outputs(SPECIAL_CLUSTERS);

constexpr auto SPECIAL_INDEX = index_keys<64>(SPECIAL_CLUSTERS);
constexpr auto CONSONANT_INDEX = index_keys<128>(CONSONANTS);
constexpr auto VOWEL_INDEX = index_keys<64>(VOWELS);
constexpr auto VOCALIC_R_INDEX = index_keys<8>(VOCALIC_R);

// One greedy scan; `out` receives the result.
class Scanner {
 public:
  Scanner(std::string_view text, std::string& out) : s_(text), out_(out) {}

  void run() {
    while (pos_ < s_.size()) step();
    if (prev_was_consonant_)
      out_ += HAL;
  }

 private:
  std::string_view ahead(std::size_t len) const {
    return pos_ + len <= s_.size() ? s_.substr(pos_, len) : std::string_view{};
  }

  void step() {
    if (special_cluster() || vowel_cluster() || anusvara() || vocalic_r() || consonant() || vowel())
      return;
    copy_character();
  }

  // The join rule: HAL between two consonants, plus ZWJ before ya, ra, ssa.
  void write_consonant(std::string_view cons) {
    if (prev_was_consonant_) {
      out_ += HAL;
      for (auto second : ZWJ_CONJUNCT_SECOND)
        if (cons == second) {
          out_ += ZWJ;
          break;
        }
    }
    out_ += cons;
    prev_was_consonant_ = true;
  }

  void write_syllable(std::string_view text, std::size_t consumed) {
    out_ += text;
    pos_ += consumed;
    prev_was_consonant_ = false;
  }

  bool special_cluster() {
    if (!SPECIAL_INDEX.may_start(s_[pos_]))
      return false;
    for (std::size_t len = kMaxSpecialLength; len >= 2; --len) {
      const auto text = ahead(len);
      if (text.empty())
        continue;
      const std::size_t i = SPECIAL_INDEX.find(pack(text));
      if (i == kNone)
        continue;
      const auto out = SPECIAL_CLUSTERS[i].out;
      if (kSingleCharClusters[i]) {
        write_consonant(out);
        pos_ += len;
      } else {
        write_syllable(out, len);
      }
      return true;
    }
    return false;
  }

  bool vowel_cluster() {
    const auto text = ahead(kMaxVowelClusterLength);
    if (text.empty())
      return false;
    const std::uint64_t key = pack(text, /*lower=*/true);
    for (const auto& vc : VOWEL_CLUSTERS) {
      if (pack(vc.key) != key)
        continue;
      write_syllable(prev_was_consonant_ ? vc.diacritic : vc.standalone, text.size());
      return true;
    }
    return false;
  }

  // "ng" is always the anusvara; there is no look-ahead.
  bool anusvara() {
    if (ahead(2) != "ng")
      return false;
    write_syllable(ANUSVARA, 2);
    return true;
  }

  bool vocalic_r() {
    if (!prev_was_consonant_ || s_[pos_] != 'r')
      return false;
    for (const std::size_t len : {std::size_t{3}, std::size_t{2}}) {
      const auto text = ahead(len);
      if (text.empty())
        continue;
      const std::size_t i = VOCALIC_R_INDEX.find(pack(text));
      if (i == kNone)
        continue;
      write_syllable(VOCALIC_R[i].out, len);
      return true;
    }
    return false;
  }

  bool consonant() {
    if (!CONSONANT_INDEX.may_start(s_[pos_]))
      return false;
    for (std::size_t len = kMaxConsonantLength; len >= 1; --len) {
      const auto text = ahead(len);
      if (text.empty())
        continue;
      const std::size_t i = CONSONANT_INDEX.find(pack(text));
      if (i == kNone)
        continue;
      write_consonant(CONSONANTS[i].out);
      pos_ += len;
      return true;
    }
    return false;
  }

  // At each length the exact text first, then its lower-cased form, so a
  // longer lower-cased match beats a shorter exact one (Ae is one vowel).
  bool vowel() {
    if (!VOWEL_INDEX.may_start(s_[pos_]))
      return false;
    for (std::size_t len = kMaxVowelLength; len >= 1; --len) {
      const auto text = ahead(len);
      if (text.empty())
        continue;
      const std::uint64_t exact = pack(text);
      std::size_t i = VOWEL_INDEX.find(exact);
      if (i == kNone) {
        const std::uint64_t lower = pack(text, /*lower=*/true);
        if (lower != exact)
          i = VOWEL_INDEX.find(lower);
      }
      if (i == kNone)
        continue;
      const auto& v = VOWELS[i];
      write_syllable(prev_was_consonant_ ? v.diacritic : v.standalone, len);
      return true;
    }
    return false;
  }

  // Copies one character as it is: a whole UTF-8 sequence (the lead byte and
  // its continuation bytes), so non-ASCII text, even ill-formed, passes unchanged.
  void copy_character() {
    std::size_t end = pos_ + 1;
    while (end < s_.size() && end - pos_ < 4 &&
           (static_cast<unsigned char>(s_[end]) & 0xC0) == 0x80)
      ++end;
    write_syllable(s_.substr(pos_, end - pos_), end - pos_);
  }

  std::string_view s_;
  std::string& out_;
  std::size_t pos_ = 0;
  bool prev_was_consonant_ = false;
};

}  // namespace

std::string transliterate(std::string_view word) {
  const std::string_view core = text::trim_space(word);
  if (core.empty())
    return std::string(word);
  std::string out;
  // Most letters become one three-byte Sinhala character.
  out.reserve(core.size() * 3 + 6);
  Scanner(core, out).run();
  return out;
}

}  // namespace tavrin::engine
