// Injection into a real Edit: word replacement with each trigger, the
// Wijesekera worker's backspaces and text, the AltGr decisions, and the
// selected-text conversion through the clipboard.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "common/text.h"
#include "engine/fm_converter.h"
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
    EXPECT_TRUE(window_->wait_text(expected)) << "expected " << text::hex_code_points(expected) << "\n  actual "
                                              << text::hex_code_points(window_->text());
  }
  static TestWindow* window_;
};
TestWindow* EditTest::window_ = nullptr;

TEST_F(EditTest, InjectErasesTheWordTypesTheReplacementAndResendsTheTrigger) {
  struct Case {
    const char* trigger;
    std::string after;  // what follows the replacement
  };
  const Case cases[] = {{"space", " "}, {"enter", "\r\n"}, {"tab", ""}, {".", "."}, {"?", "?"}};
  Injector injector(nullptr);
  for (const Case& c : cases) {
    window_->set_text("x /wada");
    window_->select(7, 7);
    injector.inject("/wada", kWada, c.trigger);
    expect_text("x " + kWada + c.after);
  }
}

TEST_F(EditTest, WijesekeraWorkerSendsItsItemsInOrder) {
  InjectionWorker worker;
  window_->set_text("\xe0\xb6\xb1");  // න
  window_->select(3, 3);
  worker.enqueue("\xe0\xb6\xb1\xe0\xb7\x99", 1);  // one backspace, then නෙ
  worker.enqueue("\xe0\xb6\x9a", 0);
  ASSERT_TRUE(worker.wait_idle(3000));
  expect_text("\xe0\xb6\xb1\xe0\xb7\x99\xe0\xb6\x9a");
  EXPECT_EQ(wj_event_count("\xe0\xb6\xb1\xe0\xb7\x99", 1), 6);  // what the gate is told to expect
}

TEST_F(EditTest, SendingNothingTypesNothing) {
  window_->set_text("abc");
  wj_send("", 0);
  Sleep(100);
  EXPECT_EQ(window_->text(), "abc");
}

class FmConversionTest : public EditTest {
 protected:
  FmConversionTest() : fm_(std::filesystem::path(TAVRIN_TEST_DATA_DIR) / "fm_abhaya.json", null_log()) {}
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

TEST_F(FmConversionTest, WhiteSpaceSelectionEndsWithoutPasting) {
  window_->set_text("a  b");
  window_->select(1, 3);
  make_injector().convert_highlighted_text();
  Sleep(200);
  EXPECT_EQ(window_->text(), "a  b");
  EXPECT_EQ(clipboard_text().value_or(""), "  ");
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
  int clears = 0;
  std::vector<std::string> emitted;
  Interceptor interceptor{Lexicon{}, services()};

  explicit AltGrWorld(bool wijesekera_mode = true) {
    if (wijesekera_mode) {
      interceptor.cycle_input_mode();  // singlish_always
      interceptor.cycle_input_mode();  // wijesekera
    }
    clears = 0;  // the mode changes themselves clear the engine
  }

  KeyboardServices services() {
    KeyboardServices s;
    s.wijesekera_clear = [this] { ++clears; };
    return s;
  }

  AltGrCallbacks callbacks() {
    AltGrCallbacks cb;
    cb.decide = [this](const AltGrEvent& e) { return interceptor.on_altgr_event(e); };
    cb.emit = [this](std::string s) { emitted.push_back(std::move(s)); };
    return cb;
  }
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
  EXPECT_EQ(w.emitted, (std::vector<std::string>{"\xe0\xb7\xb3", "\xe0\xb6\x9f"}));  // ෳ, ඟ
  EXPECT_EQ(w.clears, 2);  // only mapped keys clear the engine
  EXPECT_TRUE(altgr_swallows(cb, WM_KEYUP, key(VK_RMENU, 56, LLKHF_EXTENDED)));
  EXPECT_FALSE(w.interceptor.altgr_active());
  EXPECT_FALSE(altgr_swallows(cb, WM_KEYDOWN, key('A', 30)));  // plain a: the main hook's business
}

TEST(AltGrDecision, StandsAsideOutsideTheLayerAndForInjectedEvents) {
  AltGrWorld outside(false);  // hybrid mode
  EXPECT_FALSE(altgr_swallows(outside.callbacks(), WM_SYSKEYDOWN, key(VK_RMENU, 56, LLKHF_EXTENDED)));
  EXPECT_FALSE(outside.interceptor.altgr_active());
  AltGrWorld w;
  const AltGrCallbacks cb = w.callbacks();
  w.interceptor.set_altgr_active(true);
  EXPECT_FALSE(altgr_swallows(cb, WM_KEYDOWN, key('A', 30, LLKHF_INJECTED)));
  EXPECT_FALSE(altgr_swallows(cb, WM_KEYDOWN, key(0, 0x0DF3, LLKHF_INJECTED)));
  EXPECT_TRUE(w.emitted.empty());
}

TEST(AltGrDecision, AFailingCallbackLetsTheEventPass) {
  AltGrWorld w;
  w.interceptor.set_altgr_active(true);
  AltGrCallbacks cb = w.callbacks();
  cb.emit = [](std::string) { throw std::runtime_error("queue failed"); };
  EXPECT_FALSE(altgr_swallows(cb, WM_KEYDOWN, key('A', 30)));
}

}  // namespace
}  // namespace tavrin::win32
