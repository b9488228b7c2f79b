// The Wijesekera engine, replayed against a model of the focused application:
// a key the engine lets through lands as its typed letter; an answer
// (output, count) erases count - 1 characters before the cursor and types
// the output. Each case states the text the user ends up seeing.
#include "engine/wijesekera.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "../peer/wijesekera_typist.h"
#include "../support/sinhala_syntax.h"
#include "common/text.h"

namespace {

using tavrin::engine::KeyAnswer;
using tavrin::engine::Wijesekera;
using tavrin::text::hex_code_points;

std::vector<std::string> split_keys(std::string_view keys) {
  std::vector<std::string> out;
  std::istringstream in{std::string(keys)};
  for (std::string k; in >> k;) out.push_back(k == "space" ? " " : k);
  return out;
}

struct Application {
  std::u32string text;
  void receive(std::string_view key, const std::optional<KeyAnswer>& a) {
    if (!a) {
      text += tavrin::text::to_u32(key);
      return;
    }
    ASSERT_GE(a->count, 1);
    const auto erase = std::min<std::size_t>(static_cast<std::size_t>(a->count - 1), text.size());
    text.erase(text.size() - erase);
    text += tavrin::text::to_u32(a->output);
  }
  std::string utf8() const { return tavrin::text::to_utf8(text); }
};

std::string describe(const std::optional<KeyAnswer>& a) {
  return a ? "(" + hex_code_points(a->output) + ", " + std::to_string(a->count) + ")" : "through";
}

struct Replay {
  std::string text;
  std::string answers;  // "through; (U+0DB1, 1); ..."
};

Replay replay(Wijesekera& engine, std::string_view keys) {
  Application app;
  Replay r;
  for (const auto& k : split_keys(keys)) {
    const auto a = engine.process_key(k);
    if (!r.answers.empty())
      r.answers += "; ";
    r.answers += describe(a);
    app.receive(k, a);
  }
  r.text = app.utf8();
  return r;
}

Replay replay(std::string_view keys) {
  Wijesekera engine;
  return replay(engine, keys);
}

struct Case {
  const char* keys;
  const char* text;  // what the application shows afterwards
  bool well_formed;  // what the syllable checker must say about it
};

void expect_case(const Case& c) {
  const Replay r = replay(c.keys);
  EXPECT_EQ(hex_code_points(r.text), hex_code_points(c.text))
      << "keys: " << c.keys << "\nanswers: " << r.answers;
  const std::string fault = tavrin::testing::describe_fault(r.text);
  EXPECT_EQ(fault.empty(), c.well_formed) << "keys: " << c.keys << " " << fault;
}

// The layout's own rules: held pre-base signs with their placeholders, the
// rewrites of the last output, and keys without an entry.
TEST(Wijesekera, LayoutRulesGiveTheTextTheUserSees) {
  const Case cases[] = {
      {"k", "න", true},
      {"k e", "නැ", true},
      {"e k", "නැ", true},
      {"E k", "නෑ", true},
      {"k E", "නෑ", true},
      {"f k", "නෙ", true},
      {"f k a", "නේ", true},
      {"f k d", "නො", true},
      {"f k d a", "නෝ", true},
      {"f k s", "නෝ", true},
      {"f k D", "නෞ", true},
      {"f f", "\u0DDB", false},
      {"f e k", "\u0DB1\u0DD9\u0DD0", false},  // both held signs follow the letter, unmerged
      {"w d", "ආ", true},
      {"W d", "ඌ", true},
      {"w e", "අe", true},  // අ is a ligature base, not a consonant: e is held, not a rewrite
      {"l `", "ක්‍ර", true},
      {"l H", "ක්‍ය", true},
      {"l \\ I", "ක්‍ෂ", true},
      {"a \\", "\u0DCA\u200D", false},
      {"~ k", "ර්‍න", true},
      {"f 1", "f1", true},
      {"k 1 e", "න1e", true},
      {"J e", "ළුe", true},
      {"]", ";", true},
      {"k space e", "න e", true},  // a named key without an entry ends the rewrite
      {"k f", "නf", true},         // the placeholder stays until a consonant comes
      {"f k k", "නෙන", true},      // the post-state lasts one key only
      {"f f k", "නෛ", true},
      {"f f l `", "ක්‍රෛ", true},
      {"f l `", "ක්‍රෙ", true},
      {"f l H", "ක්‍යෙ", true},
      {"f m ` a u", "ප්‍රේම", true},
      {"f l ` d", "ක්‍රො", true},
      {"f l ` d a", "ක්‍රෝ", true},
      {"f l ` s", "ක්‍රෝ", true},
      {"f l H D", "ක්‍යෞ", true},
      {"l \\ f I", "ක්‍ෂෙ", true},
      {"f l \\ I", "ක්‍ෂෙ", true},  // the kombuva typed before the whole conjunct
      {"f l \\ I a", "ක්‍ෂේ", true},
      {"f l \\ I d a", "ක්‍ෂෝ", true},
      {"f k \\ o d", "න්‍දො", true},
      // No second letter: the kombuva stays, after the joiner.
      {"f l \\ 1", "ක්‍\u0DD91", false},
      {"m q ; a ; o", "පුත්තද", true},
  };
  for (const auto& c : cases) expect_case(c);
}

// The exact answers matter to the key path: it sends count - 1 backspaces.
TEST(Wijesekera, AnswersCountThePlaceholdersAndTheRewrittenOutput) {
  struct Row {
    const char* keys;
    const char* answers;
  };
  const Row rows[] = {
      {"k e", "(U+0DB1, 1); (U+0DB1 U+0DD0, 2)"},
      {"e k", "through; (U+0DB1 U+0DD0, 2)"},
      {"f k d a", "through; (U+0DB1 U+0DD9, 2); (U+0DB1 U+0DDC, 3); (U+0DB1 U+0DDD, 3)"},
      {"f f", "through; (U+0DDB, 2)"},
      {"f e k", "through; through; (U+0DB1 U+0DD9 U+0DD0, 3)"},
      {"l \\ I", "(U+0D9A, 1); (U+0DCA U+200D, 1); (U+0DC2, 1)"},
      {"a \\", "(U+0DCA, 1); (U+200D, 1)"},
      {"J e", "(U+0DC5 U+0DD4, 1); through"},
      {"f f k", "through; (U+0DDB, 2); (U+0DB1 U+0DDB, 2)"},
      {"f l ` a",
       "through; (U+0D9A U+0DD9, 2); (U+0D9A U+0DCA U+200D U+0DBB U+0DD9, 3); "
       "(U+0D9A U+0DCA U+200D U+0DBB U+0DDA, 6)"},
      {"f f l H",
       "through; (U+0DDB, 2); (U+0D9A U+0DDB, 2); (U+0D9A U+0DCA U+200D U+0DBA U+0DDB, 3)"},
      {"f l \\ I",
       "through; (U+0D9A U+0DD9, 2); (U+0D9A U+0DCA U+200D U+0DD9, 3); "
       "(U+0D9A U+0DCA U+200D U+0DC2 U+0DD9, 5)"},
  };
  for (const auto& r : rows) EXPECT_EQ(replay(r.keys).answers, r.answers) << "keys: " << r.keys;
}

TEST(Wijesekera, KeysWithoutAnEntryPassAndEndHeldSigns) {
  Wijesekera engine;
  for (const char* k : {"1", "|", "space", "Return", "", "\xE0\xB6\x9A", "ab"}) {
    EXPECT_FALSE(engine.process_key(k).has_value()) << "key '" << k << "'";
  }
  // f is held, then the digit ends it: the next consonant comes out bare.
  EXPECT_EQ(replay(engine, "f 7 k").text, "f7න");
}

TEST(Wijesekera, ClearBufferForgetsHeldSignsAndTheLastOutput) {
  Wijesekera engine;
  EXPECT_FALSE(engine.process_key("f").has_value());
  engine.clear_buffer();
  const auto k = engine.process_key("k");
  ASSERT_TRUE(k.has_value());
  EXPECT_EQ(hex_code_points(k->output), "U+0DB1");
  EXPECT_EQ(k->count, 1);
  engine.clear_buffer();
  // Without the post-state, e is a held sign again rather than a rewrite.
  EXPECT_FALSE(engine.process_key("e").has_value());
}

// Every consonant with every vowel sign, typed the typewriter way, is well
// formed and comes out as the letter followed by its sign.
TEST(Wijesekera, EveryConsonantTakesEveryVowelSign) {
  const std::pair<const char*, const char*> consonants[] = {
      {"l", "ක"}, {"L", "ඛ"}, {".", "ග"}, {">", "ඝ"}, {"p", "ච"}, {"P", "ඡ"},
      {"c", "ජ"}, {"C", "ඦ"}, {"[", "ඤ"}, {"{", "ඥ"}, {"g", "ට"}, {"G", "ඨ"},
      {"v", "ඩ"}, {"V", "ඪ"}, {"K", "ණ"}, {";", "ත"}, {":", "ථ"}, {"o", "ද"},
      {"O", "ධ"}, {"k", "න"}, {"m", "ප"}, {"M", "ඵ"}, {"n", "බ"}, {"N", "භ"},
      {"u", "ම"}, {"U", "ඹ"}, {"h", "ය"}, {"r", "ර"}, {",", "ල"}, {"j", "ව"},
      {"Y", "ශ"}, {"I", "ෂ"}, {"i", "ස"}, {"y", "හ"}, {"<", "ළ"}, {"F", "ෆ"}};
  // %s is the consonant key.
  const std::pair<const char*, const char*> signs[] = {{"%s", ""},
                                                       {"%s a", "\u0DCA"},
                                                       {"%s d", "\u0DCF"},
                                                       {"%s e", "\u0DD0"},
                                                       {"e %s", "\u0DD0"},
                                                       {"%s E", "\u0DD1"},
                                                       {"%s s", "\u0DD2"},
                                                       {"%s S", "\u0DD3"},
                                                       {"%s q", "\u0DD4"},
                                                       {"%s Q", "\u0DD6"},
                                                       {"%s D", "\u0DD8"},
                                                       {"%s A", "\u0DDF"},
                                                       {"f %s", "\u0DD9"},
                                                       {"f %s a", "\u0DDA"},
                                                       {"f f %s", "\u0DDB"},
                                                       {"f %s d", "\u0DDC"},
                                                       {"f %s s", "\u0DDD"},
                                                       {"f %s d a", "\u0DDD"},
                                                       {"f %s D", "\u0DDE"},
                                                       {"%s x", "\u0D82"},
                                                       {"%s X", "\u0D83"},
                                                       {"%s `", "\u0DCA\u200D\u0DBB"},
                                                       {"%s H", "\u0DCA\u200D\u0DBA"},
                                                       {"f %s ` a", "\u0DCA\u200D\u0DBB\u0DDA"},
                                                       {"f %s H d", "\u0DCA\u200D\u0DBA\u0DDC"}};
  std::vector<std::string> typed;
  for (const auto& [ck, letter] : consonants) {
    for (const auto& [pattern, sign] : signs) {
      std::string keys = pattern;
      keys.replace(keys.find("%s"), 2, ck);
      const std::string expected = std::string(letter) + sign;
      const Replay r = replay(keys);
      EXPECT_EQ(hex_code_points(r.text), hex_code_points(expected)) << "keys: " << keys;
      EXPECT_EQ(tavrin::testing::describe_fault(r.text), "") << "keys: " << keys;
      typed.push_back(r.text);
    }
  }
  // HarfBuzz with Noto Sans Sinhala: no dotted circle in any of them.
  if (const auto dotted = tavrin::testing::hb_dotted_circles(typed)) {
    for (std::size_t i = 0; i < typed.size(); ++i) {
      EXPECT_FALSE((*dotted)[i]) << "dotted circle in " << hex_code_points(typed[i]);
    }
  }
}

// One mutex guards the state: clear_buffer from other threads while keys
// arrive must neither race nor leave a half-updated state behind.
TEST(Wijesekera, ClearBufferFromAnotherThreadIsSafe) {
  Wijesekera engine;
  std::thread clearer([&] {
    for (int i = 0; i < 20000; ++i) engine.clear_buffer();
  });
  for (int i = 0; i < 20000; ++i) {
    for (const char* k : {"f", "k", "d", "a"}) {
      const auto a = engine.process_key(k);
      if (a) {
        EXPECT_GE(a->count, 1);
        EXPECT_LE(a->count, 3);
      }
    }
  }
  clearer.join();
  engine.clear_buffer();
  EXPECT_EQ(replay(engine, "f k d a").text, "නෝ");
}

}  // namespace

// Real words, typed key by key as a typist would: every word of Debian's
// hunspell-si dictionary that the layout reaches without AltGr must come out
// exactly, well formed.
namespace {

const char* const kDictionary = "/usr/share/hunspell/si_LK.dic";

TEST(Wijesekera, DictionaryWordsTypedKeyByKeyComeOutExactly) {
  std::ifstream in(kDictionary, std::ios::binary);
  if (!in) {
    const std::string why = std::string(kDictionary) +
                            " is missing: install Debian's hunspell-si (tools/setup.sh does)";
    if (std::getenv("CI") != nullptr)
      FAIL() << why;
    GTEST_SKIP() << why;
  }
  std::string line;
  std::getline(in, line);
  std::size_t typed = 0, total = 0;
  std::vector<std::string> outputs;
  while (std::getline(in, line)) {
    const std::string word = line.substr(0, line.find('/'));
    if (word.empty() || tavrin::testing::check_sinhala(word))
      continue;
    ++total;
    const auto keys = tavrin::testing::wijesekera_keys(tavrin::text::to_u32(word));
    if (!keys)
      continue;
    ++typed;
    Wijesekera engine;
    Application app;
    for (const auto& k : *keys) app.receive(k, engine.process_key(k));
    std::string joined;
    for (const auto& k : *keys) joined += k + " ";
    EXPECT_EQ(hex_code_points(app.utf8()), hex_code_points(word)) << "keys: " << joined;
    EXPECT_EQ(tavrin::testing::describe_fault(app.utf8()), "") << "keys: " << joined;
    outputs.push_back(app.utf8());
  }
  std::cout << "[ typed ] " << typed << " of " << total
            << " well-formed dictionary words typed without AltGr\n";
  EXPECT_GT(typed, total * 9 / 10);
  if (const auto dotted = tavrin::testing::hb_dotted_circles(outputs)) {
    std::size_t circles = 0;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      if ((*dotted)[i] && ++circles <= 20)
        ADD_FAILURE() << "dotted circle in " << hex_code_points(outputs[i]);
    }
    EXPECT_EQ(circles, 0u);
  }
}

}  // namespace
