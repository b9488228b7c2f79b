/*
 * Checks the text, JSON and path helpers, mostly by running small tables of inputs against
 * expected results. Tests that touch the disk take a folder from fresh_dir under a name of their
 * own and remove it as their last step. A failed ASSERT leaves such a test early, so its folder
 * stays until fresh_dir is next called with the same name and seed. The JSON file tests write
 * through write_file_atomic and look at the result through slurp, read_file or the folder listing.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "common/json.h"
#include "common/paths.h"
#include "common/text.h"

namespace fs = std::filesystem;
using namespace tavrin;

namespace {

// The folder is named after the caller's name and the run's seed, so two tests of one run must
// pass different names or the second would wipe the first one's files.
fs::path fresh_dir(const std::string& name) {
  auto dir = fs::temp_directory_path() /
             ("tavrin-common-" + name + "-" +
              std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // Clears what an interrupted run may have left; a path that does not exist is no error here.
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// Binary mode keeps line ends as they are on disk. A file that cannot be opened reads as an empty
// string, so a comparison with real text fails instead of throwing.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST(Text, DecodesAndCountsCodePoints) {
  // ASCII, Sinhala with a joiner, a character outside the BMP.
  EXPECT_EQ(text::length("wada"), 4u);
  // The joiner U+200D counts as a code point of its own: 0D9A, 0DCA, 200D and 0DBB make four,
  // though they may be drawn as one cluster.
  EXPECT_EQ(text::length("\u0D9A\u0DCA\u200D\u0DBB"), 4u);
  // Three, not four: a count of UTF-16 units would give the middle character two.
  EXPECT_EQ(text::length("a\U0001F600b"), 3u);
  EXPECT_EQ(text::to_u32("\U0001F600"), std::u32string(U"\U0001F600"));
  EXPECT_EQ(text::to_utf8(text::to_u32("\u0DC0\u0DAF x")), "\u0DC0\u0DAF x");
}

// The number of U+FFFD in a row depends on how far the bytes could still have been a sequence. E0
// A4 is a good start cut short and gives one; A0 cannot follow ED, so ED A0 80 gives one for each
// byte. The last row shows that validity must be judged from the bytes, since a U+FFFD in the
// decoded text may have been there from the start.
TEST(Text, IllFormedBytesBecomeReplacementCharacters) {
  struct Case {
    std::string bytes;
    std::u32string decoded;
    bool valid;
  } cases[] = {
      {"\xC3\xA9", U"\u00E9", true},
      {"\xFF", U"\uFFFD", false},
      {"a\xE0\xA4", U"a\uFFFD", false},                // truncated three-byte sequence
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD", false},  // encoded surrogate
      {"\xC0\xAF", U"\uFFFD\uFFFD", false},            // overlong
      {"\xEF\xBF\xBD", U"\uFFFD", true},               // a real U+FFFD is fine
  };
  for (const auto& c : cases) {
    // Failures print code points in hex because the raw bytes may not be printable text.
    EXPECT_EQ(text::to_u32(c.bytes), c.decoded) << text::hex_code_points(c.bytes);
    EXPECT_EQ(text::is_valid_utf8(c.bytes), c.valid) << text::hex_code_points(c.bytes);
  }
}

TEST(Text, Utf16RoundTripAndLoneSurrogates) {
  const std::string s = "\u0DC3\u0DD2\u0D82\u0DC4\u0DBD \U00010348";
  EXPECT_EQ(text::from_utf16(text::to_utf16(s)), s);
  // U+10348 lies outside the BMP and takes the pair D800 DF48.
  EXPECT_EQ(text::to_utf16("\U00010348").size(), 2u);
  // The literal is split in two because "b" is a hex digit and would otherwise be read as part of
  // the \x escape.
  EXPECT_EQ(text::from_utf16(u"a\xD800"
                             u"b"),
            "a\uFFFDb");
}

// In each row lead, core and trail joined give the word back, so nothing is lost by splitting.
// Marks inside the word stay in the core, as in "a.b", and so does the hyphen at either end. A
// word of nothing but marks goes wholly to lead, leaving core and trail empty.
TEST(Text, TrimmingSetAndWhiteSpace) {
  struct Case {
    std::string word, lead, core, trail;
  } cases[] = {
      {"wada,", "", "wada", ","},     {"\"hello'", "\"", "hello", "'"}, {"...", "...", "", ""},
      {"a.b", "", "a.b", ""},         {"?!x;:", "?!", "x", ";:"},       {"-x-", "", "-x-", ""},
      {"(see)", "(", "see", ")"},  // brackets too
      {"[wada]:", "[", "wada", "]:"}, {"{<x>}", "{<", "x", ">}"},       {"a(b)", "", "a(b", ")"},
  };
  for (const auto& c : cases) {
    const auto t = text::split_trimmed(c.word);
    EXPECT_EQ(t.lead, c.lead) << c.word;
    EXPECT_EQ(t.core, c.core) << c.word;
    EXPECT_EQ(t.trail, c.trail) << c.word;
  }
  EXPECT_EQ(text::trim_space(" \t\v\f\r\nka\n "), "ka");
  EXPECT_EQ(text::trim_space("\u00A0ka"), "\u00A0ka");  // not ASCII white space
}

TEST(Text, LowerCasingIsAsciiOnly) {
  EXPECT_EQ(text::to_lower("WaDa"), "wada");
  // Only the Z changes; the accented capital and the Sinhala letter pass through byte for byte.
  EXPECT_EQ(text::to_lower("\u00C9\u0DC0Z"), "\u00C9\u0DC0z");
}

// Covers both sides of the first comma (999 and 1000), a leading group of one, two and three
// digits, and a number with two commas.
TEST(Text, ThousandsSeparators) {
  const std::pair<std::size_t, const char*> cases[] = {
      {0, "0"},          {999, "999"},        {1000, "1,000"},
      {12345, "12,345"}, {370101, "370,101"}, {1234567, "1,234,567"}};
  for (const auto& [n, s] : cases) EXPECT_EQ(text::with_thousands(n), s);
}

TEST(Json, StrictReading) {
  struct Case {
    std::string doc;
    bool ok;
  } cases[] = {
      {"{\"a\": [\"\u0DC0\"]}", true}, {"\xEF\xBB\xBF{}", false},  // byte-order mark
      {"{\"a\": NaN}", false},         {"{\"a\": Infinity}", false},
      {"{\"a\": \"\\ud800\"}", false},  // lone high surrogate
      {"{\"a\": \"\\udc00\"}", false},  // lone low surrogate
      {"{\"a\": \"\xFF\"}", false},     // not UTF-8
      {"{\"a\": 1,}", false},          {"", false},
  };
  for (const auto& c : cases) {
    const auto r = json::parse(c.doc);
    EXPECT_EQ(r.ok(), c.ok) << c.doc;
    if (!c.ok) {
      EXPECT_FALSE(r.error.empty());
      // The reader must give a message of its own; this tag is how the JSON library's exception
      // texts begin.
      EXPECT_EQ(r.error.find("[json.exception"), std::string::npos) << r.error;
    }
  }
}

// "b" is met first and keeps its place before "a", while its value 1 is overwritten by 3. Sorted
// members would put "a" first and fail here.
TEST(Json, RepeatedMemberKeepsFirstPlaceAndLastValue) {
  const auto r = json::parse(R"({"b": 1, "a": 2, "b": 3})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(json::dump(r.value, json::Style::one_line), R"({"b": 3, "a": 2})");
}

// Members come out in the order they were added, "wada" before "n". Only the pretty style keeps
// Sinhala as UTF-8; the other two escape it with lower-case hex digits.
TEST(Json, WritingStyles) {
  json::Json v = json::Json::object();
  v["wada"] = json::Json::array({"\u0DC0\u0DD0\u0DA9", "x"});
  v["n"] = 3;
  EXPECT_EQ(json::dump(v, json::Style::pretty),
            "{\n  \"wada\": [\n    \"\u0DC0\u0DD0\u0DA9\",\n    \"x\"\n  ],\n  \"n\": 3\n}");
  EXPECT_EQ(json::dump(v, json::Style::pretty_ascii),
            "{\n  \"wada\": [\n    \"\\u0dc0\\u0dd0\\u0da9\",\n    \"x\"\n  ],\n  \"n\": 3\n}");
  EXPECT_EQ(json::dump(v, json::Style::one_line),
            "{\"wada\": [\"\\u0dc0\\u0dd0\\u0da9\", \"x\"], \"n\": 3}");
  EXPECT_EQ(json::dump(json::Json::object(), json::Style::pretty), "{}");
  // A character outside the BMP is escaped as a surrogate pair: U+1F600 becomes d83d and de00.
  EXPECT_EQ(json::dump(json::Json::parse("\"\U0001F600\""), json::Style::one_line),
            "\"\\ud83d\\ude00\"");
}

TEST(Json, AtomicWriteReplacesWholeFileAndLeavesNoTemporaries) {
  const auto dir = fresh_dir("write");
  const auto file = dir / "usage_stats.json";
  std::string err;
  ASSERT_TRUE(json::write_file_atomic(file, "old contents", &err)) << err;
  // The second text is shorter than the first, so any remainder of the old contents would show up
  // in the comparison.
  ASSERT_TRUE(json::write_file_atomic(file, "new", &err)) << err;
  EXPECT_EQ(slurp(file), "new");
  // The one entry is the target itself; a temporary left by either write would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

  // A folder that does not exist: the failure is reported, nothing thrown.
  EXPECT_FALSE(json::write_file_atomic(dir / "missing" / "x.json", "{}", &err));
  EXPECT_FALSE(err.empty());
  fs::remove_all(dir);
}

TEST(Json, AbandonedTemporariesOfEndedWritersAreRemoved) {
  const auto dir = fresh_dir("abandoned");
  // A writer that has certainly ended: a child that exited and was reaped.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves by _exit so that it runs no exit handlers and does not flush output buffers
  // copied from the test process.
  if (child == 0)
    ::_exit(0);
  // Until it is reaped, an ended child still holds its process id and could pass for a running
  // writer.
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string dead = std::to_string(child), self = std::to_string(::getpid());
  const std::vector<std::string> removed = {"usage_stats.json.tmp-" + dead + "-0",
                                            "my_words.json.tmp-" + dead + "-17"};
  // A name is removed only when it has a target name, ".tmp-", the id of an ended process, a
  // hyphen and a numeric counter. The names here each miss one of these, down to the last, which
  // has nothing before ".tmp-".
  const std::vector<std::string> kept = {
      "usage_stats.json",
      "startup.json.tmp-" + self + "-3",  // a write of this process may be under way
      "startup.json.tmp-1-0",             // the writer (init) is running
      "notes.tmp-" + dead,                // no counter: not one of ours
      "notes.tmp-" + dead + "-x",
      "a.tmp--0",
      ".tmp-" + dead + "-0"};
  for (const auto& name : removed) std::ofstream(dir / name) << "{";
  for (const auto& name : kept) std::ofstream(dir / name) << "{";

  EXPECT_EQ(json::remove_abandoned_temp_files(dir), 2);
  for (const auto& name : removed) EXPECT_FALSE(fs::exists(dir / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_EQ(json::remove_abandoned_temp_files(dir / "missing"), 0);
  fs::remove_all(dir);
}

// An absent file and one with broken contents must stay apart by status, since both are failures
// with an error text. The broken text ends after the colon, before any value.
TEST(Json, ReadFileDistinguishesMissingFromMalformed) {
  const auto dir = fresh_dir("read");
  auto r = json::read_file(dir / "absent.json");
  EXPECT_EQ(r.status, json::ReadResult::Status::not_found);
  EXPECT_FALSE(r.error.empty());
  std::string err;
  ASSERT_TRUE(json::write_file_atomic(dir / "bad.json", "{\"a\":", &err));
  r = json::read_file(dir / "bad.json");
  EXPECT_EQ(r.status, json::ReadResult::Status::malformed);
  fs::remove_all(dir);
}

// Zero, null, false and empty strings, arrays and objects are false. What a container or string
// holds does not matter: [0] and "no" are true because they are not empty.
TEST(Json, Truthiness) {
  const std::pair<const char*, bool> cases[] = {
      {"false", false}, {"0", false},     {"0.0", false}, {"\"\"", false},
      {"null", false},  {"[]", false},    {"{}", false},  {"true", true},
      {"2", true},      {"\"no\"", true}, {"[0]", true},  {"{\"a\":0}", true}};
  for (const auto& [doc, expected] : cases)
    EXPECT_EQ(json::truthy(json::Json::parse(doc)), expected) << doc;
}

TEST(Paths, UserFolderFallsBackToHome) {
  EXPECT_EQ(paths::user_data_dir(std::string("C:/Users/u/AppData/Roaming"), "/home/u"),
            fs::path("C:/Users/u/AppData/Roaming") / "Orvek Tavrin");
  EXPECT_EQ(paths::user_data_dir(std::nullopt, "/home/u"), fs::path("/home/u/Orvek Tavrin"));
  // An empty setting counts as an unset one; otherwise the folder would become a relative path.
  EXPECT_EQ(paths::user_data_dir(std::string(""), "/home/u"), fs::path("/home/u/Orvek Tavrin"));
}

TEST(Paths, InstallationAndSourceTree) {
  const auto dir = fresh_dir("paths");
  const auto program = dir / "app";
  const auto source_data = dir / "tree" / "data";
  fs::create_directories(program);
  fs::create_directories(source_data);

  // Run from the source tree: one data folder for both.
  auto d = paths::resolve(program, std::string("/appdata"), "/home/u", source_data);
  EXPECT_EQ(d.bundle, source_data);
  EXPECT_EQ(d.user, source_data);

  // Installed: data beside the program, the user folder under APPDATA.
  fs::create_directories(program / "data");
  // The arguments are the same as before; only the new data folder beside the program turns the
  // answer from source tree to installation.
  d = paths::resolve(program, std::string("/appdata"), "/home/u", source_data);
  EXPECT_EQ(d.bundle, program / "data");
  EXPECT_EQ(d.user, fs::path("/appdata") / "Orvek Tavrin");

  std::string err;
  // None of the three levels exists yet, so the parents have to be created too.
  EXPECT_TRUE(paths::ensure_dir(dir / "a" / "b" / "c", &err)) << err;
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  fs::remove_all(dir);
}
