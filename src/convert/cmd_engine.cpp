// tavrin-convert subcommands over the Singlish engines: transliterate,
// lookup, entries and english. Each prints one line per word.
#include <ostream>
#include <string>
#include <vector>

#include "convert/command.h"
#include "convert/options.h"
#include "engine/dictionary.h"
#include "engine/transliterator.h"

namespace tavrin::convert {
namespace {

// Takes and returns the options by value so it can wrap parse_options in one expression. A run
// without words therefore stops before a dictionary is opened or warns about anything.
Options words_required(Options o) {
  if (o.words.empty())
    throw UsageError{"expected at least one WORD"};
  return o;
}

// An empty list still prints its line break, so the nth output line belongs to the nth word.
void print_tab_separated(std::ostream& out, const std::vector<std::string>& items) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i)
      out << '\t';
    out << items[i];
  }
  out << '\n';
}

int run_transliterate(Invocation& inv) {
  const Options o = words_required(parse_options(inv.args));
  for (const auto& w : o.words) inv.out << engine::transliterate(w) << '\n';
  return 0;
}

int run_lookup(Invocation& inv) {
  // The rules argument is what sets this parse apart; the other subcommands here call
  // parse_options with the arguments alone.
  const Options o = words_required(parse_options(inv.args, lookup_mode_rules()));
  const auto dict = open_dictionary(o, warnings_to(inv.err));
  // Worked out once, since one mode applies to all words of the run.
  const auto mode = engine::lookup_mode_from(o.mode);
  for (const auto& w : o.words) print_tab_separated(inv.out, dict->lookup(w, mode));
  return 0;
}

int run_entries(Invocation& inv) {
  const Options o = words_required(parse_options(inv.args));
  const auto dict = open_dictionary(o, warnings_to(inv.err));
  for (const auto& w : o.words) print_tab_separated(inv.out, dict->get_map_entries(w));
  return 0;
}

// The columns are is_english, then in_english_dict: a word that passes only the first prints true,
// a tab and false.
int run_english(Invocation& inv) {
  const Options o = words_required(parse_options(inv.args));
  const auto dict = open_dictionary(o, warnings_to(inv.err));
  for (const auto& w : o.words)
    inv.out << (dict->is_english(w) ? "true" : "false") << '\t'
            << (dict->in_english_dict(w) ? "true" : "false") << '\n';
  return 0;
}

// Constructing a Registrar adds the command to registry() during static initialisation, before
// main searches it by name.
const Registrar transliterate_cmd{
    {"transliterate", "transliterate [--data DIR] [--user DIR] WORD...", run_transliterate}};
const Registrar lookup_cmd{
    {"lookup",
     "lookup [--mode sinhala_first|english_first|singlish_always] [--data DIR] "
     "[--user DIR] WORD...",
     run_lookup}};
const Registrar entries_cmd{{"entries", "entries [--data DIR] [--user DIR] WORD...", run_entries}};
const Registrar english_cmd{{"english", "english [--data DIR] [--user DIR] WORD...", run_english}};

}  // namespace
}  // namespace tavrin::convert
