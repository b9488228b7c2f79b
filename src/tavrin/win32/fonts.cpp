/*
 * Chooses font faces by testing which glyphs they really have, then measures and draws text that
 * mixes scripts. sinhala_face and ui_face keep the wanted face if it covers the sample, and
 * otherwise search a preferred list and then all installed families, remembering the result.
 * measure and draw both split the text through runs_of, so the widths used for layout are the same
 * ones that advance the pen. The caches last for the process, so a font installed later is not
 * noticed once the family list has been read.
 */
#include "tavrin/win32/fonts.h"

#include <usp10.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <vector>

#include "tavrin/overlay_model.h"

namespace tavrin::win32::fonts {
namespace {

// A few letters, a vowel sign and the virama: a font with these has the script.
constexpr std::wstring_view kSinhalaSample = L"\u0DC3\u0DD2\u0D82\u0DC4\u0DBD\u0DCA\u0D85";

// Known Sinhala fonts first, in the order a user would prefer them.
constexpr const wchar_t* kPreferred[] = {
    L"Nirmala UI",         L"Iskoola Pota", L"Noto Sans Sinhala UI", L"Noto Sans Sinhala",
    L"Noto Serif Sinhala", L"Malithi Web",  L"Sinhala Sangam MN",    L"FreeSerif"};

constexpr const wchar_t* kInterfaceFonts[] = {
    L"Segoe UI", L"Tahoma", L"DejaVu Sans", L"Noto Sans", L"Liberation Sans", L"Arial", L"Verdana"};

// Names that start with '@' are the vertical-writing variants of a font and are left out.
// Returning 1 keeps the enumeration going.
int CALLBACK collect_family(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM out) {
  if (type & TRUETYPE_FONTTYPE && lf->lfFaceName[0] != L'@')
    reinterpret_cast<std::set<std::wstring>*>(out)->insert(lf->lfFaceName);
  return 1;
}

std::set<std::wstring> installed_families() {
  std::set<std::wstring> families;
  const HDC dc = GetDC(nullptr);
  // An empty face name with DEFAULT_CHARSET lists every family once per character set; the
  // std::set folds the repeats.
  LOGFONTW lf{};
  lf.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc, &lf, collect_family, reinterpret_cast<LPARAM>(&families), 0);
  ReleaseDC(nullptr, dc);
  return families;
}

const std::set<std::wstring>& families() {
  static std::once_flag once;
  static std::set<std::wstring> all;
  std::call_once(once, [] { all = installed_families(); });
  return all;
}

// The preferred faces first, then every installed family, in name order.
template <std::size_t N>
std::wstring first_covering(const wchar_t* const (&preferred)[N], std::wstring_view sample) {
  // The installed check comes first because GDI silently substitutes another font for a missing
  // face, and covers would then judge the substitute under the wrong name.
  for (const wchar_t* face : preferred)
    if (families().count(face) && covers(face, sample))
      return face;
  for (const auto& face : families())
    if (covers(face, sample))
      return face;
  return {};
}

}  // namespace

bool covers(const std::wstring& face, std::wstring_view sample) {
  LOGFONTW lf{};
  lf.lfHeight = -20;
  lf.lfCharSet = DEFAULT_CHARSET;
  // Cuts the name to 31 characters and a terminating null, the most that lfFaceName holds.
  lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
  const HFONT font = CreateFontIndirectW(&lf);
  if (!font)
    return false;
  const HDC dc = CreateCompatibleDC(nullptr);
  const HGDIOBJ old = SelectObject(dc, font);
  std::vector<WORD> glyphs(sample.size());
  // The flag marks a missing character as 0xFFFF; glyph 0 is the font's "missing" box, so the test
  // below rejects both. A failed call returns GDI_ERROR, which does not match the sample's size.
  const DWORD n = GetGlyphIndicesW(dc, sample.data(), static_cast<int>(sample.size()),
                                   glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS);
  // The font has to be out of the DC before DeleteObject, which fails on a selected object.
  SelectObject(dc, old);
  DeleteDC(dc);
  DeleteObject(font);
  return n == sample.size() &&
         std::none_of(glyphs.begin(), glyphs.end(), [](WORD g) { return g == 0xFFFF || g == 0; });
}

std::wstring sinhala_face(const std::wstring& wanted) {
  if (covers(wanted, kSinhalaSample))
    return wanted;
  static std::once_flag once;
  static std::wstring found;
  // The search does not depend on `wanted`, so one result serves every later call, an empty one
  // included.
  std::call_once(once, [] { found = first_covering(kPreferred, kSinhalaSample); });
  return found.empty() ? wanted : found;
}

std::wstring ui_face(const std::wstring& wanted, std::wstring_view sample) {
  if (covers(wanted, sample))
    return wanted;
  static std::mutex m;
  static std::vector<std::pair<std::wstring, std::wstring>> cache;  // sample -> face
  // Held during the search as well, so two threads asking for the same sample do not both scan the
  // fonts.
  std::lock_guard lock(m);
  for (const auto& [key, face] : cache)
    if (key == sample)
      return face;
  std::wstring found = first_covering(kInterfaceFonts, sample);
  if (found.empty())
    found = wanted;
  cache.emplace_back(std::wstring(sample), found);
  return found;
}

HFONT create(const std::wstring& face, int points, bool bold, UINT dpi) {
  LOGFONTW lf{};
  // A negative height asks for the character height without internal leading, which is what a
  // point size means: 12 points at 96 dpi give -16.
  lf.lfHeight = -MulDiv(points, static_cast<int>(dpi), 72);
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynW(lf.lfFaceName, face.c_str(), LF_FACESIZE);
  return CreateFontIndirectW(&lf);
}

namespace {

// The width of shaped text. Plain GDI measures Sinhala before shaping under
// Wine (vowel signs that join their consonant count separately), so the
// tiles would grow; Uniscribe measures what ExtTextOut draws. Loaded at run
// time: without it the GDI width serves.
LONG shaped_width(HDC dc, std::wstring_view text, LONG fallback) {
  using AnalyseFn = decltype(&ScriptStringAnalyse);
  using SizeFn = decltype(&ScriptString_pSize);
  using FreeFn = decltype(&ScriptStringFree);
  // The flag limits the search to the system directory. The module is never freed, so the function
  // pointers below stay valid.
  static const HMODULE usp = LoadLibraryExW(L"usp10.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!usp || text.empty())
    return fallback;
  static const auto analyse = reinterpret_cast<AnalyseFn>(
      reinterpret_cast<void*>(GetProcAddress(usp, "ScriptStringAnalyse")));
  static const auto size =
      reinterpret_cast<SizeFn>(reinterpret_cast<void*>(GetProcAddress(usp, "ScriptString_pSize")));
  static const auto release =
      reinterpret_cast<FreeFn>(reinterpret_cast<void*>(GetProcAddress(usp, "ScriptStringFree")));
  if (!analyse || !size || !release)
    return fallback;
  SCRIPT_STRING_ANALYSIS ssa = nullptr;
  const int len = static_cast<int>(text.size());
  // The glyph buffer is sized at one and a half times the text plus 16, as shaping can yield more
  // glyphs than characters: 10 characters give 31. The -1 says that the text is Unicode.
  if (FAILED(analyse(dc, text.data(), len, len * 3 / 2 + 16, -1, SSA_GLYPHS, 0, nullptr, nullptr,
                     nullptr, nullptr, nullptr, &ssa)))
    return fallback;
  // The size belongs to the analysis, so its width is copied before release frees it.
  const SIZE* s = size(ssa);
  const LONG w = s ? s->cx : fallback;
  release(&ssa);
  return w;
}

// Borrows everything: `text` points into the caller's string and `font` stays the property of the
// Pair's owner, so both must outlive the runs.
struct RunMetrics {
  std::wstring_view text;
  HFONT font;
  SIZE size;
  int ascent;
};

std::vector<RunMetrics> runs_of(HDC dc, const Pair& fonts, std::wstring_view text) {
  std::vector<RunMetrics> out;
  // wchar_t is 16 bits wide on Windows, so the run offsets found in this view also index `text`.
  const std::u16string_view u(reinterpret_cast<const char16_t*>(text.data()), text.size());
  for (const auto& run : overlay_model::script_runs(u)) {
    RunMetrics m{
        text.substr(run.start, run.length), run.sinhala ? fonts.sinhala : fonts.latin, {}, 0};
    const HGDIOBJ old = SelectObject(dc, m.font);
    GetTextExtentPoint32W(dc, m.text.data(), static_cast<int>(m.text.size()), &m.size);
    if (run.sinhala)
      m.size.cx = shaped_width(dc, m.text, m.size.cx);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    m.ascent = tm.tmAscent;
    m.size.cy = std::max<LONG>(m.size.cy, tm.tmHeight);
    SelectObject(dc, old);
    out.push_back(m);
  }
  return out;
}

}  // namespace

SIZE measure(HDC dc, const Pair& fonts, std::wstring_view text) {
  SIZE total{0, 0};
  int ascent = 0, descent = 0;
  for (const auto& r : runs_of(dc, fonts, text)) {
    total.cx += r.size.cx;
    ascent = std::max(ascent, r.ascent);
    // Ascent and descent are maximized separately because the runs share a baseline. Runs with
    // ascent 15 of height 20 and ascent 18 of height 22 give 18 + 5 = 23, more than either run
    // alone.
    descent = std::max(descent, static_cast<int>(r.size.cy) - r.ascent);
  }
  total.cy = ascent + descent;
  return total;
}

void draw(HDC dc, const Pair& fonts, std::wstring_view text, int x, int y) {
  const auto runs = runs_of(dc, fonts, text);
  int ascent = 0;
  for (const auto& r : runs) ascent = std::max(ascent, r.ascent);
  // With baseline alignment the y given to ExtTextOutW is the baseline, so y + ascent puts the top
  // of the tallest ascent at the caller's y. The old alignment is restored at the end, since the
  // DC is the caller's.
  const UINT old_align = SetTextAlign(dc, TA_BASELINE | TA_LEFT);
  for (const auto& r : runs) {
    const HGDIOBJ old = SelectObject(dc, r.font);
    ExtTextOutW(dc, x, y + ascent, 0, nullptr, r.text.data(), static_cast<UINT>(r.text.size()),
                nullptr);
    SelectObject(dc, old);
    x += r.size.cx;
  }
  SetTextAlign(dc, old_align);
}

}  // namespace tavrin::win32::fonts
