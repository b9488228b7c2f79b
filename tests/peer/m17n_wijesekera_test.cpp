// Our Wijesekera engine beside the m17n database's si-wijesekera input
// method, typed through libm17n, on ordinary typing. Both follow the
// Sri Lankan standard typewriter layout; where they differ, the difference
// is one of our layout's deliberate choices, and each is stated below with
// what each side gives.
#include <gtest/gtest.h>

#include <m17n.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/sinhala_syntax.h"
#include "common/text.h"
#include "engine/wijesekera.h"
#include "wijesekera_typist.h"

namespace {

using tavrin::text::hex_code_points;
using Keys = std::vector<std::string>;

Keys split(std::string_view spaced) {
  Keys out;
  std::istringstream in{std::string(spaced)};
  for (std::string k; in >> k;) out.push_back(k == "space" ? " " : k);
  return out;
}

std::string joined(const Keys& keys) {
  std::string s;
  for (const auto& k : keys) s += (s.empty() ? "" : " ") + (k == " " ? std::string("space") : k);
  return s;
}

// si-wijesekera through libm17n: a fresh input context per text; the text is
// what was committed plus the preedit still open at the end.
class M17nPeer {
 public:
  M17nPeer() {
    M17N_INIT();
    im_ = minput_open_im(msymbol("si"), msymbol("wijesekera"), nullptr);
  }
  ~M17nPeer() {
    if (im_ != nullptr)
      minput_close_im(im_);
    M17N_FINI();
  }
  bool ready() const { return im_ != nullptr; }

  std::string type(const Keys& keys) {
    MInputContext* ic = minput_create_ic(im_, nullptr);
    MText* text = mtext();
    for (const auto& k : keys) {
      const MSymbol key = msymbol(k.c_str());
      if (minput_filter(ic, key, nullptr) != 0)
        continue;
      MText* produced = mtext();
      const int handled = minput_lookup(ic, key, nullptr, produced);
      mtext_cat(text, produced);
      m17n_object_unref(produced);
      if (handled < 0 && k.size() == 1)
        mtext_cat_char(text, static_cast<unsigned char>(k[0]));
    }
    mtext_cat(text, ic->preedit);
    const std::string out = utf8(text);
    m17n_object_unref(text);
    minput_destroy_ic(ic);
    return out;
  }

 private:
  static std::string utf8(MText* mt) {
    std::string buf(static_cast<std::size_t>(mtext_len(mt)) * 4 + 8, '\0');
    const int n =
        mconv_encode_buffer(Mcoding_utf_8, mt, reinterpret_cast<unsigned char*>(buf.data()),
                            static_cast<int>(buf.size()));
    buf.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return buf;
  }
  MInputMethod* im_ = nullptr;
};

// Our engine into a model of the focused application.
std::string ours(const Keys& keys) {
  tavrin::engine::Wijesekera engine;
  std::u32string text;
  for (const auto& k : keys) {
    if (const auto a = engine.process_key(k)) {
      text.erase(text.size() -
                 std::min<std::size_t>(static_cast<std::size_t>(a->count - 1), text.size()));
      text += tavrin::text::to_u32(a->output);
    } else {
      text += tavrin::text::to_u32(k);
    }
  }
  return tavrin::text::to_utf8(text);
}

std::string replaced(std::string s, std::string_view from, std::string_view to) {
  for (auto at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// The deliberate differences. Given the keys and our text, what the peer
// gives when the difference applies; nullopt when both must agree.
struct Difference {
  const char* why;
  std::optional<std::string> (*peer)(const Keys& keys, const std::string& our_text);
};

bool has(const Keys& keys, std::string_view k) {
  return std::find(keys.begin(), keys.end(), k) != keys.end();
}

const Keys kWd = {"W", "d"};

// f, a one-letter key, then `key`: the sign key right after kombuva + letter.
bool kombuva_letter_then(const Keys& k, std::string_view key) {
  for (std::size_t i = 0; i + 2 < k.size(); ++i) {
    if (k[i] == "f" && k[i + 1] != "f" && k[i + 2] == key)
      return true;
  }
  return false;
}

const Difference kDifferences[] = {
    {"Shift+c is ඦ in our layout (m17n: ඣ, with ඦ on AltGr)",
     [](const Keys& k, const std::string& o) -> std::optional<std::string> {
       if (!has(k, "C"))
         return std::nullopt;
       return replaced(o, "ඦ", "ඣ");
     }},
    {"Shift+x is the visarga ඃ in our layout (m17n: ඞ, with ඃ on AltGr)",
     [](const Keys& k, const std::string& o) -> std::optional<std::string> {
       if (!has(k, "X"))
         return std::nullopt;
       return replaced(o, "ඃ", "ඞ");
     }},
    {"D after kombuva + letter completes ෞ in our layout (m17n types ෘ there and makes ෞ with A)",
     [](const Keys& k, const std::string& o) -> std::optional<std::string> {
       if (!kombuva_letter_then(k, "D"))
         return std::nullopt;
       return replaced(o, "\u0DDE", "\u0DD9\u0DD8");
     }},
    {"s after kombuva + letter completes ෝ in our layout (m17n types ි there)",
     [](const Keys& k, const std::string& o) -> std::optional<std::string> {
       if (!kombuva_letter_then(k, "s"))
         return std::nullopt;
       return replaced(o, "\u0DDD", "\u0DD9\u0DD2");
     }},
    {"e and E typed before the letter are held like the kombuva in our layout (m17n types them "
     "where they stand)",
     [](const Keys& k, const std::string& o) -> std::optional<std::string> {
       if (k.size() != 2 || (k[0] != "e" && k[0] != "E"))
         return std::nullopt;
       std::u32string t = tavrin::text::to_u32(o);  // letter + sign + the closing space
       std::swap(t[0], t[1]);
       return tavrin::text::to_utf8(t);
     }},
    {"the kombuva may also be typed inside a conjunct, before its last letter, in our layout "
     "(m17n wants it before the whole conjunct and drops the joiner otherwise)",
     [](const Keys& k, const std::string& o) -> std::optional<std::string> {
       const Keys inside = {"\\", "f"};
       if (std::search(k.begin(), k.end(), inside.begin(), inside.end()) == k.end())
         return std::nullopt;
       return replaced(o, "\u0DCA\u200D", "");
     }},
    {"the repaya key comes before its letter in our layout (m17n: after the letter, and "
     "a repaya typed after another syllable lands on that one)",
     [](const Keys& k, const std::string& o) -> std::optional<std::string> {
       const auto at = std::find(k.begin(), k.end(), "~");
       if (at == k.end() || at == k.begin())
         return std::nullopt;
       std::u32string t = tavrin::text::to_u32(o);
       const std::size_t r = t.find(U"\u0DBB\u0DCA\u200D");
       std::size_t c = r;
       while (c > 0 && !(t[c - 1] >= 0x0D85 && t[c - 1] <= 0x0DC6))
         --c;  // back to the syllable's letter
       if (r == std::u32string::npos || c == 0)
         return std::nullopt;
       std::rotate(t.begin() + static_cast<std::ptrdiff_t>(c - 1),
                   t.begin() + static_cast<std::ptrdiff_t>(r),
                   t.begin() + static_cast<std::ptrdiff_t>(r + 3));
       return tavrin::text::to_utf8(t);
     }},
    {"W then d is ඌ in our layout (m17n: W then A)",
     [](const Keys& k, const std::string& o) -> std::optional<std::string> {
       if (std::search(k.begin(), k.end(), kWd.begin(), kWd.end()) == k.end())
         return std::nullopt;
       return replaced(o, "\u0D8C", "\u0D8B\u0DCF");
     }},
};

// Compares one key sequence, ended by a space so that the peer commits what
// its preedit still holds. Returns the reasons of the differences, or "" when
// both agree. Where rules apply, each turns our text into what the peer gives.
std::string compare(M17nPeer& peer, Keys keys) {
  keys.emplace_back(" ");
  const std::string our_text = ours(keys);
  const std::string peer_text = peer.type(keys);
  keys.pop_back();
  EXPECT_EQ(tavrin::testing::describe_fault(our_text), "") << "keys: " << joined(keys);
  std::string expected = our_text;
  std::string why;
  for (const auto& d : kDifferences) {
    if (const auto changed = d.peer(keys, expected)) {
      expected = *changed;
      why += (why.empty() ? "" : "; ") + std::string(d.why);
    }
  }
  EXPECT_EQ(hex_code_points(peer_text), hex_code_points(expected))
      << "keys: " << joined(keys) << "\nours: " << hex_code_points(our_text)
      << (why.empty() ? "" : "\n(" + why + ")");
  return why;
}

void report(const char* what, std::size_t total,
            const std::map<std::string, std::size_t>& differences) {
  std::size_t differ = 0;
  for (const auto& [why, n] : differences) differ += n;
  std::cout << "[ m17n ] " << what << ": " << total - differ << " of " << total << " agree\n";
  for (const auto& [why, n] : differences) std::cout << "  " << n << " differ: " << why << "\n";
}

class M17nWijesekera : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!peer_.ready())
      GTEST_FAIL() << "libm17n could not open si-wijesekera: install m17n-db";
  }
  M17nPeer peer_;
};

TEST_F(M17nWijesekera, EveryConsonantWithEveryVowelSign) {
  const char* consonants[] = {"l", "L", ".", ">", "p", "P", "c", "C", "[", "{", "g", "G",
                              "v", "V", "K", ";", ":", "o", "O", "k", "m", "M", "n", "N",
                              "u", "U", "h", "r", ",", "j", "Y", "I", "i", "y", "<", "F"};
  const char* patterns[] = {"%",     "% a",   "% d",     "% e",   "e %", "% E", "E %",   "% s",
                            "% S",   "% q",   "% Q",     "% D",   "% A", "f %", "f % a", "f f %",
                            "f % d", "f % s", "f % d a", "f % D", "% x", "% X"};
  std::map<std::string, std::size_t> differences;
  std::size_t total = 0;
  for (const char* c : consonants) {
    for (const char* p : patterns) {
      const std::string keys = replaced(p, "%", c);
      const std::string why = compare(peer_, split(keys));
      ++total;
      if (!why.empty())
        ++differences[why];
    }
  }
  report("consonant with each vowel sign", total, differences);
}

TEST_F(M17nWijesekera, ConjunctsRakaransayaYansayaAndRepaya) {
  const char* cases[] = {
      "l \\ I",    "k \\ o",     "; \\ j",
      "o \\ O",    "k \\ o d",   "l \\ I s",  // conjuncts
      "f l \\ I",  "f l \\ I a", "f k \\ o d",
      "l \\ f I",  // with the kombuva
      "l `",       "m ` d",      "m ` s",
      "Y ` S",     "f m ` a",    "f l ` d",
      "f l ` d a", "f f l `",  // rakaransaya
      "l H",       "j H d",      "; H",
      "f j H d",   "f o H",                        // yansaya
      "~ h",       "~ u",        "l d ~ h d , h",  // repaya
      "w d",       "W d",        "b",
      "B",         "t",          "T",
      "R",         "w",          "W",  // vowels
      "] }",       "' \" z Z",         // punctuation
  };
  std::map<std::string, std::size_t> differences;
  for (const char* keys : cases) {
    const std::string why = compare(peer_, split(keys));
    if (!why.empty())
      ++differences[why];
  }
  report("conjuncts, joiners and vowels", std::size(cases), differences);
}

// A few hundred words of Debian's hunspell-si dictionary, typed key by key:
// a regular sample, and the words that hold a letter where the layouts part.
TEST_F(M17nWijesekera, DictionaryWordsTypedKeyByKey) {
  std::ifstream in("/usr/share/hunspell/si_LK.dic", std::ios::binary);
  if (!in) {
    const char* why =
        "/usr/share/hunspell/si_LK.dic is missing: install Debian's hunspell-si (tools/setup.sh "
        "does)";
    if (std::getenv("CI") != nullptr)
      GTEST_FAIL() << why;
    GTEST_SKIP() << why;
  }
  std::string line;
  std::getline(in, line);
  std::map<std::string, std::size_t> differences;
  std::size_t total = 0;
  for (std::size_t n = 0; std::getline(in, line); ++n) {
    const std::string word = line.substr(0, line.find('/'));
    // Every 60th word, and every word with a letter where the layouts part.
    const bool rare = word.find("ර්\u200D") != std::string::npos ||
                      word.find("ඌ") != std::string::npos || word.find("ඃ") != std::string::npos ||
                      word.find("ඦ") != std::string::npos;
    if (n % 60 != 0 && !rare)
      continue;
    if (word.empty() || tavrin::testing::check_sinhala(word))
      continue;
    const auto keys = tavrin::testing::wijesekera_keys(tavrin::text::to_u32(word));
    if (!keys)
      continue;
    EXPECT_EQ(hex_code_points(ours(*keys)), hex_code_points(word)) << "keys: " << joined(*keys);
    const std::string why = compare(peer_, *keys);
    ++total;
    if (!why.empty())
      ++differences[why];
  }
  EXPECT_GE(total, 300u);
  report("dictionary words", total, differences);
}

}  // namespace
