#include "tavrin/input_gate.h"

#include <algorithm>
#include <array>
#include <utility>

namespace tavrin {

namespace {

// Virtual-key codes of the modifiers, as the low-level hook reports them.
constexpr std::array<unsigned, 3> kShift{0x10, 0xA0, 0xA1};
constexpr std::array<unsigned, 3> kCtrl{0x11, 0xA2, 0xA3};
constexpr std::array<unsigned, 3> kAlt{0x12, 0xA4, 0xA5};
constexpr std::array<unsigned, 2> kWindows{0x5B, 0x5C};
constexpr unsigned kCapsLock = 0x14;

template <std::size_t N>
bool any_down(const std::set<unsigned>& down, const std::array<unsigned, N>& keys) {
  return std::any_of(keys.begin(), keys.end(), [&](unsigned vk) { return down.count(vk) > 0; });
}

template <std::size_t N>
bool is_one_of(unsigned vk, const std::array<unsigned, N>& keys) {
  return std::find(keys.begin(), keys.end(), vk) != keys.end();
}

bool is_modifier(unsigned vk) {
  return is_one_of(vk, kShift) || is_one_of(vk, kCtrl) || is_one_of(vk, kAlt) ||
         is_one_of(vk, kWindows) || vk == kCapsLock;
}

}  // namespace

InputGate::InputGate(SendFn send_replay, LatchFn latched, WakeFn wake,
                     std::chrono::milliseconds echo_limit)
    : send_replay_(std::move(send_replay)),
      latched_(std::move(latched)),
      wake_(std::move(wake)),
      echo_limit_(echo_limit) {}

InputGate::Verdict InputGate::on_event(const RawKey& key, Origin origin, const std::string& name,
                                       Clock::time_point now) {
  if (origin == Origin::own) {
    {
      std::lock_guard lock(mutex_);
      if (outstanding_ > 0)
        --outstanding_;
      note_progress(now);
    }
    wake_if_ready();
    return Verdict::pass;
  }
  std::lock_guard lock(mutex_);
  check_overdue(now);
  if (origin == Origin::replay) {
    replay_in_flight_ = false;
    note_progress(now);
    return Verdict::deliver;
  }
  const bool repeat = key.is_down && down_.count(key.vk) > 0;
  const Modifiers mods{any_down(down_, kShift), any_down(down_, kCtrl), any_down(down_, kAlt),
                       any_down(down_, kWindows)};
  track_modifiers(key);
  if (!key.is_down && drop_up_.erase(key.vk) > 0)
    return Verdict::hold;  // the chooser answered its key-down: neither goes on
  if (!must_hold())
    return Verdict::deliver;
  held_.push_back(Held{next_id_++, key, name, mods, repeat, false, now});
  ++figures_.keys_held;
  return Verdict::hold;
}

void InputGate::after_delivery(Clock::time_point /*now*/) {
  wake_if_ready();
}

void InputGate::expect(int count, Clock::time_point now) {
  if (count <= 0)
    return;
  std::lock_guard lock(mutex_);
  outstanding_ += count;
  note_progress(now);
}

void InputGate::sent(int expected, int inserted, Clock::time_point now) {
  if (inserted < expected) {
    std::lock_guard lock(mutex_);
    outstanding_ = std::max(0, outstanding_ - (expected - std::max(inserted, 0)));
  }
  (void)now;
  wake_if_ready();
}

void InputGate::tick(Clock::time_point now) {
  {
    std::lock_guard lock(mutex_);
    check_overdue(now);
  }
  pump(now);
}

void InputGate::resume(Clock::time_point /*now*/) {
  wake_if_ready();
}

bool InputGate::replay_ready() const {
  return outstanding_ == 0 && !replay_in_flight_ && !(latched_ && latched_()) &&
         (refused_.has_value() || !held_.empty());
}

void InputGate::wake_if_ready() {
  bool ready = false;
  {
    std::lock_guard lock(mutex_);
    ready = replay_ready();
  }
  if (ready && wake_)
    wake_();
}

std::optional<ChooserKey> InputGate::next_for_chooser() {
  std::lock_guard lock(mutex_);
  for (Held& h : held_) {
    if (h.seen_by_chooser || !h.key.is_down || (!h.key.unicode && is_modifier(h.key.vk)))
      continue;
    h.seen_by_chooser = true;
    return ChooserKey{h.id, h.key, h.name, h.modifiers, h.repeat};
  }
  return std::nullopt;
}

void InputGate::consume(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto it =
      std::find_if(held_.begin(), held_.end(), [id](const Held& h) { return h.id == id; });
  if (it == held_.end())
    return;
  const RawKey key = it->key;
  const auto after = held_.erase(it);
  if (!key.is_down)
    return;
  const auto up = std::find_if(after, held_.end(), [&](const Held& h) {
    return !h.key.is_down && h.key.vk == key.vk && h.key.unicode == key.unicode;
  });
  if (up != held_.end())
    held_.erase(up);
  else if (!key.unicode)
    drop_up_.insert(key.vk);
}

std::vector<RawKey> InputGate::take_all() {
  std::lock_guard lock(mutex_);
  std::vector<RawKey> keys;
  if (refused_)
    keys.push_back(refused_->key);
  for (const Held& h : held_) keys.push_back(h.key);
  held_.clear();
  refused_.reset();
  outstanding_ = 0;
  replay_in_flight_ = false;
  return keys;
}

bool InputGate::holding() const {
  std::lock_guard lock(mutex_);
  return must_hold();
}

int InputGate::outstanding() const {
  std::lock_guard lock(mutex_);
  return outstanding_;
}

std::size_t InputGate::held_count() const {
  std::lock_guard lock(mutex_);
  return held_.size();
}

InputGate::Figures InputGate::figures() const {
  std::lock_guard lock(mutex_);
  return figures_;
}

void InputGate::track_modifiers(const RawKey& key) {
  if (key.unicode)
    return;
  if (key.is_down)
    down_.insert(key.vk);
  else
    down_.erase(key.vk);
}

bool InputGate::must_hold() const {
  return outstanding_ > 0 || replay_in_flight_ || !held_.empty() || refused_.has_value() ||
         (latched_ && latched_());
}

void InputGate::note_progress(Clock::time_point now) {
  last_progress_ = now;
}

void InputGate::check_overdue(Clock::time_point now) {
  if (outstanding_ == 0 && !replay_in_flight_)
    return;
  if (now - last_progress_ < echo_limit_)
    return;
  outstanding_ = 0;
  replay_in_flight_ = false;
  ++figures_.overdue;
}

std::optional<InputGate::Held> InputGate::take_replay(Clock::time_point now) {
  if (outstanding_ > 0 || replay_in_flight_ || (latched_ && latched_()))
    return std::nullopt;
  std::optional<Held> next;
  if (refused_) {
    next = refused_;
  } else if (!held_.empty()) {
    next = std::move(held_.front());
    held_.pop_front();
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(now - next->since);
    figures_.longest_hold = std::max(figures_.longest_hold, waited);
  }
  if (next) {
    replay_in_flight_ = true;
    note_progress(now);
  }
  return next;
}

void InputGate::pump(Clock::time_point now) {
  std::optional<Held> next;
  {
    std::lock_guard lock(mutex_);
    next = take_replay(now);
  }
  if (!next)
    return;
  bool ok = false;
  try {
    ok = send_replay_ && send_replay_(next->key);
  } catch (...) {
    ok = false;
  }
  std::lock_guard lock(mutex_);
  if (ok) {
    refused_.reset();
    return;
  }
  // Not sent: nothing will come back for it. Kept at the front and tried
  // again on the next tick, for a while; then given up, so one key the
  // system will not take cannot hold the rest for ever.
  replay_in_flight_ = false;
  if (!refused_) {
    refused_ = std::move(next);
    refused_since_ = now;
  } else if (now - refused_since_ >= RESEND_LIMIT) {
    refused_.reset();
    ++figures_.lost;
  }
}

}  // namespace tavrin
