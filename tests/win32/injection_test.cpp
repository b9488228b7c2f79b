// Sends carried out into a real Edit: word replacement with each trigger,
// the Wijesekera worker's backspaces and text, the AltGr decisions, and the
// selected-text conversion through the clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/dictionary.h"
#include "engine/fm_converter.h"
#include "engine/wijesekera.h"
#include "tavrin/interceptor.h"
#include "tavrin/win32/altgr.h"
#include "tavrin/win32/injector.h"
#include "tavrin/win32/key_sender.h"
#include "tavrin/win32/wj_worker.h"
#include "test_window.h"

namespace tavrin::win32 {
namespace {

using testing::TestWindow;

const std::string kWada = "\xe0\xb7\x80\xe0\xb7\x90\xe0\xb6\xa9";  // වැඩ

class EditTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { window_ = new TestWindow(L"Tavrin injection test"); }
  static void TearDownTestSuite() {
    delete window_;
    window_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(window_->activate());
    window_->set_text("");
  }
  void expect_text(const std::string& expected) {
    EXPECT_TRUE(window_->wait_text(expected))
        << "expected " << text::hex_code_points(expected) << "\n  actual "
        << text::hex_code_points(window_->text());
  }
  static TestWindow* window_;
};
TestWindow* EditTest::window_ = nullptr;

TEST_F(EditTest, AReplacementErasesTheWordTypesTheNewOneAndGivesTheTriggerBack) {
  struct Case {
    const char* trigger;
    std::string after;  // what follows the replacement
  };
  const Case cases[] = {{"space", " "}, {"enter", "\r\n"}, {"tab", ""}, {".", "."}, {"?", "?"}};
  for (const Case& c : cases) {
    window_->set_text("x /wada");
    window_->select(7, 7);
    const Sends sends = replacement_sends("/wada", kWada, c.trigger);
    std::vector<INPUT> inputs;
    append_sends(inputs, sends);
    // One SendInput call for the whole word, as the gate is told.
    EXPECT_EQ(send_blocked(sends), inputs.size()) << c.trigger;
    EXPECT_EQ(event_count(sends), static_cast<int>(inputs.size())) << c.trigger;
    expect_text("x " + kWada + c.after);
  }
}

TEST_F(EditTest, AKeySendIsItsPressAndRelease) {
  std::vector<INPUT> inputs;
  append_sends(inputs,
               {Send{Send::Kind::key, 0, "enter"}, Send{Send::Kind::key, 0, "no such key"}});
  ASSERT_EQ(inputs.size(), 2u);
  EXPECT_EQ(inputs[0].ki.wVk, VK_RETURN);
  EXPECT_EQ(inputs[0].ki.dwFlags & KEYEVENTF_KEYUP, 0u);
  EXPECT_EQ(inputs[1].ki.wVk, VK_RETURN);
  EXPECT_NE(inputs[1].ki.dwFlags & KEYEVENTF_KEYUP, 0u);
}

TEST_F(EditTest, WijesekeraWorkerSendsItsItemsInOrder) {
  InjectionWorker worker;
  window_->set_text("\xe0\xb6\xb1");  // න
  window_->select(3, 3);
  const Sends first = {Send{Send::Kind::erase, 1, {}},
                       Send{Send::Kind::text, 0, "\xe0\xb6\xb1\xe0\xb7\x99"}};  // නෙ
  worker.enqueue(first);
  worker.enqueue({Send{Send::Kind::text, 0, "\xe0\xb6\x9a"}});
  ASSERT_TRUE(worker.wait_idle(3000));
  expect_text("\xe0\xb6\xb1\xe0\xb7\x99\xe0\xb6\x9a");
  EXPECT_EQ(event_count(first), 6);  // what the gate is told to expect
}

TEST_F(EditTest, SendingNothingTypesNothing) {
  window_->set_text("abc");
  EXPECT_EQ(send_blocked({}), 0u);
  EXPECT_EQ(send_all({Send{Send::Kind::erase, 0, {}}, Send{Send::Kind::text, 0, ""}}), 0u);
  Sleep(100);
  EXPECT_EQ(window_->text(), "abc");
}

class FmConversionTest : public EditTest {
 protected:
  FmConversionTest()
      : fm_(std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "fm_abhaya.json", null_log()) {}
  Injector make_injector() {
    Injector::ConvertTiming timing;
    timing.modifier_release_ms = 200;
    return Injector(&fm_, timing);
  }
  engine::FmConverter fm_;
};

TEST_F(FmConversionTest, SelectedUnicodeBecomesFmAndBack) {
  const std::string fm_text = fm_.unicode_to_fm(kWada);
  ASSERT_NE(fm_text, kWada);
  Injector injector = make_injector();
  window_->set_text(kWada);
  window_->select(0, -1);
  injector.convert_highlighted_text();
  expect_text(fm_text);
  window_->select(0, -1);
  injector.convert_highlighted_text();
  expect_text(kWada);
}

TEST_F(FmConversionTest, NothingSelectedPastesNothingAndKeepsTheClipboard) {
  ASSERT_TRUE(set_clipboard_text(kWada));
  window_->set_text("abc");
  window_->select(3, 3);
  make_injector().convert_highlighted_text();
  Sleep(200);
  EXPECT_EQ(window_->text(), "abc");
  EXPECT_EQ(clipboard_text().value_or(""), kWada);
}

TEST_F(FmConversionTest, WhiteSpaceSelectionEndsWithoutPastingAndGivesTheClipboardBack) {
  ASSERT_TRUE(set_clipboard_text("the user's own text"));
  window_->set_text("a  b");
  window_->select(1, 3);
  make_injector().convert_highlighted_text();
  Sleep(200);
  EXPECT_EQ(window_->text(), "a  b");
  EXPECT_EQ(clipboard_text().value_or(""), "the user's own text");
}

// What the clipboard held before a conversion, as raw bytes per format.
std::map<UINT, std::vector<unsigned char>> clipboard_contents() {
  std::map<UINT, std::vector<unsigned char>> out;
  if (!OpenClipboard(nullptr))
    return out;
  for (UINT f = EnumClipboardFormats(0); f != 0; f = EnumClipboardFormats(f)) {
    if (f == CF_BITMAP || f == CF_ENHMETAFILE || f == CF_METAFILEPICT || f == CF_PALETTE)
      continue;
    HANDLE h = GetClipboardData(f);
    const auto* p = h ? static_cast<const unsigned char*>(GlobalLock(h)) : nullptr;
    if (!p)
      continue;
    out[f].assign(p, p + GlobalSize(h));
    GlobalUnlock(h);
  }
  CloseClipboard();
  return out;
}

bool put_clipboard(const std::vector<std::pair<UINT, std::vector<unsigned char>>>& items) {
  if (!OpenClipboard(nullptr))
    return false;
  EmptyClipboard();
  bool ok = true;
  for (const auto& [format, bytes] : items) {
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(mem), bytes.data(), bytes.size());
    GlobalUnlock(mem);
    ok = SetClipboardData(format, mem) != nullptr && ok;
  }
  CloseClipboard();
  return ok;
}

std::vector<unsigned char> wide_bytes(const std::wstring& s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.c_str());
  return {p, p + (s.size() + 1) * sizeof(wchar_t)};
}

// A 2x1 picture in 24-bit colour, as a program that copies an image puts it.
std::vector<unsigned char> small_dib() {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = 2;
  header.biHeight = 1;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  header.biSizeImage = 8;
  std::vector<unsigned char> dib(sizeof(header) + 8, 0);
  std::memcpy(dib.data(), &header, sizeof(header));
  const unsigned char pixels[8] = {0x10, 0x20, 0x30, 0xF0, 0xE0, 0xD0, 0, 0};
  std::memcpy(dib.data() + sizeof(header), pixels, 8);
  return dib;
}

TEST_F(FmConversionTest, TheClipboardHoldsWhatItHeldBeforeAfterAConversion) {
  const UINT custom = RegisterClipboardFormatW(L"Tavrin Test Private Bytes");
  ASSERT_NE(custom, 0u);
  struct Case {
    const char* what;
    std::vector<std::pair<UINT, std::vector<unsigned char>>> items;
  };
  const std::vector<Case> cases = {
      {"text", {{CF_UNICODETEXT, wide_bytes(L"copied before \u0d9a")}}},
      {"an empty clipboard", {}},
      {"text and a program's own format",
       {{CF_UNICODETEXT, wide_bytes(L"with a private format")}, {custom, {1, 2, 3, 0, 255, 7}}}},
      {"a picture", {{CF_DIB, small_dib()}}},
  };
  const std::string fm_text = fm_.unicode_to_fm(kWada);
  Injector injector = make_injector();
  for (const Case& c : cases) {
    ASSERT_TRUE(put_clipboard(c.items)) << c.what;
    const auto before = clipboard_contents();
    window_->set_text(kWada);
    window_->select(0, -1);
    injector.convert_highlighted_text();
    expect_text(fm_text);
    const auto after = clipboard_contents();
    EXPECT_EQ(after.size(), before.size()) << c.what;
    for (const auto& [format, bytes] : before) {
      const auto it = after.find(format);
      ASSERT_NE(it, after.end()) << c.what << ": format " << format << " is gone";
      // Global blocks may be rounded up in size; what was put there comes back.
      EXPECT_GE(it->second.size(), bytes.size()) << c.what << ": format " << format;
      EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), it->second.begin()))
          << c.what << ": format " << format << " changed";
    }
    for (const auto& [format, bytes] : c.items)
      EXPECT_TRUE(before.count(format)) << c.what << ": " << format;
  }
}

TEST_F(FmConversionTest, APressRightAfterThePasteWaitsForTheGiveBackAndRuns) {
  ASSERT_TRUE(set_clipboard_text("kept"));
  Injector injector = make_injector();
  window_->set_text(kWada);
  window_->select(0, -1);
  injector.request_conversion();
  expect_text(fm_.unicode_to_fm(kWada));
  window_->select(0, -1);
  injector.request_conversion();  // while the first still waits to give the clipboard back
  ASSERT_TRUE(injector.wait_idle(8000));
  expect_text(kWada);
  EXPECT_EQ(clipboard_text().value_or(""), "kept");
}

TEST_F(FmConversionTest, SomethingCopiedDuringTheConversionIsNotOverwritten) {
  // The user copies between our paste and the give-back: that copy stays.
  ASSERT_TRUE(set_clipboard_text("older"));
  Injector::ConvertTiming timing;
  timing.modifier_release_ms = 200;
  timing.before_restore_ms = 600;
  Injector injector(&fm_, timing);
  window_->set_text(kWada);
  window_->select(0, -1);
  injector.request_conversion();
  expect_text(fm_.unicode_to_fm(kWada));
  ASSERT_TRUE(set_clipboard_text("newer"));
  ASSERT_TRUE(injector.wait_idle(5000));
  EXPECT_EQ(clipboard_text().value_or(""), "newer");
}

TEST_F(FmConversionTest, RequestReturnsAtOnceAndConvertsOnTheWorker) {
  Injector injector = make_injector();
  window_->set_text(kWada);
  window_->select(0, -1);
  const ULONGLONG before = GetTickCount64();
  injector.request_conversion();
  EXPECT_LT(GetTickCount64() - before, 50u);
  ASSERT_TRUE(injector.wait_idle(5000));
  expect_text(fm_.unicode_to_fm(kWada));
}

TEST(Clipboard, RoundTripsTextOutsideTheBmp) {
  const std::string text = "\xe0\xb6\x9a \xf0\x9f\x98\x80";
  ASSERT_TRUE(set_clipboard_text(text));
  EXPECT_EQ(clipboard_text().value_or(""), text);
}

// ---- AltGr decisions --------------------------------------------------------

// The AltGr hook's procedure over the interpreter's real decisions.
struct AltGrWorld {
  engine::Dictionary dictionary{null_log()};
  engine::Wijesekera wijesekera;
  Interceptor interceptor{dictionary, wijesekera};
  std::vector<Sends> emitted;

  explicit AltGrWorld(bool wijesekera_mode = true) {
    if (wijesekera_mode) {
      interceptor.cycle_input_mode();  // singlish_always
      interceptor.cycle_input_mode();  // wijesekera
    }
  }

  AltGrCallbacks callbacks() {
    AltGrCallbacks cb;
    cb.decide = [this](const AltGrEvent& e) { return interceptor.on_altgr_event(e); };
    cb.emit = [this](const Sends& s) { emitted.push_back(s); };
    return cb;
  }
  std::vector<std::string> emitted_text() const {
    std::vector<std::string> texts;
    for (const Sends& sends : emitted)
      for (const Send& s : sends) texts.push_back(s.kind == Send::Kind::text ? s.text : "?");
    return texts;
  }
  // Holds the kombuva back (its key passes as the placeholder): the
  // consonant after it then rewrites it (two characters), unless the engine
  // was cleared meanwhile.
  void hold_a_sign() { ASSERT_FALSE(wijesekera.process_key("f").has_value()); }
  int next_consonant_count() { return wijesekera.process_key("k").value().count; }
};

KBDLLHOOKSTRUCT key(DWORD vk, DWORD scan, DWORD flags = 0) {
  KBDLLHOOKSTRUCT k{};
  k.vkCode = vk;
  k.scanCode = scan;
  k.flags = flags;
  return k;
}

TEST(AltGrDecision, LayerTypesMappedKeysAndSwallowsTheRest) {
  AltGrWorld w;
  const AltGrCallbacks cb = w.callbacks();
  EXPECT_TRUE(altgr_swallows(cb, WM_KEYDOWN, key(VK_LCONTROL, 29, LLKHF_EXTENDED)));
  EXPECT_TRUE(altgr_swallows(cb, WM_SYSKEYDOWN, key(VK_RMENU, 56, LLKHF_EXTENDED)));
  EXPECT_TRUE(w.interceptor.altgr_active());
  EXPECT_TRUE(altgr_swallows(cb, WM_SYSKEYDOWN, key('A', 30)));
  EXPECT_TRUE(altgr_swallows(cb, WM_SYSKEYUP, key('A', 30)) == false);  // key-ups go on
  EXPECT_TRUE(altgr_swallows(cb, WM_SYSKEYDOWN, key('Q', 16)));
  EXPECT_TRUE(altgr_swallows(cb, WM_SYSKEYDOWN, key(VK_BACK, 14)));
  EXPECT_TRUE(altgr_swallows(cb, WM_SYSKEYDOWN, key(VK_OEM_PERIOD, 52)));
  EXPECT_EQ(w.emitted_text(), (std::vector<std::string>{"\xe0\xb7\xb3", "\xe0\xb6\x9f"}));  // ෳ, ඟ
  EXPECT_TRUE(altgr_swallows(cb, WM_KEYUP, key(VK_RMENU, 56, LLKHF_EXTENDED)));
  EXPECT_FALSE(w.interceptor.altgr_active());
  EXPECT_FALSE(altgr_swallows(cb, WM_KEYDOWN, key('A', 30)));  // plain a: the main hook's business
}

// Only a mapped key clears the engine: what it types is no longer what the
// engine last wrote before the caret. A key that types nothing leaves it.
TEST(AltGrDecision, OnlyMappedKeysClearTheEngine) {
  struct Case {
    DWORD vk, scan;
    int count;  // of the consonant after it: 2 rewrites the held sign
  };
  for (const Case& c : {Case{'A', 30, 1}, Case{'Q', 16, 2}, Case{VK_BACK, 14, 2}}) {
    AltGrWorld w;
    const AltGrCallbacks cb = w.callbacks();
    w.hold_a_sign();
    EXPECT_TRUE(altgr_swallows(cb, WM_SYSKEYDOWN, key(VK_RMENU, 56, LLKHF_EXTENDED)));
    EXPECT_TRUE(altgr_swallows(cb, WM_SYSKEYDOWN, key(c.vk, c.scan)));
    EXPECT_TRUE(altgr_swallows(cb, WM_KEYUP, key(VK_RMENU, 56, LLKHF_EXTENDED)));
    EXPECT_EQ(w.next_consonant_count(), c.count) << c.scan;
  }
}

TEST(AltGrDecision, StandsAsideOutsideTheLayerAndForInjectedEvents) {
  AltGrWorld outside(false);  // hybrid mode
  EXPECT_FALSE(
      altgr_swallows(outside.callbacks(), WM_SYSKEYDOWN, key(VK_RMENU, 56, LLKHF_EXTENDED)));
  EXPECT_FALSE(outside.interceptor.altgr_active());
  AltGrWorld w;
  const AltGrCallbacks cb = w.callbacks();
  ASSERT_TRUE(altgr_swallows(cb, WM_SYSKEYDOWN, key(VK_RMENU, 56, LLKHF_EXTENDED)));
  EXPECT_FALSE(altgr_swallows(cb, WM_KEYDOWN, key('A', 30, LLKHF_INJECTED)));
  EXPECT_FALSE(altgr_swallows(cb, WM_KEYDOWN, key(0, 0x0DF3, LLKHF_INJECTED)));
  EXPECT_TRUE(w.emitted.empty());
  EXPECT_TRUE(w.interceptor.altgr_active());
}

// The events' guards come from the probe: with an elevated window in front
// the layer lets right Alt and the keys after it through (what it typed
// could not reach that window).
TEST(AltGrDecision, AnElevatedWindowInFrontTurnsTheLayerOff) {
  struct Elevated final : GuardProbe {
    std::vector<Guard> asked;
    bool holds(Guard g) override {
      asked.push_back(g);
      return g == Guard::elevated_foreground;
    }
  } probe;
  AltGrWorld w;
  AltGrCallbacks cb = w.callbacks();
  cb.probe = &probe;
  EXPECT_FALSE(altgr_swallows(cb, WM_SYSKEYDOWN, key(VK_RMENU, 56, LLKHF_EXTENDED)));
  EXPECT_FALSE(altgr_swallows(cb, WM_SYSKEYDOWN, key('A', 30)));
  EXPECT_FALSE(w.interceptor.altgr_active());
  EXPECT_TRUE(w.emitted.empty());
  EXPECT_EQ(probe.asked,
            (std::vector<Guard>{Guard::elevated_foreground, Guard::elevated_foreground}));
}

TEST(AltGrDecision, AFailingCallbackLetsTheEventPass) {
  AltGrWorld w;
  AltGrCallbacks cb = w.callbacks();
  ASSERT_TRUE(altgr_swallows(cb, WM_SYSKEYDOWN, key(VK_RMENU, 56, LLKHF_EXTENDED)));
  cb.emit = [](const Sends&) { throw std::runtime_error("queue failed"); };
  EXPECT_FALSE(altgr_swallows(cb, WM_KEYDOWN, key('A', 30)));
}

}  // namespace
}  // namespace tavrin::win32
