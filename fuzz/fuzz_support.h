// Helpers shared by the fuzz targets: a private scratch folder for the
// loaders that read files, and small oracles that every target may use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

#include "common/text.h"

namespace tavrin::fuzz {

inline constexpr std::string_view kScratchPrefix = "tavrin-fuzz-";

// libFuzzer ends its runs without running exit handlers, so the folders of
// earlier runs whose process is gone are removed here.
inline void remove_stale_scratch(const std::filesystem::path& base) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(base, ec)) {
    const std::string name = e.path().filename().string();
    if (name.rfind(kScratchPrefix, 0) != 0)
      continue;
    const std::string pid = name.substr(kScratchPrefix.size());
    std::error_code ignored;
    if (!std::filesystem::exists("/proc/" + pid, ignored))
      std::filesystem::remove_all(e.path(), ignored);
  }
}

// One folder per fuzzer process. Loaders are given real paths because that
// is how the program reaches them.
inline const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path base = "/dev/shm";
    std::error_code ec;
    if (!std::filesystem::is_directory(base, ec))
      base = std::filesystem::temp_directory_path();
    remove_stale_scratch(base);
    auto d = base / (std::string(kScratchPrefix) + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_dir(), ignored);
    });
    return d;
  }();
  return dir;
}

inline std::filesystem::path scratch_file(std::string_view name) {
  return scratch_dir() / name;
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline void remove_file(const std::filesystem::path& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// A broken property is reported as a crash, so libFuzzer keeps the input.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "property broken: %s [%s]\n", what, text::hex_code_points(detail).c_str());
  std::abort();
}

inline void require(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok)
    fail(what, detail);
}

}  // namespace tavrin::fuzz
