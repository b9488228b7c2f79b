// `tavrin-convert keys` run as a program over a small data folder: scripts of
// key events typed through the interpreter, the chooser settled by the
// script, and the text the application ends up with.
#include <gtest/gtest.h>

#include "../support/run_convert.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "common/text.h"
#include "engine/transliterator.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(TAVRIN_TEST_FIXTURES_DIR) / "keys";
const std::string MAMA = "\u0db8\u0db8";
const std::string WADA = "\u0dc0\u0dd0\u0da9";  // the map's first spelling
const std::string WADA2 = "\u0dc0\u0daf";
const std::string CHOOSER_WADA = "CHOOSER wada " + WADA + " " + WADA2 + "\n";
const std::string CHOOSER_WADA2 = "CHOOSER wada " + WADA2 + " " + WADA + "\n";

std::string T(std::string_view w) {
  return tavrin::engine::transliterate(w);
}

std::string shown(const std::string& s) {
  return "\"" + s + "\" [" + tavrin::text::hex_code_points(s) + "]";
}

struct Outcome : tavrin::test::ConvertRun {
  std::string last_err_line() const {
    std::string_view e = err;
    if (!e.empty() && e.back() == '\n')
      e.remove_suffix(1);
    const std::size_t nl = e.rfind('\n');
    return std::string(nl == std::string_view::npos ? e : e.substr(nl + 1));
  }
};

// A folder of the test's own, removed at the end.
struct Scratch {
  fs::path dir;
  explicit Scratch(const std::string& tag)
      : dir(fs::temp_directory_path() /
            ("tavrin-keys-test-" + tag + "-" + std::to_string(::getpid()))) {
    fs::create_directories(dir);
  }
  ~Scratch() { fs::remove_all(dir); }
};

// Runs the script with --user `user`, or an empty folder of its own.
Outcome keys(const std::string& script, const std::string& args = "", fs::path user = {}) {
  Scratch s("run");
  if (user.empty()) {
    user = s.dir / "user";
    fs::create_directories(user);
  }
  std::vector<std::string> argv = {"keys", "--data", kData, "--user", user.string()};
  for (auto& w : tavrin::test::words_of(args)) argv.push_back(std::move(w));
  Outcome r;
  static_cast<tavrin::test::ConvertRun&>(r) =
      tavrin::test::run_convert(TAVRIN_CONVERT_EXE, argv, script);
  return r;
}

std::size_t count_of(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

struct Case {
  std::string script;
  std::string text;                       // the final text, without the closing line break
  std::string chooser_lines = "";         // what standard output shows before the text
  std::vector<std::string> console = {};  // lines standard error must contain
};

void check(const std::vector<Case>& cases) {
  ASSERT_TRUE(fs::exists(TAVRIN_CONVERT_EXE)) << TAVRIN_CONVERT_EXE << " is not built";
  for (const Case& c : cases) {
    const Outcome r = keys(c.script);
    EXPECT_EQ(r.status, 0) << c.script << r.err;
    const std::string want = c.chooser_lines + c.text + "\n";
    EXPECT_EQ(r.out, want) << "script:\n"
                           << c.script << " got " << shown(r.out) << "\nwant " << shown(want);
    for (const std::string& line : c.console)
      EXPECT_NE(r.err.find(line + "\n"), std::string::npos)
          << "script:\n"
          << c.script << "missing console line " << shown(line) << " in\n"
          << r.err;
  }
}

TEST(ConvertKeys, WordsConvertOrStayAsTyped) {
  check({
      {"type mama \n", MAMA + " ", "", {"  [mama]  →  " + MAMA}},
      {"type hello kiri,\n", "hello " + T("kiri") + ",", "", {"  [hello]  →  (English, kept)"}},
      // the end of the script is no trigger
      {"# a comment\n\ntype mama\n", "mama"},
      {"type mama\r\npress enter\r\n", MAMA + "\n"},
      {"type  mama \n", " " + MAMA + " "},  // blanks after the first belong to the text
      {"type NASA \\mama /hello\npress enter\n", "NASA mama " + T("hello") + "\n"},
  });
}

// The trigger a chooser swallowed comes back after a pick or a cancel:
// space and Enter as keys, a punctuation mark as text, Tab never.
TEST(ConvertKeys, ChooserOpensAndTheScriptSettlesIt) {
  const std::string picked_2 = "  [wada]  →  " + WADA2 + "  (overlay)";
  const std::string cancelled = "  [wada]  →  (cancelled)";
  check({
      {"type wada \npick 2\n", WADA2 + " ", CHOOSER_WADA, {picked_2}},
      {"type wada,\npick 1\n", WADA + ",", CHOOSER_WADA},
      {"type wada\npress enter\npick 2\n", WADA2 + "\n", CHOOSER_WADA},
      {"type wada\t\npick 1\n", WADA, CHOOSER_WADA},
      {"type wada \ncancel\n", "wada ", CHOOSER_WADA, {cancelled}},
      {"type wada,\ncancel\n", "wada,", CHOOSER_WADA},
      {"type wada\t\ncancel\n", "wada", CHOOSER_WADA},
      {"type wada \ncancel\ntype mama \n", "wada " + MAMA + " ", CHOOSER_WADA},
  });
}

// `me` is a word of both languages: Sinhala right after a word that became
// Sinhala, English otherwise. A cancelled chooser leaves its word as typed,
// so the word after it stays English.
TEST(ConvertKeys, AWordOfBothLanguagesFollowsHowTheChooserEnded) {
  const std::string ME = "\u0db8\u0dda";
  check({
      {"type me \n", "me "},
      {"type mama me \n", MAMA + " " + ME + " "},
      {"type wada \npick 1\ntype me \n", WADA + " " + ME + " ", CHOOSER_WADA},
      {"type wada \ncancel\ntype me \n", "wada me ", CHOOSER_WADA},
      {"type wada \npress escape\ntype me \n", "wada me ", CHOOSER_WADA},
      {"type wada \ncancel\ntype mama me \n", "wada " + MAMA + " " + ME + " ", CHOOSER_WADA},
  });
}

// Keys typed while it is open answer it as the user's keys answer the real
// one: a digit picks, the arrows move, Escape cancels; text typed on
// settles the highlighted spelling (not learned) and goes on; Backspace
// cancels and then erases.
TEST(ConvertKeys, KeysTypedIntoTheOpenChooser) {
  check({
      {"type wada \npress 2\n",
       WADA2 + " ",
       CHOOSER_WADA,
       {"  [wada]  →  " + WADA2 + "  (overlay)"}},
      {"type wada \npress 3\npress right\npress enter\n", WADA2 + " ", CHOOSER_WADA},
      {"type wada mama \n",
       WADA + " " + MAMA + " ",
       CHOOSER_WADA,
       {"  [wada]  →  " + WADA + "  (typed on)"}},
      {"type wada \npress escape\ntype mama \n", "wada " + MAMA + " ", CHOOSER_WADA},
      {"type wada \npress backspace\n", "wada", CHOOSER_WADA},
      {"type wada,\npress left shift\ntype K\n", WADA + ",K", CHOOSER_WADA},
  });
}

// Each run starts a history of its own: picks teach the run that made them,
// and nothing is written into the user's folder.
TEST(ConvertKeys, TenPicksMakeTheFavouriteAutomatic) {
  std::string script, chooser_lines, text;
  for (int i = 0; i < 10; ++i) {
    // `pick N` counts in the order shown, and the learnt favourite moves first
    script += i == 0 ? "type wada \npick 2\n" : "type wada \npick 1\n";
    chooser_lines += i == 0 ? CHOOSER_WADA : CHOOSER_WADA2;  // shown in the learnt order
    text += WADA2 + " ";
  }
  script += "type wada \n";  // the eleventh: no chooser
  text += WADA2 + " ";
  check({{script, text, chooser_lines, {"  [wada]  →  " + WADA2 + "  (auto, learned)"}}});

  // nine picks are not yet enough
  std::string nine;
  for (int i = 0; i < 9; ++i) nine += i == 0 ? "type wada \npick 2\n" : "type wada \npick 1\n";
  const Outcome r = keys(nine + "type wada \n");
  EXPECT_EQ(count_of(r.out, "CHOOSER "), 10U) << r.out;

  const Scratch user("user");
  EXPECT_EQ(keys(script, "", user.dir).status, 0);
  EXPECT_TRUE(fs::is_empty(user.dir)) << "the run wrote into the user's folder";
  check({{"type wada \npick 1\n", WADA + " ", CHOOSER_WADA}});  // the next run knows nothing
}

TEST(ConvertKeys, BufferFollowsEditingAndModifierKeys) {
  check({
      {"type mamx\npress backspace\ntype a \n", MAMA + " "},
      {"press backspace\ntype mama \n", MAMA + " "},
      // navigation empties the buffer; the caret stays at the end
      {"type ab\npress left\ntype mama \n", "ab" + MAMA + " "},
      {"type ab\npress page up\ntype mama \n", "ab" + MAMA + " "},
      {"type ab\npress escape\ntype mama \n", "ab" + MAMA + " "},
      // Shift alone keeps it; a key typed with Ctrl empties it and types nothing
      {"type ma\npress left shift\ntype ma \n", MAMA + " "},
      {"type ma\ndown left ctrl\npress c\nup left ctrl\ntype ma \n", "ma" + T("ma") + " "},
      {"type ma\ndown alt\npress x\nup alt\ntype ma \n", "ma" + T("ma") + " "},
      // a punctuation trigger with Ctrl held still ends the word
      {"type mama\ndown right ctrl\npress .\nup right ctrl\n", MAMA + "."},
      // a key of a non-Latin layout is buffered by its position
      {"type ab\npress \u0d9a 37\npress space\n", T("abk") + " "},
  });
}

TEST(ConvertKeys, HotKeysSwitchModes) {
  check({
      {"f9\ntype mama \n", "mama ", "", {"  ── Hybrid | English First ──"}},
      {"f9\nf9\ntype mama \n", MAMA + " ", "", {"  ── Hybrid | Sinhala First ──"}},
      {"f8\ntype hello \n", T("hello") + " ", "", {"  ── Singlish Always | Sinhala First ──"}},
      {"f8\nf8\nf8\ntype mama \n", "mama ", "", {"  ── Paused | Sinhala First ──"}},
      {"f8\nf8\nf8\nf8\ntype mama \n", MAMA + " ", "", {"  ── Hybrid | Sinhala First ──"}},
      {"press f8\ndown f8\nup f8\nf8\nf8\ntype mama \n", MAMA + " "},  // the key runs the hot key
  });
}

// Two F8 from the start reach the Wijesekera layout: each key is judged by
// the layout engine, and its rewrites arrive as backspaces and new text.
TEST(ConvertKeys, WijesekeraTyping) {
  const std::string wj = "f8\nf8\n";
  check({
      {wj + "type fk\n", "\u0db1\u0dd9", "", {"  ── Wijesekera | Sinhala First ──"}},
      {wj + "type fka\n", "\u0db1\u0dda"},  // the echoed backspace keeps the engine state
      // a user's Backspace clears it: a is then a sign on its own
      {wj + "type fk\npress backspace\ntype a\n", "\u0db1\u0dca"},
      {wj + "type k\ndown ctrl\npress c\nup ctrl\ntype a\n", "\u0db1\u0dca"},
      {wj + "type k\npress space\ntype a\n", "\u0db1 \u0dca"},
      {wj + "f8\ntype fk\n", "fk"},  // paused
  });
}

TEST(ConvertKeys, BadLinesStopTheRunWithTheirNumber) {
  ASSERT_TRUE(fs::exists(TAVRIN_CONVERT_EXE));
  struct Bad {
    std::string script, message;
    bool before_any_key;
  };
  const std::vector<Bad> cases = {
      {"type mama \nbogus\n", "line 2: unknown command 'bogus'", true},
      {"# c\n\npick two\n", "line 3: pick needs an option number (1 for the first)", true},
      {"pick 0\n", "line 1: pick needs an option number (1 for the first)", true},
      {"down\n", "line 1: down needs a key name", true},
      {"press a 70000\n", "line 1: scan code 70000 is out of range", true},
      {"type\n", "line 1: type needs text", true},
      {"type \n", "line 1: type needs text", true},
      {"f8 now\n", "line 1: f8 takes nothing after it", true},
      {"type a\x01\n", "line 1: control character in the line", true},
      {"type \xff\n", "line 1: not UTF-8 text", true},
      {"type mama \ncancel\n", "line 2: cancel but no chooser is open", false},
      {"type wada \npick 1\npick 1\n", "line 3: pick but no chooser is open", false},
      {"type wada \npick 3\n", "line 2: pick 3 but the chooser shows 2 options", false},
  };
  for (const Bad& c : cases) {
    const Outcome r = keys(c.script);
    EXPECT_EQ(r.status, 2) << shown(c.script);
    EXPECT_EQ(r.last_err_line(), "tavrin-convert keys: " + c.message) << shown(c.script);
    if (c.before_any_key) {
      EXPECT_EQ(r.out, "") << shown(c.script);
      EXPECT_EQ(r.err, "tavrin-convert keys: " + c.message + "\n") << shown(c.script);
    }
  }
  for (const std::string args : {"some words", "--mode sinhala_first"}) {
    const Outcome r = keys("type mama \n", args);
    EXPECT_EQ(r.status, 2) << args;
    EXPECT_EQ(r.out, "") << args;
  }
}

}  // namespace
