#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tavrin/tray_image.h"

using namespace tavrin::tray_image;
using tavrin::themes::Rgb;

namespace {

void put16(std::string& s, unsigned v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, unsigned v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A 2 x 2, 24-bit bitmap whose AND mask makes the top-left pixel transparent.
std::string dib24_with_mask() {
  std::string b;
  put32(b, 40);
  put32(b, 2);
  put32(b, 4);
  put16(b, 1);
  put16(b, 24);
  for (int i = 0; i < 6; ++i) put32(b, 0);
  // Rows bottom-up, BGR, padded to 4 bytes: bottom row blue, green; top row red, white.
  b += std::string("\xFF\x00\x00\x00\xFF\x00\x00\x00", 8);
  b += std::string("\x00\x00\xFF\xFF\xFF\xFF\x00\x00", 8);
  b += std::string("\x00\x00\x00\x00", 4);  // mask, bottom row: both opaque
  b += std::string("\x80\x00\x00\x00", 4);  // mask, top row: first pixel transparent
  return b;
}

std::string ico_dir(std::initializer_list<std::pair<int, std::string>> images) {
  std::string head, blobs;
  put16(head, 0);
  put16(head, 1);
  put16(head, static_cast<unsigned>(images.size()));
  std::size_t offset = 6 + 16 * images.size();
  for (const auto& [w, blob] : images) {
    head += static_cast<char>(w == 256 ? 0 : w);
    head += static_cast<char>(w == 256 ? 0 : w);
    head += std::string(2, '\0');
    put16(head, 1);
    put16(head, 32);
    put32(head, static_cast<unsigned>(blob.size()));
    put32(head, static_cast<unsigned>(offset));
    offset += blob.size();
    blobs += blob;
  }
  return head + blobs;
}

Image solid(int w, int h, Rgb c, std::uint8_t a) {
  Image img{w, h, {}};
  for (int i = 0; i < w * h; ++i) img.rgba.insert(img.rgba.end(), {c.r, c.g, c.b, a});
  return img;
}

}  // namespace

TEST(TrayImage, LargestEntryIsTheFirstOfTheWidest) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest";
  const auto e =
      ico_entries(ico_dir({{32, "aaaa"}, {256, png}, {256, "bbbb"}, {48, "c"}}), nullptr);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->size(), 4u);
  const auto best = largest(*e);
  EXPECT_EQ(best->width, 256);
  EXPECT_TRUE(best->png);
  EXPECT_EQ(best->offset, (*e)[1].offset);
}

TEST(TrayImage, BrokenFilesAreRefusedWithAReason) {
  const std::string good = ico_dir({{32, "aaaa"}});
  struct Case {
    std::string bytes;
    const char* why;
  };
  const Case cases[] = {
      {"", "not an icon file"},
      {"GIF89a...", "not an icon file"},
      {good.substr(0, 10), "icon directory is cut short"},
      {good.substr(0, good.size() - 2), "icon image lies outside the file"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ico_entries(c.bytes, &error));
    EXPECT_EQ(error, c.why);
  }
  std::string error;
  EXPECT_FALSE(decode_dib("short", &error));
  EXPECT_FALSE(decode_dib(dib24_with_mask().substr(0, 50), &error));
  EXPECT_EQ(error, "icon image is cut short");
}

TEST(TrayImage, DecodesBottomUpBitmapsWithTheirMask) {
  const auto img = decode_dib(dib24_with_mask(), nullptr);
  ASSERT_TRUE(img);
  ASSERT_EQ(img->width, 2);
  ASSERT_EQ(img->height, 2);
  const std::uint8_t expect[4][4] = {{255, 0, 0, 0},
                                     {255, 255, 255, 255},  // top row: red under the mask, white
                                     {0, 0, 255, 255},
                                     {0, 255, 0, 255}};  // bottom row: blue, green
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(std::memcmp(img->at(i % 2, i / 2), expect[i], 4), 0) << "pixel " << i;
}

TEST(TrayImage, ShippedIconDecodesAtFullSize) {
  std::string error;
  const auto img = read_largest(std::string(TAVRIN_TEST_DATA_DIR) + "/Tavrin.ico", nullptr, &error);
  ASSERT_TRUE(img) << error;
  EXPECT_EQ(img->width, 256);
  EXPECT_EQ(img->at(0, 0)[3], 0);                     // transparent corner
  EXPECT_EQ(img->at(128, 8)[3], 255);                 // opaque body
  EXPECT_GT(img->at(128, 8)[0], img->at(128, 8)[2]);  // red dominates
  EXPECT_FALSE(read_largest("/no/such/Tavrin.ico", nullptr, &error));
}

TEST(TrayImage, LanczosKeepsFlatColourAndEdgesClean) {
  // A flat colour stays exactly flat (no ringing), and a half-transparent
  // image keeps its colour: resampling on premultiplied values adds no dark fringe.
  const auto flat = resize_lanczos(solid(256, 256, {220, 38, 38}, 255), 64, 64);
  ASSERT_EQ(flat.width, 64);
  for (int y = 0; y < 64; y += 9)
    for (int x = 0; x < 64; x += 7) {
      const auto* p = flat.at(x, y);
      ASSERT_EQ((Rgb{p[0], p[1], p[2]}), (Rgb{220, 38, 38})) << x << "," << y;
      ASSERT_EQ(p[3], 255);
    }
  Image half = solid(8, 8, {255, 255, 255}, 255);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 4; ++x)
      std::memset(half.at(x, y), 0, 4);  // left half fully transparent black
  const auto out = resize_lanczos(half, 64, 64);
  const auto* edge = out.at(31, 10);
  EXPECT_GT(edge[3], 0);
  EXPECT_GE(edge[0], 250);  // white where anything shows, not grey
}

TEST(TrayImage, PausedIsGreyAndDarker) {
  Image img = solid(1, 1, {220, 38, 38}, 200);
  grey_and_darken(img);
  // luma (220*299 + 38*587 + 38*114) / 1000 = 92, times 0.7 = 64
  EXPECT_EQ((Rgb{img.rgba[0], img.rgba[1], img.rgba[2]}), (Rgb{64, 64, 64}));
  EXPECT_EQ(img.rgba[3], 200);
}

TEST(TrayImage, DrawnDiscSpansTwoToSixtyTwo) {
  const Image on = drawn_disc(true, {8, 145, 178});
  EXPECT_EQ(on.at(1, 32)[3], 0);
  EXPECT_GT(on.at(2, 32)[3], 0);
  EXPECT_GT(on.at(62, 32)[3], 0);
  EXPECT_EQ(on.at(63, 32)[3], 0);
  EXPECT_EQ(on.at(32, 1)[3], 0);
  EXPECT_EQ(on.at(3, 3)[3], 0);  // a disc, not a square
  const auto* c = on.at(32, 32);
  EXPECT_EQ((Rgb{c[0], c[1], c[2]}), (Rgb{8, 145, 178}));
  EXPECT_EQ(c[3], 255);
  const Image paused = drawn_disc(false, {8, 145, 178});
  const auto* off = paused.at(32, 32);
  EXPECT_EQ((Rgb{off[0], off[1], off[2]}), COLOR_OFF);

  Image lettered = on;
  std::vector<std::uint8_t> cov(64 * 64, 0);
  cov[32 * 64 + 32] = 255;
  paint_white(lettered, cov);
  EXPECT_EQ((Rgb{lettered.at(32, 32)[0], lettered.at(32, 32)[1], lettered.at(32, 32)[2]}),
            (Rgb{255, 255, 255}));
  EXPECT_EQ(lettered.at(33, 32)[0], 8);
}
