#include <gtest/gtest.h>

#include "tavrin/labels.h"

using namespace tavrin::labels;

using tavrin::InputMode;
using tavrin::PriorityMode;

TEST(Labels, Modes) {
  EXPECT_EQ(icon_title(InputMode::singlish_always, PriorityMode::english_first),
            "Tavrin [Singlish Always | English First]");
  EXPECT_EQ(icon_title(InputMode::paused, PriorityMode::sinhala_first),
            "Tavrin [Paused | Sinhala First]");
  EXPECT_EQ(menu_mode_entry(InputMode::wijesekera), "Mode: Wijesekera (F8 to cycle)");
  EXPECT_EQ(menu_priority_entry(PriorityMode::english_first), "Priority: English First");
  EXPECT_EQ(status_change(InputMode::hybrid, PriorityMode::sinhala_first)[1],
            "  \u2500\u2500 Hybrid | Sinhala First \u2500\u2500");
}

TEST(Labels, BannerAndStatusBlock) {
  const auto head = banner_head();
  ASSERT_EQ(head.size(), 4u);
  EXPECT_EQ(head[0], "");
  EXPECT_EQ(head[1], std::string(60, '='));
  EXPECT_EQ(head[2], "   Orvek Tavrin  v1.8.0");

  const auto block = status_block(true, PriorityMode::sinhala_first);
  ASSERT_EQ(block.size(), 17u);
  EXPECT_EQ(block[1], "  Priority  : Sinhala First");
  EXPECT_EQ(block[2], "  Status    : ON");
  EXPECT_EQ(block[4],
            "  F8           \u2014 cycle mode: Hybrid \u2192 Singlish Always \u2192 Wijesekera "
            "\u2192 Paused");
  EXPECT_EQ(block[12], "  Wijesekera:  \\ = conjunct  ` = Rakaraansaya");
  EXPECT_EQ(block[13], "               H = Yansaya  ~ = Rephaya  ff = \u0DDB");
  EXPECT_EQ(block[15], std::string(56, '-'));
  EXPECT_EQ(block.back(), "");
  EXPECT_EQ(status_block(false, PriorityMode::english_first)[2], "  Status    : OFF");
}
