// Quillet's whole-text conversions: Singlish words settled as the tray
// settles them (checked against the real interpreter through
// `tavrin-convert text`), the places of words that had several spellings in
// UTF-16 units, a selection converted on its own, and FM Abhaya both ways.
#include <gtest/gtest.h>

#include "../support/run_convert.h"

#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/log.h"
#include "common/text.h"
#include "engine/transliterator.h"
#include "quillet/document_convert.h"
#include "tavrin/selection_convert.h"

namespace fs = std::filesystem;
using tavrin::quillet::Conversion;
using tavrin::quillet::Converted;
using tavrin::quillet::DocumentConverter;
using tavrin::quillet::Span;
using tavrin::text::from_utf16;
using tavrin::text::to_utf16;

namespace {

const fs::path kShippedData = TAVRIN_TEST_DATA_DIR;
const fs::path kSmallData = fs::path(TAVRIN_TEST_FIXTURES_DIR) / "interceptor" / "data";
const fs::path kSmallUser = fs::path(TAVRIN_TEST_FIXTURES_DIR) / "interceptor" / "user";
// A user folder with no files: no personal words, no pick history.
const fs::path kNoUser = fs::path(TAVRIN_TEST_FIXTURES_DIR) / "interceptor" / "no-such-user";

const std::string WADA = "\u0dc0\u0dd0\u0da9";  // the small map's first option
const std::string WADA2 = "\u0dc0\u0daf";       // its second, picked 5 times in the history
const std::string MAMA = "\u0db8\u0db8";

// One data folder's engines, as Quillet opens them (a folder without a list
// of words of both languages has none).
struct Engines {
  Engines(const fs::path& data, const fs::path& user)
      : dict(tavrin::null_log()),
        stats(user / "usage_stats.json", tavrin::null_log()),
        fm(kShippedData / "fm_abhaya.json", tavrin::null_log()) {
    std::string error;
    ok = dict.initialize(tavrin::engine::Dictionary::default_files({data, user}), &error);
    EXPECT_TRUE(ok) << error;
    stats.load();
  }
  tavrin::engine::Dictionary dict;
  tavrin::engine::Stats stats;
  tavrin::engine::FmConverter fm;
  bool ok = false;
};

class QuilletConvert : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    shipped_ = std::make_unique<Engines>(kShippedData, kNoUser);
    small_ = std::make_unique<Engines>(kSmallData, kSmallUser);
  }
  static void TearDownTestSuite() {
    shipped_.reset();
    small_.reset();
  }

  static Converted singlish(const Engines& e, std::u16string_view text, bool with_stats = true) {
    const DocumentConverter c(e.dict, with_stats ? &e.stats : nullptr, e.fm);
    return c.convert(Conversion::singlish_to_unicode, text);
  }
  static std::string singlish_utf8(const Engines& e, const std::string& text) {
    return from_utf16(singlish(e, to_utf16(text)).text);
  }

  static std::string typed_by_tray(const fs::path& data, const fs::path& user,
                                   const std::string& input) {
    const tavrin::test::ConvertRun r = tavrin::test::run_convert(
        TAVRIN_CONVERT_EXE, {"text", "--data", data.string(), "--user", user.string()}, input);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  static std::unique_ptr<Engines> shipped_, small_;
};

std::unique_ptr<Engines> QuilletConvert::shipped_;
std::unique_ptr<Engines> QuilletConvert::small_;

std::string shown(const std::string& s) {
  return "\"" + s + "\" [" + tavrin::text::hex_code_points(s) + "]";
}

// Text of every kind a document holds: sentences, punctuation that ends a
// word, brackets and quotes around one, the \ and / prefixes, capitals,
// digits, tabs and paragraph ends, Sinhala and emoji beside Singlish.
const std::vector<std::string> kDocuments = {
    "mama gedara yanawa",
    "mama gedara yanawa. oya kohomada? api heta yamu, hari!",
    "(wada) [mama] {ada} <oya> \"api\" 'kiri'",
    "e.g. wada:mama;ada,kiri!",
    "\\mama /hello /wada NASA A1 hello world",
    "2024 dawasa 15 wenidaa 3.5",
    "mama\tgedara\ryanawa\r\rapi\n",
    "\u0db8\u0db8 gedara \u0dba\u0db1\u0dc0\u0dcf mama",
    "\U0001F600mama \U0001F600 wada\U0001F600 \u0d85wada wada\u0d85",
    "hello-hello hello/kiri ati atulata baawita",
    "  leading and trailing  ",
    "wada\x01mama \x7fwada mama\x7f ada\r\nkiri\vwada\fmama",
    "mata one me wage. one day\rmama one, me\tone: one; /mata one \\mata one",
    "Me one mata One ONE mata /me mata \\me hello one mata 5 one \u0db8\u0da7 one",
    "mata one! me? one\r\none\vme mata (one) \"me\" wada one \U0001F600one",
    "",
};

TEST_F(QuilletConvert, TheWholeTextIsWhatTheTrayTypes) {
  ASSERT_TRUE(fs::exists(fs::path(TAVRIN_CONVERT_EXE)));
  struct Folder {
    const char* name;
    const Engines& engines;
    fs::path data, user;
  };
  const Folder folders[] = {{"shipped data", *shipped_, kShippedData, kNoUser},
                            {"small map with picks", *small_, kSmallData, kSmallUser}};
  for (const Folder& f : folders) {
    for (const std::string& doc : kDocuments) {
      const std::string want = typed_by_tray(f.data, f.user, doc);
      const std::string got = singlish_utf8(f.engines, doc);
      EXPECT_EQ(got, want) << f.name << ", input " << shown(doc) << "\n got " << shown(got)
                           << "\nwant " << shown(want);
    }
  }
}

TEST_F(QuilletConvert, OrdinarySentencesWithTheShippedData) {
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"mama gedara yanawa", "\u0db8\u0db8 \u0d9c\u0dd9\u0daf\u0dbb \u0dba\u0db1\u0dc0\u0dcf"},
      {"mama gedara yanawa.\rhello world",
       "\u0db8\u0db8 \u0d9c\u0dd9\u0daf\u0dbb \u0dba\u0db1\u0dc0\u0dcf.\rhello world"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(singlish_utf8(*shipped_, c.input), c.expected) << shown(c.input);
}

// A word that is English and Singlish alike takes its Sinhala right after
// a converted word of the same sentence, and only there.
TEST_F(QuilletConvert, WordsOfBothLanguagesFollowTheWordBefore) {
  const std::string MATA = "\u0db8\u0da7", ONE = "\u0d95\u0db1\u0dda", ME = "\u0db8\u0dda";
  struct Case {
    std::string input, expected;
  } cases[] = {
      {"mata one", MATA + " " + ONE},
      {"one day", "one day"},
      {"mata one me", MATA + " " + ONE + " " + ME},
      {"mata one. me", MATA + " " + ONE + ". me"},
      {"mata, one", MATA + ", " + ONE},
      {"mata\rone", MATA + "\rone"},  // a paragraph end ends the sentence
      {"mata\tone", MATA + "\t" + ONE},
      {"hello one", "hello one"},
      {"mata One", MATA + " One"},
      {"/mata one", MATA + " one"},
      {"\\mata one", "mata one"},
      {"mata \U0001F600one", MATA + " \U0001F600one"},  // other text between
      {"\u0db8\u0da7 one", "\u0db8\u0da7 one"},  // Sinhala typed as Sinhala converted nothing
  };
  for (const Case& c : cases)
    EXPECT_EQ(singlish_utf8(*shipped_, c.input), c.expected) << shown(c.input);
}

TEST_F(QuilletConvert, TextWithNothingToConvertIsUnchanged) {
  for (const std::u16string& text :
       {std::u16string(), std::u16string(u"  \r\r\t "), std::u16string(u"2024 12 21"),
        to_utf16("\u0db8\u0db8 \u0d9c\u0dd9\u0daf\u0dbb\r\U0001F600"),
        std::u16string(u"NASA A1 hello world"), std::u16string(u"\xD800 lone \xDC00")}) {
    const Converted r = singlish(*shipped_, text);
    EXPECT_FALSE(r.changed) << from_utf16(text);
    EXPECT_EQ(r.text, text) << from_utf16(text);
    EXPECT_TRUE(r.had_choices.empty());
  }
  // The `\` prefix is the one change such text gets: it goes, the word stays.
  const Converted kept = singlish(*shipped_, u"\\mama");
  EXPECT_EQ(kept.text, u"mama");
  EXPECT_TRUE(kept.changed);
}

// A word with several spellings takes the most-picked one (the first on a
// tie or without a history) and is marked where its core lies, brackets
// outside, counted in UTF-16 units: an emoji before it is two.
TEST_F(QuilletConvert, WordsWithSeveralSpellingsAreMarkedInUtf16Units) {
  struct Case {
    std::u16string input;
    bool with_stats;
    std::u16string expected;
    std::vector<Span> marks;
  };
  const std::u16string w1 = to_utf16(WADA), w2 = to_utf16(WADA2), mama = to_utf16(MAMA);
  const std::u16string smile = u"\U0001F600";
  ASSERT_EQ(smile.size(), 2u);
  const std::vector<Case> cases = {
      {u"wada", false, w1, {{0, 3}}},
      {u"wada", true, w2, {{0, 2}}},
      {u"mama wada", true, mama + u" " + w2, {{3, 5}}},
      {u"(wada)", true, u"(" + w2 + u")", {{1, 3}}},
      {u"\"wada\".", false, u"\"" + w1 + u"\".", {{1, 4}}},
      // An emoji before a word ends nothing, but one typed straight after it
      // leaves the word as typed, as in the tray.
      {smile + u" wada " + smile + u"wada wada" + smile,
       false,
       smile + u" " + w1 + u" " + smile + w1 + u" wada" + smile,
       {{3, 6}, {9, 12}}},
      {u"\U0001F600\U0001F600 wada\rwada",
       true,
       smile + smile + u" " + w2 + u"\r" + w2,
       {{5, 7}, {8, 10}}},
  };
  for (const Case& c : cases) {
    const Converted r = singlish(*small_, c.input, c.with_stats);
    EXPECT_EQ(r.text, c.expected) << from_utf16(c.input);
    ASSERT_EQ(r.had_choices.size(), c.marks.size()) << from_utf16(c.input);
    for (std::size_t i = 0; i < c.marks.size(); ++i) {
      EXPECT_EQ(r.had_choices[i], c.marks[i]) << from_utf16(c.input) << " mark " << i;
      const Span s = r.had_choices[i];
      const std::u16string marked = r.text.substr(s.begin, s.end - s.begin);
      EXPECT_TRUE(marked == w1 || marked == w2) << from_utf16(marked);
    }
  }
}

// The window converts only the selection. A selection that starts and ends
// between words gives what the same words give inside the whole text, and
// its marks are the whole text's marks, moved by where the selection starts.
TEST_F(QuilletConvert, ASelectionBetweenWordsConvertsAsInTheWholeText) {
  const std::u16string doc =
      u"\U0001F600 mama wada, (wada) gedara\ryanawa ati! \x0dbb\x0dd2 hello wada";
  // Every place a selection may start or end: the text's ends and each
  // space or paragraph end.
  std::vector<std::size_t> cuts = {0, doc.size()};
  for (std::size_t i = 0; i < doc.size(); ++i)
    if (doc[i] == u' ' || doc[i] == u'\r')
      cuts.push_back(i);
  for (const Engines* e : {shipped_.get(), small_.get()}) {
    const Converted whole = singlish(*e, doc);
    for (std::size_t a : cuts) {
      for (std::size_t b : cuts) {
        if (b < a)
          continue;
        const Converted head = singlish(*e, std::u16string_view(doc).substr(0, a));
        const Converted part = singlish(*e, std::u16string_view(doc).substr(a, b - a));
        const Converted tail = singlish(*e, std::u16string_view(doc).substr(b));
        EXPECT_EQ(head.text + part.text + tail.text, whole.text) << a << ".." << b;
        std::vector<Span> joined = head.had_choices;
        for (Span s : part.had_choices)
          joined.push_back({s.begin + head.text.size(), s.end + head.text.size()});
        for (Span s : tail.had_choices) {
          const std::size_t shift = head.text.size() + part.text.size();
          joined.push_back({s.begin + shift, s.end + shift});
        }
        EXPECT_EQ(joined, whole.had_choices) << a << ".." << b;
      }
    }
  }
}

// A Unicode paragraph to FM Abhaya and back gives the paragraph again, and
// each direction is what the FM converter gives the same text in UTF-8
// (what Win+Shift+F9 pastes).
TEST_F(QuilletConvert, FmBothWaysRoundTripAParagraph) {
  const std::string paragraph =
      "\u0db8\u0db8 \u0d9c\u0dd9\u0daf\u0dbb \u0dba\u0db1\u0dc0\u0dcf. "
      "\u0d85\u0db4\u0dd2 \u0dc4\u0dd9\u0da7 \u0dba\u0db8\u0dd4, "
      "\u0dc1\u0dca\u200d\u0dbb\u0dd3 \u0dbd\u0d82\u0d9a\u0dcf\u0dc0!\r"
      "\u0d9a\u0dca\u200d\u0dbb\u0dd2\u0dba\u0dcf\u0dc0 \u0db4\u0dca\u200d\u0dbb\u0dc1\u0dca\u0db1"
      "\u0dba\u0d9a\u0dca \u0db1\u0dd9\u0dc0\u0dda.";
  Engines& e = *shipped_;
  const DocumentConverter c(e.dict, &e.stats, e.fm);
  const Converted fm = c.convert(Conversion::unicode_to_fm, to_utf16(paragraph));
  EXPECT_TRUE(fm.changed);
  EXPECT_TRUE(fm.had_choices.empty());
  EXPECT_EQ(from_utf16(fm.text), e.fm.unicode_to_fm(paragraph));
  EXPECT_EQ(tavrin::engine::detect_encoding(from_utf16(fm.text)), "legacy");
  EXPECT_EQ(tavrin::converted_selection(paragraph, e.fm), from_utf16(fm.text));

  const Converted back = c.convert(Conversion::fm_to_unicode, fm.text);
  EXPECT_EQ(from_utf16(back.text), paragraph);
  EXPECT_EQ(from_utf16(back.text), e.fm.fm_to_unicode(from_utf16(fm.text)));
  EXPECT_TRUE(back.changed);
}

// A document holds FM paragraphs pasted from old files beside Unicode and
// English ones: each conversion changes only the paragraphs in its source
// encoding, as Win+Shift+F9 would decide for each alone.
TEST_F(QuilletConvert, FmConvertsOnlyTheParagraphsInItsSourceEncoding) {
  Engines& e = *shipped_;
  const DocumentConverter c(e.dict, nullptr, e.fm);
  const std::string unicode = "\u0db8\u0db8 \u0d9c\u0dd9\u0daf\u0dbb \u0dba\u0db1\u0dc0\u0dcf.";
  const std::string fm = e.fm.unicode_to_fm(unicode);
  const std::string english = "Hello, world.";
  ASSERT_NE(fm, unicode);
  ASSERT_NE(e.fm.unicode_to_fm(english), english);  // the FM table maps . and ,
  const std::string doc = unicode + "\r" + english + "\r" + fm + "\r\r" + unicode;

  const Converted to_fm = c.convert(Conversion::unicode_to_fm, to_utf16(doc));
  EXPECT_EQ(from_utf16(to_fm.text), fm + "\r" + english + "\r" + fm + "\r\r" + fm);
  const Converted to_unicode = c.convert(Conversion::fm_to_unicode, to_utf16(doc));
  // The English paragraph has no Sinhala letters: to the converter it is FM.
  EXPECT_EQ(from_utf16(to_unicode.text),
            unicode + "\r" + e.fm.fm_to_unicode(english) + "\r" + unicode + "\r\r" + unicode);
  // What Win+Shift+F9 pastes over each paragraph selected alone.
  for (const std::string& p : {unicode, fm})
    EXPECT_EQ(from_utf16(c.convert(tavrin::engine::detect_encoding(p) == "legacy"
                                       ? Conversion::fm_to_unicode
                                       : Conversion::unicode_to_fm,
                                   to_utf16(p))
                             .text),
              tavrin::converted_selection(p, e.fm).value_or(p));
  const Converted same = c.convert(Conversion::unicode_to_fm, to_utf16(english + "\r" + fm));
  EXPECT_FALSE(same.changed);
}

// A lone surrogate has no UTF-8 form: it stays where it was, and the text
// on both sides of it converts as it would alone.
TEST_F(QuilletConvert, FmKeepsLoneSurrogatesInPlace) {
  Engines& e = *shipped_;
  const DocumentConverter c(e.dict, nullptr, e.fm);
  const std::u16string left = to_utf16("\u0db8\u0db8"), right = to_utf16("\u0d85\u0daf");
  for (const char16_t lone : {char16_t(0xD800), char16_t(0xDFFF)}) {
    const std::u16string input = left + lone + right + u"\U0001F600";
    const Converted r = c.convert(Conversion::unicode_to_fm, input);
    const std::u16string want = to_utf16(e.fm.unicode_to_fm(from_utf16(left))) + lone +
                                to_utf16(e.fm.unicode_to_fm(from_utf16(right))) + u"\U0001F600";
    EXPECT_EQ(r.text, want);
  }
  const Converted blank = c.convert(Conversion::fm_to_unicode, u"");
  EXPECT_TRUE(blank.text.empty());
  EXPECT_FALSE(blank.changed);
}

// The window converts on a worker thread while another may convert too.
TEST_F(QuilletConvert, ConvertersOnSeveralThreadsAgree) {
  Engines& e = *small_;
  const DocumentConverter c(e.dict, &e.stats, e.fm);
  std::u16string doc;
  for (int i = 0; i < 200; ++i) doc += u"mama wada (ada) kiri hello, ";
  const Converted want = c.convert(Conversion::singlish_to_unicode, doc);
  std::vector<Converted> got(6);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t)
    threads.emplace_back([&, t] { got[t] = c.convert(Conversion::singlish_to_unicode, doc); });
  for (auto& t : threads) t.join();
  for (const Converted& g : got) {
    EXPECT_EQ(g.text, want.text);
    EXPECT_EQ(g.had_choices, want.had_choices);
  }
  EXPECT_EQ(want.had_choices.size(), 200u);
}

}  // namespace
