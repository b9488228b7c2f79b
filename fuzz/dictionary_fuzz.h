// Shared body of the three dictionary loader targets: one of the three files
// holds the fuzzer's bytes, the other two are small fixed files, and the
// loaded tables are then queried with words taken from the input. The bytes
// are handed to the loader as read; every 64th input also goes through a real
// file, which must load the same tables.
#pragma once

#include <algorithm>
#include <cstddef>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/support/word_list.h"
#include "common/json.h"
#include "common/log.h"
#include "common/text.h"
#include "engine/dictionary.h"
#include "fuzz_support.h"

namespace tavrin::fuzz {

enum class FuzzedFile { english_words, sinhala_map, my_words };

// The fixed word list: three words of the queries beside the fillers that
// make it long enough to load.
inline const std::string& english_words() {
  static const std::string list = test::padded_word_list("hello\nmama\nwada\n");
  return list;
}
inline constexpr std::string_view kSinhalaMap =
    "{\"comment\": \"x\", \"mama\": [\"\xE0\xB6\xB8\xE0\xB6\xB8\"], "
    "\"wada\": [\"\xE0\xB7\x80\xE0\xB7\x90\xE0\xB6\xA9\", \"\xE0\xB7\x80\xE0\xB6\xAF\"]}";
inline constexpr std::string_view kMyWords = "{\"wada\": [\"\xE0\xB7\x80\xE0\xB6\xA9\"]}";

inline const engine::Dictionary::Files& dictionary_files() {
  static const engine::Dictionary::Files files = [] {
    engine::Dictionary::Files f{scratch_file("english_words.txt"), scratch_file("sinhala_map.json"),
                                scratch_file("my_words.json")};
    write_bytes(f.dict_path, english_words());
    write_bytes(f.map_path, kSinhalaMap);
    write_bytes(f.my_words_path, kMyWords);
    return f;
  }();
  return files;
}

inline engine::Dictionary::Source source_of(std::string name, std::string_view bytes) {
  engine::Dictionary::Source s;
  s.name = std::move(name);
  s.text = std::string(bytes);
  return s;
}

// The fixed files as the loader gets them, with the fuzzed one in its place.
inline engine::Dictionary::Sources sources_with(FuzzedFile which, std::string_view bytes) {
  return {source_of("english_words.txt",
                    which == FuzzedFile::english_words ? bytes : std::string_view(english_words())),
          source_of("sinhala_map.json", which == FuzzedFile::sinhala_map ? bytes : kSinhalaMap),
          source_of("my_words.json", which == FuzzedFile::my_words ? bytes : kMyWords)};
}

inline void query_all_ways(const engine::Dictionary& dict, std::string_view word) {
  (void)dict.is_english(word);
  (void)dict.in_english_dict(word);
  (void)dict.get_map_entries(word);
  for (const auto mode : {engine::LookupMode::sinhala_first, engine::LookupMode::english_first,
                          engine::LookupMode::singlish_always}) {
    require(!dict.lookup(word, mode).empty(), "lookup gave no candidate", word);
  }
}

// The lookup over every mode is the lookup target's business; here each word
// is asked in one mode, taking turns, so that the loaded tables are queried
// every way without repeating the same scan three times over.
inline void query_one_way(const engine::Dictionary& dict, std::string_view word, std::size_t turn) {
  static constexpr engine::LookupMode kModes[] = {engine::LookupMode::sinhala_first,
                                                  engine::LookupMode::english_first,
                                                  engine::LookupMode::singlish_always};
  (void)dict.is_english(word);
  (void)dict.in_english_dict(word);
  (void)dict.get_map_entries(word);
  require(!dict.lookup(word, kModes[turn % 3]).empty(), "lookup gave no candidate", word);
}

// Words worth asking about: the lines of a word list, the member names of a map.
inline std::vector<std::string> words_of(FuzzedFile which, std::string_view bytes,
                                         const json::ReadResult& parsed) {
  std::vector<std::string> words;
  if (which == FuzzedFile::english_words) {
    std::size_t start = 0;
    while (start <= bytes.size() && words.size() < 32) {
      const auto end = std::min(bytes.find('\n', start), bytes.size());
      words.emplace_back(bytes.substr(start, end - start));
      start = end + 1;
    }
    return words;
  }
  if (parsed.ok() && parsed.value.is_object())
    for (const auto& [key, value] : parsed.value.items()) {
      if (words.size() == 32)
        break;
      words.push_back(key);
    }
  return words;
}

// The loader's rule for a word list, restated. A line, trimmed of white
// space and not blank, is a word when it is valid UTF-8 of at most 128 bytes
// with no white space, control character or DEL in it. A list is refused
// when it is empty, holds fewer than 1,000 different words, or holds more
// lines that are not words than different words.
inline bool is_word_line(std::string_view w) {
  if (w.size() > 128)
    return false;
  for (const char ch : w) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 0x20 || c == 0x7F)
      return false;
  }
  return text::is_valid_utf8(w);
}

inline bool is_word_list(std::string_view bytes) {
  if (bytes.empty())
    return false;
  std::set<std::string> words;
  std::size_t others = 0;
  for (std::size_t start = 0; start <= bytes.size();) {
    const auto end = std::min(bytes.find('\n', start), bytes.size());
    const std::string_view line = text::trim_space(bytes.substr(start, end - start));
    start = end + 1;
    if (line.empty())
      continue;
    if (is_word_line(line))
      words.insert(text::to_lower(line));
    else
      ++others;
  }
  return !(words.size() < engine::Dictionary::kMinEnglishWords || others > words.size());
}

// What an option becomes in the tables: it is typed into an application, so
// its control characters other than tab are taken out.
inline std::string typed_form(std::string_view option) {
  std::string out;
  for (const char c : option)
    if (static_cast<unsigned char>(c) >= 0x20 || c == '\t')
      out += c;
  return out;
}

// A word list line made of lower-case letters only must be found as English.
inline void check_english_list(const engine::Dictionary& dict,
                               const std::vector<std::string>& lines) {
  for (const auto& line : lines) {
    const std::string_view w = text::trim_space(line);
    bool letters = !w.empty();
    for (const char c : w) letters = letters && c >= 'a' && c <= 'z';
    if (letters)
      require(dict.in_english_dict(w), "a listed word is not English", w);
  }
}

inline bool only_string_items(const json::Json& object) {
  for (const auto& [key, value] : object.items())
    if (value.is_array())
      for (const auto& item : value)
        if (!item.is_string())
          return false;
  return true;
}

inline bool lower_case_is_unique(const json::Json& object, const std::string& key) {
  int same = 0;
  for (const auto& [other, value] : object.items()) same += text::to_lower(other) == key;
  return same == 1;
}

// The strict reader keeps the last value of a repeated member, but the
// loader judges every occurrence; true when some member name repeats.
inline bool repeats_a_member(std::string_view bytes, const json::Json& object) {
  std::size_t members = 0;
  const auto count = [&members](int depth, json::Json::parse_event_t event, json::Json&) {
    if (depth == 1 && event == json::Json::parse_event_t::key)
      ++members;
    return true;
  };
  (void)json::Json::parse(bytes, count, false);
  return members != object.size();
}

// A file the strict reader refuses gives an empty table. A map whose arrays
// hold strings only must offer every option it lists under its key; one array
// item that is not a string makes the whole file malformed.
inline void check_map_file(const engine::Dictionary& dict, FuzzedFile which, std::string_view bytes,
                           const json::ReadResult& parsed) {
  const auto count = which == FuzzedFile::sinhala_map ? dict.map_count() : dict.personal_count();
  // The loader may read faster than the strict reader, but not more leniently.
  if (!parsed.ok())
    require(count == 0, "a malformed file was loaded", bytes);
  if (!parsed.ok() || !parsed.value.is_object() || repeats_a_member(bytes, parsed.value))
    return;
  if (!only_string_items(parsed.value)) {
    require(count == 0, "a file with a non-string option was partly loaded", bytes);
    return;
  }
  for (const auto& [key, value] : parsed.value.items()) {
    if (!value.is_array() || key != text::to_lower(key) || key != text::trim_word(key))
      continue;
    if (key.empty() || !lower_case_is_unique(parsed.value, key))
      continue;
    if (which == FuzzedFile::sinhala_map && key == "comment")
      continue;
    const auto entries = dict.get_map_entries(key);
    for (const auto& entry : entries)
      require(typed_form(entry) == entry, "an option keeps a control character",
              key + " -> " + entry);
    for (const auto& option : value) {
      const std::string s = typed_form(option.get_ref<const std::string&>());
      if (text::trim_space(s).empty())
        continue;  // a blank option is dropped: it would only erase the word
      require(std::find(entries.begin(), entries.end(), s) != entries.end(),
              "a listed option is missing", key + " -> " + s);
    }
  }
}

// Loads the bytes through a real file, as the program does, and requires the
// same tables as the load from memory.
inline void check_file_load(const engine::Dictionary& from_memory, FuzzedFile which,
                            std::string_view bytes, const std::vector<std::string>& words) {
  engine::Dictionary::Files files = dictionary_files();
  auto& target = which == FuzzedFile::english_words ? files.dict_path
                 : which == FuzzedFile::sinhala_map ? files.map_path
                                                    : files.my_words_path;
  target = scratch_file("fuzzed-input");
  write_bytes(target, bytes);
  engine::Dictionary dict(null_log());
  std::string error;
  require(dict.initialize(files, &error), "a readable word list was refused from a file", error);
  require(dict.english_count() == from_memory.english_count() &&
              dict.map_count() == from_memory.map_count() &&
              dict.personal_count() == from_memory.personal_count(),
          "a file loads other tables than its bytes", bytes);
  for (std::size_t i = 0; i < words.size() && i < 8; ++i)
    require(dict.get_map_entries(words[i]) == from_memory.get_map_entries(words[i]),
            "a file gives other options than its bytes", words[i]);
}

inline void run_dictionary_fuzz(FuzzedFile which, std::string_view bytes) {
  engine::Dictionary dict(null_log());
  std::string error;
  const bool loaded = dict.initialize_from(sources_with(which, bytes), &error);
  if (which == FuzzedFile::english_words) {
    require(loaded == is_word_list(bytes),
            loaded ? "a file that is no word list was loaded" : "a word list was refused",
            loaded ? std::string(bytes) : error);
    if (!loaded) {
      require(!error.empty(), "a word list was refused without a reason", bytes);
      require(dict.english_count() == 0 && dict.map_count() == 0,
              "a refused word list changed the tables", bytes);
      return;
    }
  }
  require(loaded, "a readable word list was refused", error);
  const auto parsed = which == FuzzedFile::english_words ? json::ReadResult{} : json::parse(bytes);
  const auto words = words_of(which, bytes, parsed);
  // Long words are the lookup target's business; here the tables are.
  for (std::size_t i = 0; i < words.size() && i < 8; ++i)
    query_one_way(dict, std::string_view(words[i]).substr(0, 64), i);
  query_all_ways(dict, "wada");
  if (which == FuzzedFile::english_words)
    check_english_list(dict, words);
  else
    check_map_file(dict, which, bytes, parsed);
  static std::size_t runs = 0;
  if (runs++ % 64 == 0)
    check_file_load(dict, which, bytes, words);
}

}  // namespace tavrin::fuzz
