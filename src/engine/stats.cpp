#include "engine/stats.h"

namespace tavrin::engine {

struct Stats::Shared {
  std::filesystem::path file;
  LogFn log;
};

Stats::Stats(std::filesystem::path file, LogFn log)
    : shared_(std::make_shared<Shared>(Shared{std::move(file), std::move(log)})) {}
Stats::~Stats() = default;

void Stats::load() {}
bool Stats::save() { return true; }
void Stats::record_pick(std::string_view, std::string_view) {}
std::vector<std::string> Stats::sort_by_frequency(std::string_view,
                                                  const std::vector<std::string>& options) const {
  return options;
}
bool Stats::should_auto_inject(std::string_view, const std::vector<std::string>&) const {
  return false;
}
void Stats::wait_for_saves() {}

}  // namespace tavrin::engine
