// Saves without end until it is killed: one pick through the pick counter
// (which saves usage_stats.json on its own thread), a new generation of each
// styled file, and a flip of the start-with-Windows choice. Each restart goes
// on from what the files hold.
// Usage: torn_write_helper FOLDER [--in-place]
// --in-place writes the styled files straight over themselves instead, the
// unsafe way, so that the test can show it would notice a torn file.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/json.h"
#include "common/log.h"
#include "engine/stats.h"
#include "tavrin/startup.h"
#include "torn_write_files.h"

namespace crash = tavrin::crash;
namespace json = tavrin::json;

namespace {

std::uint64_t next_generation(const std::filesystem::path& file) {
  const auto r = json::read_file(file);
  if (!r.ok() || !r.value.is_object() || !r.value.contains("generation"))
    return 0;
  return r.value["generation"].get<std::uint64_t>() + 1;
}

std::uint64_t picks_so_far(const std::filesystem::path& file) {
  const auto r = json::read_file(file);
  crash::Counts c;
  return r.ok() && crash::counts_of(r.value, c) ? crash::total(c) : 0;
}

bool write_in_place(const std::filesystem::path& path, const json::Json& doc, json::Style style) {
  const std::string text = json::dump(doc, style);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (std::size_t i = 0; i < text.size() && out; i += 512) {
    out.write(text.data() + i,
              static_cast<std::streamsize>(std::min<std::size_t>(512, text.size() - i)));
    out.flush();
  }
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || (argc == 3 && std::strcmp(argv[2], "--in-place") != 0) || argc > 3) {
    std::fprintf(stderr, "usage: torn_write_helper FOLDER [--in-place]\n");
    return 2;
  }
  const bool in_place = argc == 3;
  const std::filesystem::path dir = argv[1];
  const auto stats_file = dir / "usage_stats.json";
  tavrin::engine::Stats stats(stats_file, tavrin::null_log());
  stats.load();
  std::uint64_t k = picks_so_far(stats_file);
  std::uint64_t g[std::size(crash::kStyledFiles)];
  for (std::size_t f = 0; f < std::size(crash::kStyledFiles); ++f)
    g[f] = next_generation(dir / crash::kStyledFiles[f].name);
  tavrin::startup::Startup startup(dir, nullptr, tavrin::null_log());

  for (;;) {
    const crash::Pick p = crash::pick(k++);
    stats.record_pick(p.word, p.option);
    stats.wait_for_saves();
    for (std::size_t f = 0; f < std::size(crash::kStyledFiles); ++f) {
      std::string error;
      const auto& file = crash::kStyledFiles[f];
      const auto doc = crash::styled_document(g[f]++);
      const bool ok = in_place ? write_in_place(dir / file.name, doc, file.style)
                               : json::write_file(dir / file.name, doc, file.style, &error);
      if (!ok) {
        std::fprintf(stderr, "could not write %s: %s\n", file.name, error.c_str());
        return 1;
      }
    }
    startup.toggle();
  }
}
