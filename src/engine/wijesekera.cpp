#include "engine/wijesekera.h"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "common/text.h"

namespace tavrin::engine {
namespace {

constexpr char32_t kZwj = U'\u200D';
constexpr char32_t kVirama = U'\u0DCA';
constexpr char32_t kKombuva = U'\u0DD9';
constexpr char32_t kDoubleKombuva = U'\u0DDB';

// The signs typed before their consonant on the typewriter.
constexpr std::array<char32_t, 3> kPreModifiers = {kKombuva, U'\u0DD0', U'\u0DD1'};

// The layout, indexed by the ASCII key; an empty view means no entry.
using KeyTable = std::array<std::u32string_view, 128>;

constexpr KeyTable make_map() {
  KeyTable m{};
  // clang-format off
  m['q'] = U"\u0DD4";  m['Q'] = U"\u0DD6";
  m['w'] = U"\u0D85";  m['W'] = U"\u0D8B";
  m['e'] = U"\u0DD0";  m['E'] = U"\u0DD1";
  m['r'] = U"\u0DBB";  m['R'] = U"\u0D8D";
  m['t'] = U"\u0D91";  m['T'] = U"\u0D94";
  m['y'] = U"\u0DC4";  m['Y'] = U"\u0DC1";
  m['u'] = U"\u0DB8";  m['U'] = U"\u0DB9";
  m['i'] = U"\u0DC3";  m['I'] = U"\u0DC2";
  m['o'] = U"\u0DAF";  m['O'] = U"\u0DB0";
  m['p'] = U"\u0DA0";  m['P'] = U"\u0DA1";
  m['['] = U"\u0DA4";  m['{'] = U"\u0DA5";
  m[']'] = U";";       m['}'] = U":";
  m['a'] = U"\u0DCA";  m['A'] = U"\u0DDF";
  m['s'] = U"\u0DD2";  m['S'] = U"\u0DD3";
  m['d'] = U"\u0DCF";  m['D'] = U"\u0DD8";
  m['f'] = U"\u0DD9";  m['F'] = U"\u0DC6";
  m['g'] = U"\u0DA7";  m['G'] = U"\u0DA8";
  m['h'] = U"\u0DBA";  m['H'] = U"\u0DCA\u200D\u0DBA";
  m['j'] = U"\u0DC0";  m['J'] = U"\u0DC5\u0DD4";
  m['k'] = U"\u0DB1";  m['K'] = U"\u0DAB";
  m['l'] = U"\u0D9A";  m['L'] = U"\u0D9B";
  m[';'] = U"\u0DAD";  m[':'] = U"\u0DAE";
  m['\''] = U".";      m['"'] = U",";
  m['z'] = U"'";       m['Z'] = U"\"";
  m['x'] = U"\u0D82";  m['X'] = U"\u0D83";
  m['c'] = U"\u0DA2";  m['C'] = U"\u0DA6";
  m['v'] = U"\u0DA9";  m['V'] = U"\u0DAA";
  m['b'] = U"\u0D89";  m['B'] = U"\u0D8A";
  m['n'] = U"\u0DB6";  m['N'] = U"\u0DB7";
  m['m'] = U"\u0DB4";  m['M'] = U"\u0DB5";
  m[','] = U"\u0DBD";  m['<'] = U"\u0DC5";
  m['.'] = U"\u0D9C";  m['>'] = U"\u0D9D";
  m['`'] = U"\u0DCA\u200D\u0DBB";  m['~'] = U"\u0DBB\u0DCA\u200D";
  m['\\'] = U"\u200D";
  // clang-format on
  return m;
}

constexpr KeyTable kKeyMap = make_map();

// Every key of the layout is one ASCII character; any other name, longer
// or not ASCII, has no entry and maps to 0.
char32_t single_key(std::string_view name) {
  return name.size() == 1 && static_cast<unsigned char>(name[0]) < 0x80
             ? static_cast<char32_t>(name[0])
             : 0;
}

std::u32string_view map_lookup(char32_t key) {
  return key < kKeyMap.size() ? kKeyMap[key] : std::u32string_view{};
}

bool is_pre_modifier(std::u32string_view out) {
  if (out.size() != 1)
    return false;
  for (char32_t m : kPreModifiers) {
    if (out[0] == m)
      return true;
  }
  return false;
}

bool is_consonant(char32_t c) {
  return c >= U'\u0D9A' && c <= U'\u0DC6';
}

// The joined half of a rakaransaya (grave accent) or yansaya (H), or empty.
std::u32string_view joiner_tail(char32_t key) {
  if (key == U'`')
    return U"\u0DCA\u200D\u0DBB";
  if (key == U'H')
    return U"\u0DCA\u200D\u0DBA";
  return {};
}

// The single consonant a key types, or 0.
char32_t consonant_of(char32_t key) {
  const auto out = map_lookup(key);
  return out.size() == 1 && is_consonant(out[0]) ? out[0] : 0;
}

KeyAnswer answer(std::initializer_list<std::u32string_view> parts, int count) {
  KeyAnswer a{{}, count};
  for (const auto part : parts) {
    for (const char32_t c : part) text::append_utf8(a.output, c);
  }
  return a;
}

std::u32string_view one(const char32_t& c) {
  return {&c, 1};
}

}  // namespace

Wijesekera::Cluster::Cluster(std::u32string_view s) : size_(std::min(s.size(), cps_.size())) {
  std::copy_n(s.begin(), size_, cps_.begin());
}

Wijesekera::Cluster Wijesekera::Cluster::plus(std::u32string_view s) const {
  Cluster c = *this;
  for (const char32_t cp : s) {
    if (c.size_ < c.cps_.size())
      c.cps_[c.size_++] = cp;
  }
  return c;
}

std::optional<KeyAnswer> Wijesekera::process_key(std::string_view name) {
  std::lock_guard lock(mutex_);
  return process_key_locked(name);
}

void Wijesekera::clear_buffer() {
  std::lock_guard lock(mutex_);
  reset_held();
  post_state_ = {};
}

void Wijesekera::reset_held() {
  pre_buf_.clear();
  passthrough_count_ = 0;
}

std::optional<KeyAnswer> Wijesekera::process_key_locked(std::string_view name) {
  const char32_t key = single_key(name);
  if (post_state_.kind != PostKind::none) {
    const PostState post = post_state_;
    post_state_ = {};
    if (auto rewritten = apply_rewrite(post, key)) {
      reset_held();
      return rewritten;
    }
  }
  const std::u32string_view output = map_lookup(key);
  if (output.empty()) {
    reset_held();
    return std::nullopt;
  }
  return held_or_joined(output);
}

// A mapped key: double kombuva, holding a pre-base sign, or typing the key's
// output with the held signs after it.
std::optional<KeyAnswer> Wijesekera::held_or_joined(std::u32string_view output) {
  if (output.size() == 1 && output[0] == kKombuva && pre_buf_.size() == 1 &&
      pre_buf_[0] == kKombuva) {
    const int count = passthrough_count_ + 1;
    reset_held();
    // The doubled kombuva still waits for its consonant, which it follows in
    // Unicode; without this the sign would stay in front of the letter.
    post_state_ = {PostKind::ai_held, Cluster(one(kDoubleKombuva)), 1};
    return answer({one(kDoubleKombuva)}, count);
  }
  if (is_pre_modifier(output)) {
    pre_buf_.push_back(output[0]);
    ++passthrough_count_;
    return std::nullopt;
  }
  const int count = passthrough_count_ + 1;
  if (!pre_buf_.empty()) {
    KeyAnswer a = answer({output, pre_buf_}, count);
    if (pre_buf_.size() == 1 && pre_buf_[0] == kKombuva && output.size() == 1) {
      post_state_ = {PostKind::e_consonant, Cluster(output), 2};
    }
    reset_held();
    return a;
  }
  if (output == U"\u0D85" || output == U"\u0D8B") {
    post_state_ = {PostKind::ligature, Cluster(output), 1};
  } else if (output.size() == 1) {
    post_state_ = {PostKind::consonant, Cluster(output), 1};
  }
  return answer({output}, 1);
}

// A rewrite of the last output by this key, or nullopt when the key does not
// rewrite that kind of output. Sets the next post-state itself.
std::optional<KeyAnswer> Wijesekera::apply_rewrite(const PostState& post, char32_t key) {
  const Cluster& base = post.text;
  const int n = post.output_len;
  switch (post.kind) {
    case PostKind::none:
      return std::nullopt;
    case PostKind::e_consonant:
      return e_consonant_rewrite(base, key, n);
    case PostKind::e_joined:
      if (const char32_t c = consonant_of(key)) {
        const Cluster cluster = base.plus(one(c));
        post_state_ = {PostKind::e_consonant, cluster, cluster.size() + 1};
        return answer({cluster.view(), one(kKombuva)}, n + 1);
      }
      return std::nullopt;
    case PostKind::o_vowel:
      if (key == U'a')
        return answer({base.view(), U"\u0DDD"}, n + 1);
      return std::nullopt;
    case PostKind::ai_held:
      if (const char32_t c = consonant_of(key)) {
        post_state_ = {PostKind::ai_consonant, Cluster(one(c)), 2};
        return answer({one(c), one(kDoubleKombuva)}, n + 1);
      }
      return std::nullopt;
    case PostKind::ai_consonant:
      if (const auto tail = joiner_tail(key); !tail.empty()) {
        return answer({base.view(), tail, one(kDoubleKombuva)}, n + 1);
      }
      return std::nullopt;
    case PostKind::ligature:
      if (key != U'd')
        return std::nullopt;
      return answer({base.view() == U"\u0D85" ? U"\u0D86" : U"\u0D8C"}, n + 1);
    case PostKind::consonant:
      return consonant_rewrite(base.view()[0], key, n);
  }
  return std::nullopt;
}

// After kombuva + consonant (or + a joined cluster): the two-part signs, and
// the joiner keys, which belong to the consonant and leave the kombuva last.
std::optional<KeyAnswer> Wijesekera::e_consonant_rewrite(const Cluster& base, char32_t key, int n) {
  if (key == U'a')
    return answer({base.view(), U"\u0DDA"}, n + 1);
  if (key == U's')
    return answer({base.view(), U"\u0DDD"}, n + 1);
  if (key == U'D')
    return answer({base.view(), U"\u0DDE"}, n + 1);
  if (key == U'd') {
    post_state_ = {PostKind::o_vowel, base, base.size() + 1};
    return answer({base.view(), U"\u0DDC"}, n + 1);
  }
  const bool plain = base.size() == 1 && is_consonant(base.view()[0]);
  if (const auto tail = joiner_tail(key); !tail.empty() && plain) {
    const Cluster cluster = base.plus(tail);
    post_state_ = {PostKind::e_consonant, cluster, cluster.size() + 1};
    return answer({cluster.view(), one(kKombuva)}, n + 1);
  }
  // The conjunct key: the kombuva stays last and waits for the cluster's
  // next consonant.
  if (key == U'\\' && plain) {
    const Cluster open = base.plus(U"\u0DCA\u200D");
    post_state_ = {PostKind::e_joined, open, open.size() + 1};
    return answer({open.view(), one(kKombuva)}, n + 1);
  }
  return std::nullopt;
}

std::optional<KeyAnswer> Wijesekera::consonant_rewrite(char32_t c, char32_t key, int n) {
  if (key == U'e')
    return answer({one(c), U"\u0DD0"}, n + 1);
  if (key == U'E')
    return answer({one(c), U"\u0DD1"}, n + 1);
  if (const auto tail = joiner_tail(key); !tail.empty())
    return answer({one(c), tail}, n + 1);
  if (key == U'\\') {
    // The conjunct key appends without erasing: after a virama only the joiner.
    return c == kVirama ? answer({one(kZwj)}, 1) : answer({one(kVirama), one(kZwj)}, 1);
  }
  return std::nullopt;
}

}  // namespace tavrin::engine
