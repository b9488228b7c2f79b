// tavrin-convert fm-to-unicode / unicode-to-fm / detect: the FM Abhaya
// converter over the whole of standard input. The table is fm_abhaya.json in
// the data folder (--data DIR).
#include <istream>
#include <iterator>
#include <ostream>

#include "convert/command.h"
#include "convert/options.h"
#include "engine/fm_converter.h"

namespace tavrin::convert {
namespace {

std::string read_all(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Options no_words(const Invocation& inv) {
  Options options = parse_options(inv.args);
  if (!options.words.empty())
    throw UsageError{"the text is read from standard input, not from arguments"};
  return options;
}

int convert(Invocation& inv, bool to_unicode) {
  const Options options = no_words(inv);
  // The input first: when it cannot be read, its error is the only line.
  const std::string input = read_all(inv.in);
  engine::FmConverter fm(options.dirs.bundle / "fm_abhaya.json", warnings_to(inv.err));
  inv.out << (to_unicode ? fm.fm_to_unicode(input) : fm.unicode_to_fm(input));
  return 0;
}

int run_detect(Invocation& inv) {
  no_words(inv);
  inv.out << engine::detect_encoding(read_all(inv.in)) << '\n';
  return 0;
}

const Registrar kFmToUnicode{
    {"fm-to-unicode", "fm-to-unicode [--data DIR]  FM Abhaya text on standard input to Unicode",
     [](Invocation& inv) { return convert(inv, true); }}};
const Registrar kUnicodeToFm{
    {"unicode-to-fm", "unicode-to-fm [--data DIR]  Unicode Sinhala on standard input to FM Abhaya",
     [](Invocation& inv) { return convert(inv, false); }}};
const Registrar kDetect{
    {"detect", "detect  prints unicode or legacy for the text on standard input", run_detect}};

}  // namespace
}  // namespace tavrin::convert
