// Reading and writing the system's JSON files. Files are read strictly
// (UTF-8 only; a byte-order mark, NaN, lone surrogates are malformed) and
// written whole through a temporary file renamed over the target.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/file_read.h"

namespace tavrin::json {

using Json = nlohmann::ordered_json;  // member order kept as read and as inserted

struct ReadResult {
  enum class Status { ok, not_found, unreadable, malformed };
  Status status = Status::ok;
  Json value;         // valid when status == ok
  std::string error;  // the reader's or the system's description otherwise

  bool ok() const { return status == Status::ok; }
};

// Parses a whole document. A repeated member keeps its first place and its last value.
ReadResult parse(std::string_view text);

// The faults that the library's own parser lets through and every reader of
// the system's files must refuse: a byte-order mark, a NUL byte (the library
// takes it for the end of the input) and nesting deeper than 512 levels.
// Returns the description of the first one, or nothing. `parse` and
// `sax_parse` apply it; anything else that reads through the library must
// call it first.
std::optional<std::string> precheck(std::string_view text);

// The events of a streaming read (sax_parse), in the document's order. Each
// returns false to stop the read there. A string or a key may be moved from.
class SaxHandler {
 public:
  virtual bool null() = 0;
  virtual bool boolean(bool value) = 0;
  virtual bool number_integer(std::int64_t value) = 0;    // a whole number below 0
  virtual bool number_unsigned(std::uint64_t value) = 0;  // a whole number from 0 up
  // Any other number; `as_written` is its text in the document.
  virtual bool number_float(double value, const std::string& as_written) = 0;
  virtual bool string(std::string& value) = 0;
  virtual bool key(std::string& name) = 0;  // a member's name, before its value
  virtual bool start_object() = 0;
  virtual bool end_object() = 0;
  virtual bool start_array() = 0;
  virtual bool end_array() = 0;

 protected:
  ~SaxHandler() = default;
};

// Reads `text` as strictly as `parse` (precheck included) and hands its
// values to `handler` instead of building a document, which for a large
// object costs far more than whatever the reader fills. True when the whole
// text was read. False when the handler stopped the read (`syntax_error` is
// left as it was) or the text is malformed (`syntax_error` gets the same
// description `parse` would give).
bool sax_parse(std::string_view text, SaxHandler& handler, std::string* syntax_error);

// Appends `s` to `out` as a JSON string, escaped as `dump` writes it in the
// pretty style (non-ASCII as itself). When `s` is not UTF-8, returns false
// with the library's description in `error` and leaves `out` as it was.
bool append_quoted(std::string& out, std::string_view s, std::string* error);

// Reads and parses a file through files::read_regular_file: a path that is
// not a regular file, or one over `max_bytes`, is unreadable with the reason.
ReadResult read_file(const std::filesystem::path& path,
                     std::uint64_t max_bytes = files::kJsonLimit);

// Whole-file text I/O. `error` gets the description of a failure: the
// system's, or why the file was refused (see files::read_regular_file).
std::optional<std::string> read_text_file(const std::filesystem::path& path, std::string* error,
                                          bool* not_found = nullptr,
                                          std::uint64_t max_bytes = files::kJsonLimit);
// Writes to a temporary file in the same folder, flushes it to disk and
// renames it over `path`, so readers see the old file or the new one, never
// a part. Returns false and sets `error` when the file could not be written.
bool write_file_atomic(const std::filesystem::path& path, std::string_view contents,
                       std::string* error);

// A process killed in the middle of `write_file_atomic` leaves its temporary
// file (NAME.tmp-PID-N) behind. Removes those in `dir` whose writer is no
// longer running and returns how many it removed; the files of live writers,
// this process's own included, are left alone.
int remove_abandoned_temp_files(const std::filesystem::path& dir);

enum class Style {
  pretty,        // two-space indent, non-ASCII as itself
  pretty_ascii,  // two-space indent, non-ASCII as \uXXXX
  one_line,      // one line, ", " and ": " separators, non-ASCII as \uXXXX
};
std::string dump(const Json& value, Style style);
bool write_file(const std::filesystem::path& path, const Json& value, Style style,
                std::string* error);

// Truthiness of a flag read from a file: false, 0, "", null, [] and {} are off.
bool truthy(const Json& value);

}  // namespace tavrin::json
