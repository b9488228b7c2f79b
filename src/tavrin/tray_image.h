// The tray icon's picture: read from the icon file (its largest image,
// resampled with a Lanczos filter, greyed and darkened while paused) or,
// without a usable file, a drawn disc with a white letter.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrin/themes.h"

namespace tavrin::tray_image {

// Straight (not premultiplied) RGBA, top row first.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  std::uint8_t* at(int x, int y) { return &rgba[(static_cast<std::size_t>(y) * width + x) * 4]; }
  const std::uint8_t* at(int x, int y) const {
    return &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
  }
};

struct IcoEntry {
  int width = 0, height = 0;  // 256 where the directory says 0
  std::size_t offset = 0, size = 0;
  bool png = false;
};

// The directory of an .ico file; nullopt (and `error`) when it is not one.
std::optional<std::vector<IcoEntry>> ico_entries(std::string_view bytes, std::string* error);
// The largest entry by width; the first of equal widths.
std::optional<IcoEntry> largest(const std::vector<IcoEntry>& entries);
// An icon's bitmap: 32-bit with alpha, or 24/32-bit whose transparency is
// the AND mask (a 32-bit image whose alpha is all zero uses the mask too).
std::optional<Image> decode_dib(std::string_view bytes, std::string* error);

// PNG entries need a codec the platform has; the caller may supply one.
using PngDecoder = std::function<std::optional<Image>(std::string_view png)>;
std::optional<Image> read_largest(const std::filesystem::path& ico, const PngDecoder& png,
                                  std::string* error);

// Lanczos (a = 3) resampling on premultiplied colour, so edges get no dark fringe.
Image resize_lanczos(const Image& src, int width, int height);
// Saturation factor 0, then brightness factor 0.7; alpha stays.
void grey_and_darken(Image& img);

inline constexpr themes::Rgb COLOR_OFF{107, 114, 128};
// The drawn icon: a disc filling (2, 2)..(size-2, size-2) of a transparent
// square, grey while paused, else the palette's tray colour.
Image drawn_disc(bool active, themes::Rgb tray, int size = 64);
// Paints white with the given per-pixel coverage (size = width * height),
// for the letter the platform renders.
void paint_white(Image& img, const std::vector<std::uint8_t>& coverage);

}  // namespace tavrin::tray_image
