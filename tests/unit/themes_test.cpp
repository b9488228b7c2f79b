/*
 * Checks how a config file selects a colour theme and the glass effect, and the colour arithmetic
 * behind them. The fixture tests put a config.json in a scratch folder, load it into a new Themes
 * object and compare the theme, the glass flag, the palette or the logged lines. The plain tests
 * need no files: they check the built-in palette table, then lightening and conversion on literal
 * colours. Glass ties the two halves together, since it yields the table's palette with some
 * backgrounds lightened.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tavrin/themes.h"

namespace fs = std::filesystem;
using namespace tavrin::themes;

namespace {

struct Loaded {
  std::string theme;
  bool glass;
  std::vector<std::string> lines;
};

class ThemesLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("tavrin-themes-" +
            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // The folder name depends only on the test's name, so a run that was cut short may have left
    // files here; a stale config.json would defeat the no-file case.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A null pointer writes no file, while a pointer to an empty string writes an empty one, and the
  // two load differently. The file is left in place afterwards, which the glass tests rely on to
  // load it again.
  Loaded load_text(const std::string* contents) {
    const auto file = dir_ / "config.json";
    if (contents)
      std::ofstream(file, std::ios::binary) << *contents;
    Themes t;
    Loaded out;
    t.load(file, [&](std::string_view line) { out.lines.emplace_back(line); });
    out.theme = t.current();
    out.glass = t.is_glass_enabled();
    return out;
  }

  fs::path dir_;
};

}  // namespace

// Theme and glass are judged separately. An unknown or non-string theme gives the default without
// a warning, and glass follows truthiness: 1, "false" and [0] turn it on, null and {} leave it
// off.
TEST_F(ThemesLoad, ConfigFileChoosesThemeAndGlass) {
  struct Case {
    const char* contents;  // nullptr: no file
    const char* theme;
    bool glass;
    const char* fault = nullptr;  // the start of the warning's reason; nullptr: no warning
  };
  const Case cases[] = {
      {nullptr, "Red & Black", false},
      {R"({"theme": "Slate", "glass": true})", "Slate", true},
      {R"({"theme": "slate", "glass": 1})", "Red & Black", true},            // names match exactly
      {R"({"theme": "Ocean Dark", "glass": "false"})", "Ocean Dark", true},  // non-empty string
      {R"({"theme": "Sri Lanka", "glass": null})", "Sri Lanka", false},
      {R"({"theme": "Emerald", "glass": {}})", "Emerald", false},
      {R"({"theme": 5, "glass": [0]})", "Red & Black", true},  // a bad theme keeps the glass
      {R"({"theme": "Pure Dark ", "extra": 1})", "Red & Black", false},
      // A file that cannot be used says so, and the defaults stay.
      {R"(["Slate"])", "Red & Black", false, "expected a JSON object"},
      {"{\"theme\": \"Slate\",", "Red & Black", false, "parse error"},  // malformed
      {"\xEF\xBB\xBF{\"theme\": \"Slate\"}", "Red & Black", false,
       "unexpected byte-order mark at line 1, column 1"},
      {"", "Red & Black", false, "parse error"},
  };
  for (const auto& c : cases) {
    const std::string text = c.contents ? c.contents : "";
    const auto got = load_text(c.contents ? &text : nullptr);
    SCOPED_TRACE(c.contents ? c.contents : "(no file)");
    EXPECT_EQ(got.theme, c.theme);
    EXPECT_EQ(got.glass, c.glass);
    // The summary line is logged even after a fault, so a warning makes two lines, with the
    // summary last.
    ASSERT_EQ(got.lines.size(), c.fault ? 2u : 1u);
    if (c.fault) {
      const std::string head =
          std::string("[Theme] Warning: could not load config.json \u2014 ") + c.fault;
      EXPECT_EQ(got.lines[0].substr(0, head.size()), head);
    }
    EXPECT_EQ(got.lines.back(),
              std::string("[Theme] ") + c.theme + " | Glass: " + (c.glass ? "ON" : "OFF"));
    // Gives the next case a clean folder; remove simply returns false when the case wrote no file.
    fs::remove(dir_ / "config.json");
  }
}

TEST_F(ThemesLoad, ConfigPathThatIsAFolderIsReportedAndGivesTheDefaults) {
  fs::create_directories(dir_ / "config.json");
  Themes t;
  std::vector<std::string> lines;
  t.load(dir_ / "config.json", [&](std::string_view line) { lines.emplace_back(line); });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "[Theme] Warning: could not load config.json \u2014 it is a folder, not a "
                       "regular file",
                       "[Theme] Red & Black | Glass: OFF"}));
}

TEST_F(ThemesLoad, GlassLightensFourBackgroundsOnly) {
  const std::string ocean = R"({"theme": "Ocean Dark", "glass": true})";
  // Called only to write the file; the result is dropped and the palette comes from the second
  // load below, which also shows that an empty log function is accepted.
  load_text(&ocean);
  Themes t;
  t.load(dir_ / "config.json", nullptr);
  const Palette p = t.get();
  EXPECT_EQ(p.bg, "#272c39");
  EXPECT_EQ(p.bg_card, "#25323f");
  EXPECT_EQ(p.bg_input, "#222c36");  // red 10 -> 34.5 -> 34
  EXPECT_EQ(p.bg_row_alt, "#1e2a39");
  // Taking the table's palette and swapping in just the four lightened colours makes the whole
  // comparison fail if glass touches any other field.
  Palette rest = *find("Ocean Dark");
  rest.bg = p.bg;
  rest.bg_card = p.bg_card;
  rest.bg_input = p.bg_input;
  rest.bg_row_alt = p.bg_row_alt;
  EXPECT_EQ(p, rest);  // border, tray and the rest unchanged
  EXPECT_EQ(hex_to_abgr(p.border), 0x55B29108u);
}

TEST_F(ThemesLoad, WithoutGlassThePaletteIsTheTables) {
  const std::string slate = R"({"theme": "Slate"})";
  load_text(&slate);
  Themes t;
  t.load(dir_ / "config.json", nullptr);
  EXPECT_EQ(t.get(), *find("Slate"));
}

TEST(Themes, TableHoldsSevenPalettesInOrderAndDefaultFirst) {
  const char* names[] = {"Red & Black", "Ocean Dark", "Amber Night", "Emerald",
                         "Sri Lanka",   "Slate",      "Pure Dark"};
  // Must stop the test on a mismatch, because the loop below indexes seven entries.
  ASSERT_EQ(THEMES().size(), 7u);
  for (std::size_t i = 0; i < 7; ++i) EXPECT_STREQ(THEMES()[i].name, names[i]);
  EXPECT_EQ(THEMES()[0].name, DEFAULT_THEME);
  // Every colour of every palette is well formed, so no draw falls back silently.
  for (const auto& t : THEMES()) {
    const Palette& p = t.palette;
    // The colours are listed by hand, so a colour field added to Palette is checked only once it
    // is added here.
    for (const std::string* c :
         {&p.bg, &p.bg_card, &p.bg_input, &p.bg_selected, &p.bg_hover, &p.bg_row_alt, &p.bg_btn,
          &p.border, &p.fg, &p.fg_normal, &p.fg_title, &p.fg_sinhala, &p.fg_error})
      EXPECT_TRUE(parse_hex(*c).has_value()) << t.name << " " << *c;
  }
  EXPECT_EQ(find("Ocean Dark")->tray, (Rgb{8, 145, 178}));
  EXPECT_EQ(find("Sri Lanka")->border, "#c9a84c");
}

TEST(Themes, LightenRoundsHalvesToEven) {
  struct Case {
    const char* in;
    // Share of the remaining distance to 255 added to each channel: at 10, blue 0x28 is 40 + 21.5
    // = 61.5, which rounds up to the even 62 (0x3e).
    int hundredths;
    const char* out;
  };
  const Case cases[] = {
      {"#1e2128", 10, "#34373e"},                              // 52.5 -> 52
      {"#0d0d0d", 12, "#2a2a2a"}, {"#1a0808", 10, "#312121"},  // 8 + 24.7 -> 33 (0x21)
      {"#120505", 10, "#2a1e1e"}, {"#150606", 8, "#281a1a"},
      {"#0b0000", 10, "#231a1a"},  // 11 + 24.4 -> 35; 0 + 25.5 -> 26 (even)
      {"#ffffff", 12, "#ffffff"}, {"#FFFFFF", 0, "#ffffff"},  // written back in lower case
  };
  for (const auto& c : cases) EXPECT_EQ(lighten(c.in, c.hundredths), c.out) << c.in;
}

TEST(Themes, HexToAbgr) {
  // Red ends up in the lowest byte and alpha in the highest: dc, 26, 26 with the default alpha
  // 0x55 gives 0x552626DC. The leading # is optional and digits may be in either case.
  EXPECT_EQ(hex_to_abgr("#dc2626"), 0x552626DCu);
  EXPECT_EQ(hex_to_abgr("DC2626", 0xFF), 0xFF2626DCu);
  EXPECT_EQ(hex_to_abgr("#0891B2"), 0x55B29108u);
  // Wrong length, a non-hex digit and empty text give no value, so a caller can tell bad input
  // from a real colour.
  EXPECT_FALSE(hex_to_abgr("#12345").has_value());
  EXPECT_FALSE(hex_to_abgr("#12345g").has_value());
  EXPECT_FALSE(hex_to_abgr("").has_value());
}
