// Every reader of a file from outside the program, given a path that is not
// a plain file of a sane size: a pipe nobody writes to (opening it would wait
// for ever), a link to /dev/zero (reading it never ends) and a file far over
// the size its kind ever has. Each must return within seconds and say, in
// the system's warning line, which file it could not load and why.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "../support/bounded.h"
#include "../support/word_list.h"
#include "common/file_read.h"
#include "common/text.h"
#include "engine/dictionary.h"
#include "engine/fm_converter.h"
#include "engine/stats.h"
#include "tavrin/app_filter.h"
#include "tavrin/startup.h"
#include "tavrin/themes.h"

namespace fs = std::filesystem;
namespace files = tavrin::files;
using tavrin::engine::Dictionary;

namespace {

using Lines = std::vector<std::string>;

struct Reader {
  const char* file;       // the file's name in the folder
  std::uint64_t limit;    // the most its reader takes
  std::string line_head;  // the line that names the file, up to the reason
  std::function<Lines(const fs::path& dir)> load;
};

tavrin::LogFn into(Lines& lines) {
  return [&lines](std::string_view l) { lines.emplace_back(l); };
}

void write(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

Lines load_dictionary(const fs::path& dir) {
  Lines lines;
  Dictionary dict(into(lines));
  std::string why;
  if (!dict.initialize(Dictionary::default_files({dir, dir}), &why))
    lines.push_back("[Dictionary] Error: could not load english_words.txt \u2014 " + why);
  return lines;
}

const std::string kCouldNot = " Warning: could not load ";
const std::string kDash = " \u2014 ";

std::vector<Reader> readers() {
  return {
      {"english_words.txt", files::kWordListLimit,
       "[Dictionary] Error: could not load english_words.txt" + kDash, load_dictionary},
      {"sinhala_map.json", files::kJsonLimit,
       "[Dictionary]" + kCouldNot + "sinhala_map.json" + kDash, load_dictionary},
      {"my_words.json", files::kJsonLimit, "[Dictionary]" + kCouldNot + "my_words.json" + kDash,
       load_dictionary},
      {"usage_stats.json", files::kJsonLimit, "[Stats]" + kCouldNot + "usage_stats.json" + kDash,
       [](const fs::path& dir) {
         Lines lines;
         tavrin::engine::Stats stats(dir / "usage_stats.json", into(lines));
         stats.load();
         return lines;
       }},
      {"fm_abhaya.json", files::kJsonLimit, "[FMConverter]" + kCouldNot + "fm_abhaya.json" + kDash,
       [](const fs::path& dir) {
         Lines lines;
         tavrin::engine::FmConverter fm(dir / "fm_abhaya.json", into(lines));
         fm.forward_table();
         return lines;
       }},
      {"disabled_apps.json", files::kJsonLimit,
       "[AppFilter]" + kCouldNot + "disabled_apps.json" + kDash,
       [](const fs::path& dir) {
         Lines lines;
         tavrin::AppFilter filter(
             dir / "disabled_apps.json", [] { return std::string(); }, into(lines));
         filter.load();
         return lines;
       }},
      {"config.json", files::kJsonLimit, "[Theme]" + kCouldNot + "config.json" + kDash,
       [](const fs::path& dir) {
         Lines lines;
         tavrin::themes::Themes themes;
         themes.load(dir / "config.json", into(lines));
         return lines;
       }},
      {"startup.json", files::kJsonLimit, "[Startup]" + kCouldNot + "startup.json" + kDash,
       [](const fs::path& dir) {
         Lines lines;
         tavrin::startup::Startup startup(
             dir, [](bool) {}, into(lines));
         startup.sync();
         return lines;
       }},
  };
}

struct Hostile {
  const char* what;
  std::function<void(const fs::path& file, std::uint64_t limit)> make;
  std::function<std::string(std::uint64_t limit)> reason;
};

std::vector<Hostile> hostile_files() {
  return {
      {"a pipe nobody writes to",
       [](const fs::path& f, std::uint64_t) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       [](std::uint64_t) { return std::string("it is a pipe, not a regular file"); }},
      {"a link to /dev/zero",
       [](const fs::path& f, std::uint64_t) { fs::create_symlink("/dev/zero", f); },
       [](std::uint64_t) { return std::string("it is a device, not a regular file"); }},
      {"a file one byte over the limit (sparse)",
       [](const fs::path& f, std::uint64_t limit) {
         std::ofstream(f).close();
         fs::resize_file(f, limit + 1);
       },
       [](std::uint64_t limit) {
         return "it is " + tavrin::text::with_thousands(limit + 1) + " bytes, more than the " +
                std::to_string(limit / files::kMiB) + " MiB this file may hold";
       }},
  };
}

}  // namespace

TEST(OutsideFiles, EveryReaderRefusesPipesDevicesAndHugeFilesAtOnceAndSaysWhy) {
  const fs::path base =
      fs::temp_directory_path() / ("tavrin-outside-files-" + std::to_string(::getpid()));
  for (const Reader& reader : readers()) {
    for (const Hostile& hostile : hostile_files()) {
      SCOPED_TRACE(std::string(reader.file) + ", " + hostile.what);
      fs::remove_all(base);
      fs::create_directories(base);
      // The other files are sound, so the line can only be about this one.
      const std::string words = tavrin::test::padded_word_list("hello\nworld\n");
      for (const auto& [name, sound] :
           {std::pair{"english_words.txt", words.c_str()}, std::pair{"sinhala_map.json", "{}"}})
        if (name != std::string(reader.file))
          write(base / name, sound);
      hostile.make(base / reader.file, reader.limit);
      const auto run = tavrin::test::run_bounded([&] {
        std::string out;
        for (const auto& line : reader.load(base)) out += line + "\n";
        return out;
      });
      ASSERT_TRUE(run.finished) << "the load did not return within 5 s (or ran out of memory)";
      const std::string expected = reader.line_head + hostile.reason(reader.limit);
      EXPECT_NE(("\n" + run.result).find("\n" + expected), std::string::npos)
          << "expected a line starting \"" << expected << "\", got:\n"
          << run.result;
    }
  }
  fs::remove_all(base);
}
