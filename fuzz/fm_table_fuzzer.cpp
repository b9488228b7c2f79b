// The FM table builder over any fm_abhaya.json bytes. Both tables must hold
// no empty key and be sorted longest key first; a file that gives no table
// leaves every text unchanged; the scans must not fail on the file's own
// keys and values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/json.h"
#include "common/log.h"
#include "common/text.h"
#include "engine/fm_converter.h"
#include "fuzz_support.h"

namespace engine = tavrin::engine;
using tavrin::fuzz::require;

namespace {

void check_sorted(const engine::FmTable& table, const char* which) {
  std::size_t previous = SIZE_MAX;
  for (const auto& entry : table.entries()) {
    require(!entry.key.empty(), which);
    require(entry.key.size() <= previous, which);
    previous = entry.key.size();
  }
}

constexpr std::string_view kSample =
    "fl lf fl1 \xE0\xB6\x9A\xE0\xB7\x99 \xE0\xB6\x9A abc \xF0\x9F\x98\x80";

void convert_both_ways(engine::FmConverter& fm, std::string_view s) {
  const std::string a = fm.fm_to_unicode(s);
  const std::string b = fm.unicode_to_fm(s);
  if (fm.forward_table().empty())
    require(a == s, "an empty table changed text", s);
  if (fm.reverse_table().empty())
    require(b == s, "an empty table changed text", s);
}

bool same_entries(const engine::FmTable& a, const engine::FmTable& b) {
  if (a.entries().size() != b.entries().size())
    return false;
  for (std::size_t i = 0; i < a.entries().size(); ++i)
    if (a.entries()[i].key != b.entries()[i].key || a.entries()[i].value != b.entries()[i].value)
      return false;
  return true;
}

// Every 64th input also goes through a real file, as the program reads it,
// and must build the same tables as its bytes handed over directly.
void check_file_load(engine::FmConverter& from_memory, std::string_view bytes) {
  static const auto file = tavrin::fuzz::scratch_file("fm_abhaya.json");
  tavrin::fuzz::write_bytes(file, bytes);
  engine::FmConverter fm(file, tavrin::null_log());
  require(same_entries(fm.forward_table(), from_memory.forward_table()) &&
              same_entries(fm.reverse_table(), from_memory.reverse_table()),
          "a file builds other tables than its bytes", bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  engine::FmConverter fm(engine::FmConverter::TableText{std::string(bytes)}, tavrin::null_log());
  static std::size_t runs = 0;
  if (runs++ % 64 == 0)
    check_file_load(fm, bytes);
  check_sorted(fm.forward_table(), "forward table has an empty key or is out of order");
  check_sorted(fm.reverse_table(), "reverse table has an empty key or is out of order");
  convert_both_ways(fm, kSample);
  const auto parsed = tavrin::json::parse(bytes);
  if (!parsed.ok() || !parsed.value.is_object() || !parsed.value.contains("mappings"))
    return 0;
  const auto& mappings = parsed.value["mappings"];
  if (!mappings.is_object())
    return 0;
  for (const char* group : {"singles", "combos"}) {
    if (!mappings.contains(group) || !mappings[group].is_object())
      continue;
    std::string keys;
    for (const auto& [key, value] : mappings[group].items()) {
      keys += key;
      if (value.is_string())
        keys += value.get<std::string>();
    }
    convert_both_ways(fm, keys);
  }
  return 0;
}
