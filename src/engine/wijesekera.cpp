#include "engine/wijesekera.h"

namespace tavrin::engine {

std::optional<KeyAnswer> Wijesekera::process_key(std::string_view name) {
  std::lock_guard lock(mutex_);
  return process_key_locked(name);
}

void Wijesekera::clear_buffer() {
  std::lock_guard lock(mutex_);
  reset_held();
  post_state_ = {};
}

std::optional<KeyAnswer> Wijesekera::process_key_locked(std::string_view) { return std::nullopt; }
std::optional<KeyAnswer> Wijesekera::apply_rewrite(const PostState&, char32_t) { return std::nullopt; }
std::optional<KeyAnswer> Wijesekera::held_or_joined(std::u32string_view) { return std::nullopt; }

void Wijesekera::reset_held() {
  pre_buf_.clear();
  passthrough_count_ = 0;
}

}  // namespace tavrin::engine
