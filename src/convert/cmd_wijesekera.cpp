// tavrin-convert wijesekera KEYS...: the keys typed through the Wijesekera
// engine into a simulated application, and the text it shows at the end.
// Each argument is one key name as the engine receives it ("k", "F", "`",
// "space", "backspace").
#include <ostream>

#include "common/text.h"
#include "convert/command.h"
#include "convert/options.h"
#include "engine/wijesekera.h"

namespace tavrin::convert {
namespace {

// The focused application: a key the engine lets through is typed as its
// character; an answer erases count - 1 characters and types its output.
class ShownText {
 public:
  void pass(const std::string& name) {
    if (name == "backspace") {
      erase(1);
    } else if (const std::u32string typed = typed_by(name); !typed.empty()) {
      text_ += typed;
    }
  }
  void apply(const engine::KeyAnswer& a) {
    erase(a.count > 1 ? static_cast<std::size_t>(a.count - 1) : 0);
    text_ += text::to_u32(a.output);
  }
  std::string utf8() const { return text::to_utf8(text_); }

 private:
  static std::u32string typed_by(const std::string& name) {
    if (name == "space")
      return U" ";
    if (name == "tab")
      return U"\t";
    if (name == "enter")
      return U"\n";
    const std::u32string cps = text::to_u32(name);
    return cps.size() == 1 ? cps : std::u32string{};  // other named keys type nothing
  }
  void erase(std::size_t n) { text_.erase(text_.size() - std::min(n, text_.size())); }

  std::u32string text_;
};

int run_wijesekera(Invocation& inv) {
  const Options options = parse_options(inv.args);
  if (options.words.empty())
    throw UsageError{"give at least one key name"};
  engine::Wijesekera engine;
  ShownText shown;
  for (const auto& key : options.words) {
    if (const auto answer = engine.process_key(key)) {
      shown.apply(*answer);
    } else {
      shown.pass(key);
    }
  }
  inv.out << shown.utf8() << '\n';
  return 0;
}

const Registrar kWijesekera{
    {"wijesekera",
     "wijesekera KEYS...  the text shown after typing the keys in the Wijesekera layout",
     run_wijesekera}};

}  // namespace
}  // namespace tavrin::convert
