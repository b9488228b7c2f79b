#include "tavrin/key_names.h"

#include <gtest/gtest.h>

#include "common/text.h"

namespace tavrin {
namespace {

struct Case {
  unsigned vk;
  unsigned scan;
  bool extended;
  const char* typed;
  const char* name;
};

TEST(KeyNames, WhatTheLayoutTypesNamesTheKey) {
  const Case cases[] = {
      {0x41, 30, false, "a", "a"},
      {0x41, 30, false, "A", "A"},  // Shift applied
      {0x31, 2, false, "!", "!"},
      {0xBF, 53, false, "/", "/"},
      {0xDC, 43, false, "\\", "\\"},
      {0xBE, 52, false, ".", "."},
      {0x4B, 37, false, "\u0d9a", "\u0d9a"},  // a Sinhala layout
      {0x51, 16, false, "\u0430", "\u0430"},  // a Cyrillic layout
      {0x61, 79, false, "1", "1"},            // numpad with Num Lock on
      {0x6E, 83, false, ".", "."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(key_name({c.vk, c.scan, c.extended, c.typed}), c.name)
        << "vk " << c.vk << " typed " << text::hex_code_points(c.typed);
}

TEST(KeyNames, KeysWithWordNames) {
  const Case cases[] = {
      {0x20, 57, false, " ", "space"},      {0x0D, 28, false, "\r", "enter"},
      {0x0D, 28, true, "\r", "enter"},  // numpad Enter
      {0x09, 15, false, "\t", "tab"},       {0x08, 14, false, "\b", "backspace"},
      {0x1B, 1, false, "\x1b", "escape"},   {0x77, 66, false, "", "f8"},
      {0x78, 67, false, "", "f9"},          {0x7B, 88, false, "", "f12"},
      {0x87, 0, false, "", "f24"},          {0x21, 73, true, "", "page up"},
      {0x22, 81, true, "", "page down"},    {0x25, 75, true, "", "left"},
      {0x26, 72, false, "", "up"},  // numpad 8 with Num Lock off: same name
      {0x2E, 83, true, "", "delete"},       {0x2D, 82, true, "", "insert"},
      {0x24, 71, true, "", "home"},         {0x23, 79, true, "", "end"},
      {0x13, 69, false, "", "pause"},       {0x90, 69, true, "", "num lock"},
      {0x91, 70, false, "", "scroll lock"}, {0x2C, 55, true, "", "print screen"},
      {0x14, 58, false, "", "caps lock"},   {0xA0, 42, false, "", "left shift"},
      {0xA1, 54, false, "", "right shift"}, {0xA2, 29, false, "", "left ctrl"},
      {0xA3, 29, true, "", "right ctrl"},   {0xA4, 56, false, "", "left alt"},
      {0xA5, 56, true, "", "right alt"},    {0x10, 42, false, "", "shift"},
      {0x11, 29, true, "", "right ctrl"},   {0x12, 56, false, "", "left alt"},
      {0x5B, 91, true, "", "left windows"}, {0x5D, 93, true, "", "menu"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(key_name({c.vk, c.scan, c.extended, c.typed}), c.name) << "vk " << c.vk;
}

TEST(KeyNames, FallbacksAndKeysWithoutName) {
  const Case cases[] = {
      // under Ctrl a layout may report a control character or nothing
      {0x43, 46, false, "\x03", "c"},  {0xBE, 52, false, "", "."},
      {0x39, 10, false, "", "9"},      {0xE7, 0, false, "\u0dc0", ""},  // our own Unicode packets
      {0xE5, 0, false, "", "process"}, {0xFF, 0, false, "", ""},        // unknown key
      {0x41, 30, false, "\xff", "a"},  // malformed text from the layout
      {0x41, 30, false, "ab", "ab"},   // a layout key that types two letters
  };
  for (const Case& c : cases)
    EXPECT_EQ(key_name({c.vk, c.scan, c.extended, c.typed}), c.name) << "vk " << c.vk;
}

}  // namespace
}  // namespace tavrin
