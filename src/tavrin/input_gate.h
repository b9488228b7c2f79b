// Our own input is ours: the gate between the keyboard hook and the
// interpreter that keeps the user's keys behind the input we send.
//
// Every event we send carries a mark of ours. Between the moment we decide
// to send (an injection, a Wijesekera answer, a chooser settlement) and the
// moment the last of those events has come back through the hook, a key the
// user presses would reach the application between our backspaces and our
// text. The gate counts our events until their echoes have passed, and
// while any are on their way it swallows the user's keys and keeps them in
// order. Once the last echo is through it sends the first held key again
// (marked as a replay); when that one comes back it goes to the interpreter
// as the typed key it is, and only after whatever it caused has come back
// does the next held key follow. So the interpreter and the application see
// every key in the order the user typed it, after our input.
//
// While the chooser is open the user's keys are held the same way, and the
// chooser takes the ones it answers from the front of the queue; what it
// leaves is replayed once it has settled.
//
// Thread-safe: the hook thread, the main thread (the chooser) and the
// injection workers all call in. A replay is never sent from inside a hook
// callback: where one may go, the gate asks for a wake-up, and the owner
// calls pump() from a plain context (the hook thread's message loop). Some
// systems (Wine) run the hook again inside SendInput; a replay sent from a
// callback would reach the application before the key being decided.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tavrin {

// Marks in the events' extra information: ours to let through, and a held
// key of the user's sent again.
inline constexpr std::uintptr_t OWN_INPUT_MARK = 0x54415652;  // "TAVR"
inline constexpr std::uintptr_t REPLAY_MARK = 0x54415250;     // "TARP"

// One key event as the hook reports it, enough to send it again.
struct RawKey {
  unsigned vk = 0;
  unsigned scan_code = 0;  // for a typed character (unicode): its UTF-16 unit
  bool is_down = true;
  bool extended = false;
  bool unicode = false;   // a character typed as text (VK_PACKET)
  bool injected = false;  // sent by another program (an on-screen keyboard ...)
};

enum class Origin { user, own, replay };

// Which modifiers the user held when a key was pressed, as the gate has
// seen them go down and up (held keys never reach the system's key state).
struct Modifiers {
  bool shift = false, ctrl = false, alt = false, windows = false;
};

// A key held while the chooser is open, offered to it in order.
struct ChooserKey {
  std::uint64_t id = 0;
  RawKey key;
  std::string name;  // the hook's name for it
  Modifiers modifiers;
  bool repeat = false;  // the key was already down (auto-repeat)
};

class InputGate {
 public:
  using Clock = std::chrono::steady_clock;
  // Sends one held key again with the replay mark; false when the system
  // took none of it.
  using SendFn = std::function<bool(const RawKey& key)>;
  // Whether the chooser latch is set (the interpreter's).
  using LatchFn = std::function<bool()>;
  // Asks for pump() to be called soon, outside any hook callback.
  using WakeFn = std::function<void()>;

  // Held keys are freed when no echo of ours has come for this long while
  // some are outstanding: a window that drops input (an elevated one, a
  // locked desktop) must not freeze the keyboard.
  static constexpr std::chrono::milliseconds ECHO_LIMIT{1000};
  // A replay the system refused is tried again on later ticks, this long.
  static constexpr std::chrono::milliseconds RESEND_LIMIT{1000};

  InputGate(SendFn send_replay, LatchFn latched, WakeFn wake,
            std::chrono::milliseconds echo_limit = ECHO_LIMIT);
  InputGate(const InputGate&) = delete;
  InputGate& operator=(const InputGate&) = delete;

  enum class Verdict {
    pass,     // our own echo: let it through untouched
    hold,     // the user's key, kept for later: swallow it now
    deliver,  // a key for the interpreter (typed now, or a replay come back)
  };
  // `name` is the hook's key name, kept with a held key for the chooser.
  Verdict on_event(const RawKey& key, Origin origin, const std::string& name,
                   Clock::time_point now);

  // Once a delivered key has been handled (and whatever it sent is
  // counted): the next held key may go when nothing of ours is pending.
  void after_delivery(Clock::time_point now);
  // Sends the next held key if nothing of ours is on its way.
  void pump(Clock::time_point now);

  // Our senders call these around every SendInput: `count` events are about
  // to be sent; then how many the system took.
  void expect(int count, Clock::time_point now);
  void sent(int expected, int inserted, Clock::time_point now);

  // The hook thread's timer: frees held keys when an echo is overdue, and
  // tries a refused replay again (it pumps: call it outside a callback).
  void tick(Clock::time_point now);
  // After the chooser has settled and the latch is clear: replay what it left.
  void resume(Clock::time_point now);

  // The chooser's view of the held keys: the first key-down it has not seen
  // yet (modifiers and key-ups stay where they are, for the replay).
  std::optional<ChooserKey> next_for_chooser();
  // The chooser answered this key itself: it is not replayed, nor its key-up.
  void consume(std::uint64_t id);

  // The hook is gone: every held key, in order, to be sent on as it is.
  std::vector<RawKey> take_all();

  bool holding() const;
  int outstanding() const;
  std::size_t held_count() const;

  struct Figures {
    std::uint64_t keys_held = 0;  // user key events swallowed and replayed
    std::chrono::milliseconds longest_hold{0};
    std::uint64_t overdue = 0;  // times the echo limit freed the keys
    std::uint64_t lost = 0;     // replays the system refused to the end
  };
  Figures figures() const;

 private:
  struct Held {
    std::uint64_t id;
    RawKey key;
    std::string name;
    Modifiers modifiers;
    bool repeat;
    bool seen_by_chooser = false;
    Clock::time_point since;
  };

  void track_modifiers(const RawKey& key);
  bool must_hold() const;
  void note_progress(Clock::time_point now);
  void check_overdue(Clock::time_point now);
  // Takes the next key to replay, if it may go now (lock held).
  std::optional<Held> take_replay(Clock::time_point now);
  // Whether a replay could go now (lock held).
  bool replay_ready() const;
  void wake_if_ready();

  SendFn send_replay_;
  LatchFn latched_;
  WakeFn wake_;
  std::chrono::milliseconds echo_limit_;

  mutable std::mutex mutex_;
  int outstanding_ = 0;  // our events not yet back through the hook
  bool replay_in_flight_ = false;
  Clock::time_point last_progress_{};
  std::deque<Held> held_;
  std::uint64_t next_id_ = 1;
  std::set<unsigned> down_;      // keys the user holds down, as the gate saw them
  std::set<unsigned> drop_up_;   // key-ups of keys the chooser consumed
  std::optional<Held> refused_;  // a replay the system did not take
  Clock::time_point refused_since_{};
  Figures figures_;
};

}  // namespace tavrin
