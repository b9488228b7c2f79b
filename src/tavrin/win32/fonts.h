// Fonts of the overlay. Windows 10/11 have "Nirmala UI" and "Segoe UI";
// where a named font is missing or has no Sinhala (Wine maps both names to
// a Latin-only font), the first installed font that has Sinhala takes its
// place, so Sinhala never shows as empty boxes.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tavrin::win32::fonts {

// True when the face draws every character of `sample` with a real glyph.
bool covers(const std::wstring& face, std::wstring_view sample);

// `wanted` when it has Sinhala, else the first Sinhala-capable font
// installed (cached); `wanted` again when none is found at all.
std::wstring sinhala_face(const std::wstring& wanted);

// `wanted` when it draws every character of `sample`, else the first
// installed interface font that does (cached per sample); `wanted` again
// when none does.
std::wstring ui_face(const std::wstring& wanted, std::wstring_view sample);

// A font of `points` at `dpi`; the caller deletes it.
HFONT create(const std::wstring& face, int points, bool bold, UINT dpi);

// A pair used to draw mixed text: Sinhala runs with one, the rest with the other.
struct Pair {
  HFONT latin = nullptr;
  HFONT sinhala = nullptr;
};
SIZE measure(HDC dc, const Pair& fonts, std::wstring_view text);
// Draws with the top-left corner at (x, y), all runs on one baseline.
void draw(HDC dc, const Pair& fonts, std::wstring_view text, int x, int y);

}  // namespace tavrin::win32::fonts
