#include "engine/dictionary.h"

#include <atomic>

namespace tavrin::engine {

struct Dictionary::Tables {};

LookupMode lookup_mode_from(std::string_view name) {
  if (name == "sinhala_first") return LookupMode::sinhala_first;
  if (name == "singlish_always") return LookupMode::singlish_always;
  return LookupMode::english_first;
}

std::string_view to_string(LookupMode mode) {
  switch (mode) {
    case LookupMode::sinhala_first: return "sinhala_first";
    case LookupMode::english_first: return "english_first";
    case LookupMode::singlish_always: return "singlish_always";
  }
  return "english_first";
}

Dictionary::Files Dictionary::default_files(const paths::DataDirs& dirs) {
  return {dirs.bundle / "english_words.txt", dirs.bundle / "sinhala_map.json",
          dirs.user / "my_words.json"};
}

Dictionary::Dictionary(LogFn log) : log_(std::move(log)), tables_(std::make_shared<Tables>()) {}
Dictionary::~Dictionary() = default;

std::shared_ptr<const Dictionary::Tables> Dictionary::tables() const {
  return std::atomic_load(&tables_);
}

bool Dictionary::initialize(const Files&, std::string* error) {
  if (error) *error = "not built yet";
  return false;
}

bool Dictionary::is_english(std::string_view) const { return false; }
bool Dictionary::in_english_dict(std::string_view) const { return false; }
std::vector<std::string> Dictionary::get_map_entries(std::string_view) const { return {}; }
std::vector<std::string> Dictionary::lookup(std::string_view word, LookupMode) const {
  return {std::string(word)};
}
std::size_t Dictionary::english_count() const { return 0; }
std::size_t Dictionary::map_count() const { return 0; }
std::size_t Dictionary::personal_count() const { return 0; }

}  // namespace tavrin::engine
