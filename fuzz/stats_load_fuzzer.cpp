// usage_stats.json's loader over any bytes, then the two queries over the
// words it names. Ordering must be a stable sort by the counts in the file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.h"
#include "common/log.h"
#include "common/text.h"
#include "engine/stats.h"
#include "fuzz_support.h"

namespace json = tavrin::json;
using tavrin::fuzz::require;

namespace {

bool is_normalised(const std::string& word) {
  return word == tavrin::text::to_lower(tavrin::text::trim_word(word));
}

// True when no other member of the file normalises to the same word.
bool only_spelling(const json::Json& doc, const std::string& word) {
  int same = 0;
  for (const auto& [other, record] : doc.items())
    same += tavrin::text::to_lower(tavrin::text::trim_word(other)) == word;
  return same == 1;
}

bool counts_are_small_positive(const json::Json& record) {
  if (!record.is_object())
    return false;
  for (const auto& [option, count] : record.items())
    if (!count.is_number_integer() || count.get<std::int64_t>() < 1 ||
        count.get<std::int64_t>() > (1 << 30))
      return false;
  return true;
}

bool whole_file_in_format(const json::Json& doc) {
  if (!doc.is_object())
    return false;
  for (const auto& [word, record] : doc.items())
    if (!counts_are_small_positive(record))
      return false;
  return true;
}

// The options of a record, plus one never picked, must come back ordered by
// count, highest first, the unpicked one last.
void check_order(const tavrin::engine::Stats& stats, const std::string& word,
                 const json::Json& record) {
  std::vector<std::string> options;
  for (const auto& [option, count] : record.items()) options.push_back(option);
  options.insert(options.begin(), std::string("\x01never-picked"));
  const auto sorted = stats.sort_by_frequency(word, options);
  require(std::is_permutation(sorted.begin(), sorted.end(), options.begin(), options.end()),
          "sorting changed the options", word);
  std::int64_t previous = INT64_MAX;
  for (const auto& option : sorted) {
    const std::int64_t count = record.contains(option) ? record[option].get<std::int64_t>() : 0;
    require(count <= previous, "options out of order", word + " " + option);
    previous = count;
  }
}

// Every 64th input also goes through a real file, as the program reads it,
// and must give the same table as its bytes handed over directly.
void check_file_load(const tavrin::engine::Stats& from_memory, std::string_view bytes,
                     const json::ReadResult& parsed) {
  static const auto file = tavrin::fuzz::scratch_file("usage_stats.json");
  tavrin::fuzz::write_bytes(file, bytes);
  tavrin::engine::Stats stats(file, tavrin::null_log());
  stats.load();
  require(stats.word_count() == from_memory.word_count(),
          "a file loads another table than its bytes", bytes);
  if (!parsed.ok() || !parsed.value.is_object())
    return;
  for (const auto& [word, record] : parsed.value.items()) {
    if (!record.is_object())
      continue;
    for (const auto& [option, count] : record.items())
      require(stats.count(word, option) == from_memory.count(word, option),
              "a file gives other counts than its bytes", word + " " + option);
  }
}

// Every 64th input in the format is also saved after one more pick: the file
// must be what the JSON writer makes of the same document, in the same order.
void check_save(std::string_view bytes, const json::Json& doc) {
  static const auto file = tavrin::fuzz::scratch_file("saved.json");
  tavrin::fuzz::remove_file(file);
  tavrin::engine::Stats stats(file, tavrin::null_log());
  stats.load_text(bytes);
  stats.record_pick("wada", "\xE0\xB7\x80");
  stats.wait_for_saves();
  json::Json want = doc;
  json::Json& options = want["wada"];
  if (options.is_null())
    options = json::Json::object();
  options["\xE0\xB7\x80"] = options.value("\xE0\xB7\x80", std::int64_t{0}) + 1;
  std::string error;
  const auto saved = json::read_text_file(file, &error);
  require(saved.has_value(), "the save left no file", error);
  require(*saved == json::dump(want, json::Style::pretty), "the save differs from the writer's",
          bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Never written: a fresh load has nothing to save.
  static const auto unsaved = tavrin::fuzz::scratch_file("never-saved.json");
  tavrin::engine::Stats stats(unsaved, tavrin::null_log());
  stats.load_text(bytes);
  (void)stats.should_auto_inject("wada", {});
  const auto parsed = json::parse(bytes);
  static std::size_t runs = 0;
  if (runs++ % 64 == 0)
    check_file_load(stats, bytes, parsed);
  if (!parsed.ok() || !parsed.value.is_object()) {
    require(stats.word_count() == 0, "a malformed file gave words", bytes);
    return 0;
  }
  const bool in_format = whole_file_in_format(parsed.value);
  // The loader reads events, not the document: it must still find every member once.
  if (in_format) {
    require(stats.word_count() == parsed.value.size(), "the loader found other words", bytes);
    if (runs % 64 == 1)
      check_save(bytes, parsed.value);
  }
  for (const auto& [word, record] : parsed.value.items()) {
    std::vector<std::string> options;
    if (record.is_object())
      for (const auto& [option, count] : record.items()) options.push_back(option);
    (void)stats.should_auto_inject(word, options);
    (void)stats.sort_by_frequency(word, options);
    if (in_format && is_normalised(word) && only_spelling(parsed.value, word))
      check_order(stats, word, record);
  }
  require(stats.save(), "a freshly loaded table claims unsaved picks");
  return 0;
}
