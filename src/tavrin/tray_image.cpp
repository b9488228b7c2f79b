/*
 * Turns icon file bytes, or plain geometry, into straight RGBA pixels and reworks them.
 * read_largest takes the file through ico_entries and largest, then hands the chosen blob to
 * decode_dib or to the caller's PNG decoder. resize_lanczos returns a new image, while
 * grey_and_darken and paint_white change theirs in place. drawn_disc needs no file, and
 * paint_white can lay a letter over its result. The parsing steps report failure as nullopt plus
 * an optional error text, and the drawing steps have no error channel.
 */
#include "tavrin/tray_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "common/json.h"

namespace tavrin::tray_image {
namespace {

// Little-endian read. The cast to an unsigned byte comes first because char may be signed, and
// 0xFF would then smear ones over the upper bits. There is no bounds check here: callers must test
// the size beforehand.
std::uint32_t u16(std::string_view b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) |
         (static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 1])) << 8);
}
std::uint32_t u32(std::string_view b, std::size_t at) {
  return u16(b, at) | (u16(b, at + 2) << 16);
}
std::int32_t i32(std::string_view b, std::size_t at) {
  return static_cast<std::int32_t>(u32(b, at));
}

std::uint8_t clamp_byte(double v) {
  // Clamping precedes the cast because the filter can overshoot both ends; without it 256 would
  // wrap to 0.
  return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

double lanczos3(double x) {
  x = std::fabs(x);
  // The formula is 0/0 at the centre, where its limit is 1.
  if (x < 1e-9)
    return 1.0;
  if (x >= 3.0)
    return 0.0;
  const double px = std::numbers::pi * x;
  return 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
}

// Weights of the source samples that make each destination sample.
struct Taps {
  int first = 0;
  std::vector<double> w;
};
// Computes one weight list per destination sample, which pass reuses for every row or column. When
// shrinking, the kernel is stretched by the scale so that all covered source samples contribute;
// when enlarging, it keeps its natural reach of 3. For 256 to 32, scale is 8 and support 24, so
// sample 16 has its centre at 132 and reads sources 108 to 156.
std::vector<Taps> taps(int src, int dst) {
  const double scale = static_cast<double>(src) / dst;
  const double support = 3.0 * std::max(1.0, scale);
  const double stretch = std::max(1.0, scale);
  std::vector<Taps> out(static_cast<std::size_t>(dst));
  for (int i = 0; i < dst; ++i) {
    // Measured between pixel centres, hence the half here and in the weight below; dropping either
    // would shift the picture.
    const double centre = (i + 0.5) * scale;
    const int lo = std::max(0, static_cast<int>(std::floor(centre - support)));
    const int hi = std::min(src - 1, static_cast<int>(std::ceil(centre + support)));
    Taps& t = out[static_cast<std::size_t>(i)];
    t.first = lo;
    double sum = 0;
    for (int j = lo; j <= hi; ++j) {
      const double w = lanczos3((j + 0.5 - centre) / stretch);
      t.w.push_back(w);
      sum += w;
    }
    // Windows are cut off at the image edge and sampled weights rarely add up to exactly 1, so
    // normalising keeps a flat colour flat.
    if (sum != 0)
      for (double& w : t.w) w /= sum;
  }
  return out;
}

// One resampling pass over premultiplied doubles, along rows (horizontal)
// or columns, to `new_len` samples.
std::vector<double> pass(const std::vector<double>& in, int w, int h, int new_len,
                         bool horizontal) {
  const auto tp = taps(horizontal ? w : h, new_len);
  const int out_w = horizontal ? new_len : w;
  const int out_h = horizontal ? h : new_len;
  std::vector<double> out(static_cast<std::size_t>(out_w) * out_h * 4, 0.0);
  for (int y = 0; y < out_h; ++y)
    for (int x = 0; x < out_w; ++x) {
      const Taps& t = tp[static_cast<std::size_t>(horizontal ? x : y)];
      double acc[4] = {0, 0, 0, 0};
      for (std::size_t k = 0; k < t.w.size(); ++k) {
        const int s = t.first + static_cast<int>(k);
        // The input is indexed with its own width w, the output below with out_w; the two differ
        // in the horizontal pass.
        const std::size_t idx = horizontal ? (static_cast<std::size_t>(y) * w + s) * 4
                                           : (static_cast<std::size_t>(s) * w + x) * 4;
        for (int c = 0; c < 4; ++c) acc[c] += in[idx + c] * t.w[k];
      }
      const std::size_t o = (static_cast<std::size_t>(y) * out_w + x) * 4;
      for (int c = 0; c < 4; ++c) out[o + c] = acc[c];
    }
  return out;
}

}  // namespace

std::optional<std::vector<IcoEntry>> ico_entries(std::string_view b, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<std::vector<IcoEntry>> {
    if (error)
      *error = why;
    return std::nullopt;
  };
  if (b.size() < 6 || u16(b, 0) != 0 || u16(b, 2) != 1)
    return fail("not an icon file");
  const std::size_t count = u16(b, 4);
  if (count == 0)
    return fail("icon file holds no image");
  // The whole directory, 6 bytes plus 16 per entry, must be present before the loop reads any
  // record.
  if (b.size() < 6 + 16 * count)
    return fail("icon directory is cut short");
  std::vector<IcoEntry> out;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 6 + 16 * i;
    IcoEntry e;
    // One byte cannot hold 256, so the directory writes it as 0.
    e.width = static_cast<std::uint8_t>(b[at]) ? static_cast<std::uint8_t>(b[at]) : 256;
    e.height = static_cast<std::uint8_t>(b[at + 1]) ? static_cast<std::uint8_t>(b[at + 1]) : 256;
    e.size = u32(b, at + 8);
    e.offset = u32(b, at + 12);
    // Compared by subtraction, so that a huge offset plus size cannot wrap round; the first test
    // keeps the subtraction from going below zero. It also lets the substr calls here and in
    // read_largest start within the file.
    if (e.offset > b.size() || e.size > b.size() - e.offset)
      return fail("icon image lies outside the file");
    e.png = e.size >= 8 && b.substr(e.offset, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8);
    out.push_back(e);
  }
  return out;
}

std::optional<IcoEntry> largest(const std::vector<IcoEntry>& entries) {
  std::optional<IcoEntry> best;
  // Strictly greater, so the first of equal widths wins. The result is nullopt only for an empty
  // list.
  for (const auto& e : entries)
    if (!best || e.width > best->width)
      best = e;
  return best;
}

std::optional<Image> decode_dib(std::string_view b, std::string* error) {
  auto fail = [&](const char* why) -> std::optional<Image> {
    if (error)
      *error = why;
    return std::nullopt;
  };
  if (b.size() < 40 || u32(b, 0) < 40)
    return fail("icon image has no bitmap header");
  const std::size_t header = u32(b, 0);
  const std::int32_t w = i32(b, 4), h2 = i32(b, 8);
  const unsigned bpp = u16(b, 14), compression = u32(b, 16);
  // The stored height counts the colour rows and the mask rows together, so a 32-pixel icon says
  // 64 and an odd value is refused.
  if (w <= 0 || w > 1024 || h2 <= 0 || h2 % 2 || h2 / 2 > 1024)
    return fail("icon image has a bad size");
  if (compression != 0 || (bpp != 32 && bpp != 24))
    return fail("icon image format not supported");
  const int h = h2 / 2;
  // Rows are padded to 4 bytes: 17 pixels at 24 bits take 51 bytes, stored as 52. The mask has one
  // bit per pixel with the same padding, so 33 pixels take 8 bytes.
  const std::size_t stride = (static_cast<std::size_t>(w) * bpp / 8 + 3) & ~std::size_t{3};
  const std::size_t mask_stride = ((static_cast<std::size_t>(w) + 31) / 32) * 4;
  const std::size_t mask_at = header + stride * h;
  if (b.size() < mask_at)
    return fail("icon image is cut short");
  // A missing mask is not an error yet, because an image with real alpha never reads it.
  const bool has_mask = b.size() >= mask_at + mask_stride * h;
  Image img{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4)};
  bool any_alpha = false;
  for (int y = 0; y < h; ++y) {
    const std::size_t row = header + stride * (h - 1 - y);  // bottom-up
    for (int x = 0; x < w; ++x) {
      const std::size_t p = row + static_cast<std::size_t>(x) * (bpp / 8);
      std::uint8_t* d = img.at(x, y);
      // Stored as blue, green, red; swapped here to RGBA order.
      d[0] = static_cast<std::uint8_t>(b[p + 2]);
      d[1] = static_cast<std::uint8_t>(b[p + 1]);
      d[2] = static_cast<std::uint8_t>(b[p]);
      d[3] = bpp == 32 ? static_cast<std::uint8_t>(b[p + 3]) : 255;
      any_alpha = any_alpha || (bpp == 32 && d[3] != 0);
    }
  }
  // A 32-bit image whose alpha is zero throughout would be invisible, so that case takes its
  // transparency from the mask, as 24-bit images do.
  if (!any_alpha || bpp == 24) {
    if (!has_mask)
      return fail("icon image has no transparency mask");
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const auto byte = static_cast<std::uint8_t>(b[mask_at + mask_stride * (h - 1 - y) + x / 8]);
        // A set bit means transparent, and the leftmost pixel is the highest bit: x = 10 reads
        // byte 1, bit 5.
        img.at(x, y)[3] = (byte >> (7 - x % 8)) & 1 ? 0 : 255;
      }
  }
  return img;
}

std::optional<Image> read_largest(const std::filesystem::path& ico, const PngDecoder& png,
                                  std::string* error) {
  const auto bytes = json::read_text_file(ico, error);
  if (!bytes)
    return std::nullopt;
  const auto entries = ico_entries(*bytes, error);
  if (!entries)
    return std::nullopt;
  // The dereference relies on ico_entries refusing a count of 0, so a returned list has at least
  // one entry. Only this entry is tried; if it fails to decode, smaller ones are not.
  const IcoEntry e = *largest(*entries);
  const std::string_view blob = std::string_view(*bytes).substr(e.offset, e.size);
  if (!e.png)
    return decode_dib(blob, error);
  // An empty decoder and one that returns nullopt both end in the error below.
  if (png)
    if (auto img = png(blob))
      return img;
  if (error)
    *error = "icon image is PNG and cannot be decoded here";
  return std::nullopt;
}

Image resize_lanczos(const Image& src, int width, int height) {
  if (src.width <= 0 || src.height <= 0 || width <= 0 || height <= 0)
    return {};
  std::vector<double> pm(src.rgba.size());
  // Weighting colour by alpha stops invisible pixels from tinting the edges. Opaque red averaged
  // equally with transparent black gives red 127.5 and alpha 127.5, which divides back to full red
  // at half alpha.
  for (std::size_t i = 0; i < src.rgba.size(); i += 4) {
    const double a = src.rgba[i + 3] / 255.0;
    for (int c = 0; c < 3; ++c) pm[i + c] = src.rgba[i + c] * a;
    pm[i + 3] = src.rgba[i + 3];
  }
  const auto horiz = pass(pm, src.width, src.height, width, true);
  // The image already has its new width here, so the second pass takes width, not src.width.
  const auto both = pass(horiz, width, src.height, height, false);
  Image out{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (std::size_t i = 0; i < out.rgba.size(); i += 4) {
    // The filter's negative lobes can push alpha outside 0 to 255. The unrounded value is kept for
    // the division, and zero alpha skips it.
    const double a = std::clamp(both[i + 3], 0.0, 255.0);
    out.rgba[i + 3] = clamp_byte(a);
    for (int c = 0; c < 3; ++c) out.rgba[i + c] = a > 0 ? clamp_byte(both[i + c] * 255.0 / a) : 0;
  }
  return out;
}

void grey_and_darken(Image& img) {
  for (std::size_t i = 0; i < img.rgba.size(); i += 4) {
    // ITU-R 601 luma, as an image library's grey conversion computes it.
    const double l = (img.rgba[i] * 299 + img.rgba[i + 1] * 587 + img.rgba[i + 2] * 114) / 1000.0;
    // The fraction is dropped before darkening: (220, 38, 38) has luma 92.418, so grey is 92, and
    // 92 * 0.7 = 64.4 gives 64.
    const std::uint8_t grey = clamp_byte(std::floor(l));
    for (int c = 0; c < 3; ++c) img.rgba[i + c] = clamp_byte(grey * 0.7);
  }
}

Image drawn_disc(bool active, themes::Rgb tray, int size) {
  const themes::Rgb fill = active ? tray : COLOR_OFF;
  Image img{size, size, std::vector<std::uint8_t>(static_cast<std::size_t>(size) * size * 4, 0)};
  // Pixels 2 .. size-2 inclusive: centre and radius in pixel-edge units.
  const double centre = size / 2.0 + 0.5, radius = (size - 3) / 2.0;
  constexpr int kSub = 4;  // 4 x 4 samples per pixel smooth the rim
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      int inside = 0;
      for (int sy = 0; sy < kSub; ++sy)
        for (int sx = 0; sx < kSub; ++sx) {
          const double px = x + (sx + 0.5) / kSub - centre;
          const double py = y + (sy + 0.5) / kSub - centre;
          inside += px * px + py * py <= radius * radius;
        }
      if (!inside)
        continue;
      std::uint8_t* d = img.at(x, y);
      d[0] = fill.r;
      d[1] = fill.g;
      d[2] = fill.b;
      // Alpha is the share of the 16 samples inside the disc: all 16 give 255, and 8 give 127. The
      // colour stays undimmed because the image is not premultiplied.
      d[3] = static_cast<std::uint8_t>(inside * 255 / (kSub * kSub));
    }
  return img;
}

void paint_white(Image& img, const std::vector<std::uint8_t>& coverage) {
  // A coverage map of the wrong size leaves the image untouched, as the loop indexes both buffers
  // together.
  if (coverage.size() * 4 != img.rgba.size())
    return;
  for (std::size_t i = 0; i < coverage.size(); ++i) {
    const double a = coverage[i] / 255.0;
    if (a <= 0)
      continue;
    std::uint8_t* d = &img.rgba[i * 4];
    const double da = d[3] / 255.0;
    // White is composited over the existing pixel. The result is at least a, which is above zero
    // here, so the division below is defined. Coverage 128 over an opaque channel of 220 gives
    // 238.
    const double oa = a + da * (1 - a);
    for (int c = 0; c < 3; ++c) d[c] = clamp_byte((255.0 * a + d[c] * da * (1 - a)) / oa);
    d[3] = clamp_byte(oa * 255.0);
  }
}

}  // namespace tavrin::tray_image
