/*
 * Turns a virtual-key code, the extended flag and the layout's text into one name by trying
 * several sources in a fixed order and taking the first that answers. The tables, the modifier
 * codes and the function-key range come before the layout's text, so Enter or Space keeps its word
 * name whatever the layout types for it. Printable layout text comes next, and a character worked
 * out from the code alone is the last resort. Nothing is kept between calls, and a code that no
 * source knows ends as an empty name.
 */
#include "tavrin/key_names.h"

#include <array>
#include <string_view>

#include "common/text.h"

namespace tavrin {

namespace {

// The names are views of string literals, so the tables own no text and an entry stays valid for
// the whole run.
struct VkName {
  unsigned vk;
  std::string_view name;
};

// Keys named by their word even though the layout gives them a character.
constexpr std::array<VkName, 5> kWordKeys{
    {{0x08, "backspace"}, {0x09, "tab"}, {0x0D, "enter"}, {0x1B, "escape"}, {0x20, "space"}}};

// Keys that type nothing.
constexpr std::array<VkName, 36> kNamedKeys{{{0x03, "break"},
                                             {0x0C, "clear"},
                                             {0x13, "pause"},
                                             {0x14, "caps lock"},
                                             {0x21, "page up"},
                                             {0x22, "page down"},
                                             {0x23, "end"},
                                             {0x24, "home"},
                                             {0x25, "left"},
                                             {0x26, "up"},
                                             {0x27, "right"},
                                             {0x28, "down"},
                                             {0x2C, "print screen"},
                                             {0x2D, "insert"},
                                             {0x2E, "delete"},
                                             {0x5B, "left windows"},
                                             {0x5C, "right windows"},
                                             {0x5D, "menu"},
                                             {0x90, "num lock"},
                                             {0x91, "scroll lock"},
                                             {0xA0, "left shift"},
                                             {0xA1, "right shift"},
                                             {0xA2, "left ctrl"},
                                             {0xA3, "right ctrl"},
                                             {0xA4, "left alt"},
                                             {0xA5, "right alt"},
                                             {0xAD, "volume mute"},
                                             {0xAE, "volume down"},
                                             {0xAF, "volume up"},
                                             {0xB0, "next track"},
                                             {0xB1, "previous track"},
                                             {0xB2, "stop media"},
                                             {0xB3, "play/pause media"},
                                             {0x5F, "sleep"},
                                             {0xE5, "process"},
                                             {0xE7, ""}}};

// Characters of a US layout, used when the layout reports nothing for a
// character key (as under Ctrl on some systems).
constexpr std::array<VkName, 17> kUsPunctuation{{{0xBA, ";"},
                                                 {0xBB, "="},
                                                 {0xBC, ","},
                                                 {0xBD, "-"},
                                                 {0xBE, "."},
                                                 {0xBF, "/"},
                                                 {0xC0, "`"},
                                                 {0xDB, "["},
                                                 {0xDC, "\\"},
                                                 {0xDD, "]"},
                                                 {0xDE, "'"},
                                                 {0xE2, "\\"},
                                                 {0x6A, "*"},
                                                 {0x6B, "+"},
                                                 {0x6D, "-"},
                                                 {0x6E, "."},
                                                 {0x6F, "/"}}};

// Returns the entry rather than its name, so a code listed with an empty name can be told from a
// code that is not listed. A linear scan is enough for tables this small, and their order does not
// matter while each code appears once.
template <std::size_t N>
const VkName* find_vk(const std::array<VkName, N>& table, unsigned vk) {
  for (const VkName& entry : table)
    if (entry.vk == vk)
      return &entry;
  return nullptr;
}

// Covers U+0000 to U+001F and U+007F to U+009F; U+00A0 and above count as typed text.
bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// The layout's text when it is something a user would see typed.
bool printable(std::string_view typed) {
  // Empty text has to be turned away here, since the loop below would find nothing wrong with it.
  // Validity is checked before decoding, so the loop only sees well-formed text.
  if (typed.empty() || !text::is_valid_utf8(typed))
    return false;
  // The text may hold several characters, and a single control character or space rejects all of
  // it.
  for (char32_t c : text::to_u32(typed))
    if (is_control(c) || c == U' ')
      return false;
  return true;
}

// The generic modifier codes tell left from right by the extended flag.
std::string_view generic_modifier(unsigned vk, bool extended) {
  switch (vk) {
    // Shift gets no side, because Windows does not set the extended flag for the right Shift key.
    case 0x10:
      return "shift";
    case 0x11:
      return extended ? "right ctrl" : "left ctrl";
    case 0x12:
      return extended ? "right alt" : "left alt";
    // An empty result means the code is not a generic modifier, and key_name goes on to its next
    // source.
    default:
      return {};
  }
}

// Digit and letter codes equal their ASCII characters, so they convert by arithmetic. Letters come
// out in lower case because the Shift state is not known here. Keypad digits are offset from 0x60:
// 0x65 gives '0' + 5, which is "5".
std::string character_fallback(unsigned vk) {
  if (vk >= '0' && vk <= '9')
    return std::string(1, static_cast<char>(vk));
  if (vk >= 'A' && vk <= 'Z')
    return std::string(1, static_cast<char>(vk - 'A' + 'a'));
  if (vk >= 0x60 && vk <= 0x69)
    return std::string(1, static_cast<char>('0' + (vk - 0x60)));
  if (const VkName* p = find_vk(kUsPunctuation, vk))
    return std::string(p->name);
  return {};
}

}  // namespace

std::string key_name(const KeyReport& report) {
  if (const VkName* p = find_vk(kWordKeys, report.vk))
    return std::string(p->name);
  if (const std::string_view m = generic_modifier(report.vk, report.extended); !m.empty())
    return std::string(m);
  // Code 0xE7 is found here with its empty name, so the function returns before it looks at the
  // packet's text.
  if (const VkName* p = find_vk(kNamedKeys, report.vk))
    return std::string(p->name);
  // The range runs from 0x70, "f1", to 0x87, "f24"; 0x77 - 0x6F is 8, which gives the "f8" the
  // interpreter looks for.
  if (report.vk >= 0x70 && report.vk <= 0x87)
    return "f" + std::to_string(report.vk - 0x6F);
  // Tried before the fallback so that the active layout decides: the same code can be "a" on one
  // layout and a Sinhala letter on another.
  if (printable(report.typed))
    return report.typed;
  return character_fallback(report.vk);
}

}  // namespace tavrin
