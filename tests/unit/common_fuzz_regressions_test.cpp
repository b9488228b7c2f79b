// Inputs that once got past the strict JSON reader, kept so they stay out.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "common/json.h"

namespace json = tavrin::json;
using Status = json::ReadResult::Status;

namespace {

std::string nested_arrays(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

std::string nested_objects(std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += "{\"a\": ";
  s += "1";
  s += std::string(depth, '}');
  return s;
}

struct Case {
  const char* what;
  std::string doc;
  bool ok;
};

}  // namespace

// The library's parser stops at a NUL byte, so a file whose tail was zero
// filled (or garbage after a zero) used to read as the value before it.
TEST(JsonReaderRegressions, NulBytesAndDeepNestingAreMalformed) {
  using namespace std::string_literals;
  const Case cases[] = {
      {"NUL then garbage after a number",
       "2\0\xff"
       "e"s,
       false},
      {"object with a zero-filled tail", "{\"a\": 1}\0\0\0\0"s, false},
      {"NUL inside a string", "[\"a\0b\"]"s, false},
      {"NUL before any value", "\0{}"s, false},
      {"escaped NUL in a string is text", R"(["a\u0000b"])", true},
      {"512 nested arrays", nested_arrays(512), true},
      {"513 nested arrays", nested_arrays(513), false},
      {"a million nested arrays", nested_arrays(1'000'000), false},
      {"513 nested objects", nested_objects(513), false},
      {"brackets inside a string do not nest", "[\"" + std::string(5000, '[') + "\"]", true},
      {"an escaped quote keeps the string open", "[\"\\\"" + std::string(5000, '{') + "\"]", true},
  };
  for (const auto& c : cases) {
    const auto r = json::parse(c.doc);
    EXPECT_EQ(r.ok(), c.ok) << c.what << ": " << r.error;
    if (!c.ok) {
      EXPECT_EQ(r.status, Status::malformed) << c.what;
      EXPECT_FALSE(r.error.empty()) << c.what;
    }
  }
}

TEST(JsonReaderRegressions, FaultTextNamesThePlace) {
  using namespace std::string_literals;
  EXPECT_EQ(json::parse("{\n  \"a\": 1\0}"s).error, "unexpected NUL byte at line 2, column 9");
  EXPECT_EQ(json::parse(nested_arrays(600)).error,
            "nesting deeper than 512 levels at line 1, column 513");
}

// Whatever the reader accepts must be safe to write back and read again.
TEST(JsonReaderRegressions, DeepestAcceptedDocumentWritesBackInEveryStyle) {
  const auto r = json::parse(nested_objects(512));
  ASSERT_TRUE(r.ok()) << r.error;
  for (const auto style : {json::Style::pretty, json::Style::pretty_ascii, json::Style::one_line}) {
    const auto again = json::parse(json::dump(r.value, style));
    ASSERT_TRUE(again.ok()) << again.error;
    EXPECT_EQ(again.value, r.value);
  }
}
