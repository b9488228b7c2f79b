// The Wijesekera typewriter layout, one key at a time.
//
// The typewriter types some vowel signs before their consonant while Unicode
// stores them after it, so the engine holds such a sign back, lets its key
// through as a visible placeholder, and replaces the placeholder once the
// consonant arrives. It also rewrites its last output when the next key
// completes a compound vowel sign or a conjunct.
#pragma once

#include <array>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::engine {

// Erase count - 1 characters (code points) before the cursor, then type output.
// The current key itself is suppressed and counts as the first of `count`.
struct KeyAnswer {
  std::string output;
  int count;
};

class Wijesekera {
 public:
  // nullopt: the key passes to the application unchanged.
  std::optional<KeyAnswer> process_key(std::string_view name);
  // Forgets held signs and the rewritable last output.
  void clear_buffer();

 private:
  // consonant/ligature/e_consonant/o_vowel as the layout's rewrites name them;
  // ai_held is a doubled kombuva waiting for its consonant, ai_consonant a
  // consonant + doubled kombuva that a joiner key may still extend, e_joined
  // a consonant + virama + ZWJ with the kombuva after it, waiting for the
  // conjunct's next consonant.
  enum class PostKind {
    none,
    consonant,
    ligature,
    e_consonant,
    o_vowel,
    ai_held,
    ai_consonant,
    e_joined
  };
  // A few code points held in place: the longest is a consonant + virama +
  // ZWJ + consonant. Keeps the per-key work free of allocations.
  class Cluster {
   public:
    Cluster() = default;
    explicit Cluster(std::u32string_view s);
    Cluster plus(std::u32string_view s) const;
    std::u32string_view view() const { return {cps_.data(), size_}; }
    int size() const { return static_cast<int>(size_); }

   private:
    std::array<char32_t, 8> cps_{};
    std::size_t size_ = 0;
  };
  struct PostState {
    PostKind kind = PostKind::none;
    Cluster text;        // what a rewrite builds on: the char, base, consonant or cluster
    int output_len = 0;  // code points of the last output, erased by a rewrite
  };

  std::optional<KeyAnswer> process_key_locked(std::string_view name);
  std::optional<KeyAnswer> apply_rewrite(const PostState& post, char32_t key);
  std::optional<KeyAnswer> e_consonant_rewrite(const Cluster& base, char32_t key, int n);
  std::optional<KeyAnswer> consonant_rewrite(char32_t c, char32_t key, int n);
  std::optional<KeyAnswer> held_or_joined(std::u32string_view output);
  void reset_held();

  std::mutex mutex_;  // one lock for the three fields below, in both operations
  std::u32string pre_buf_;
  int passthrough_count_ = 0;
  PostState post_state_;
};

}  // namespace tavrin::engine
