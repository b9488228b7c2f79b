// Kills a process with SIGKILL at random moments while it saves the user's
// files, many times over, and checks after every kill that each file reads
// as a whole file of some generation not older than the last one seen: the
// old content or the new, never a part or a mix.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/json.h"
#include "tavrin/startup.h"
#include "torn_write_files.h"

extern char** environ;

namespace crash = tavrin::crash;
namespace json = tavrin::json;
namespace fs = std::filesystem;

namespace {

int kills_wanted() {
  const char* v = std::getenv("TAVRIN_TORN_KILLS");
  return v && std::atoi(v) > 0 ? std::atoi(v) : 1000;
}

pid_t start_helper(const fs::path& dir, bool in_place) {
  std::string helper = TAVRIN_TORN_WRITE_HELPER, folder = dir.string(), flag = "--in-place";
  char* argv[] = {helper.data(), folder.data(), in_place ? flag.data() : nullptr, nullptr};
  pid_t pid = -1;
  if (posix_spawn(&pid, helper.c_str(), nullptr, nullptr, argv, environ) != 0)
    return -1;
  return pid;
}

struct Tally {
  int kills = 0;
  int unreadable = 0;       // missing after it once existed, or not valid JSON
  int mixed = 0;            // valid JSON that is no whole generation
  int went_back = 0;        // an older generation than one already seen
  int temp_files_seen = 0;  // kills that left a write's temporary file behind
  std::string first_fault;

  void fault(int& counter, const std::string& what) {
    ++counter;
    if (first_fault.empty())
      first_fault = what + " after kill " + std::to_string(kills);
  }
};

class Checker {
 public:
  explicit Checker(fs::path dir) : dir_(std::move(dir)) {}

  void check_all(Tally& t) {
    check_stats(t);
    for (std::size_t f = 0; f < std::size(crash::kStyledFiles); ++f) check_styled(t, f);
    check_startup(t);
  }
  std::uint64_t picks() const { return picks_; }
  std::uint64_t generation(std::size_t f) const { return generations_[f]; }

 private:
  // Reads a file that must be whole; nullopt when it does not exist yet.
  std::optional<json::Json> read(Tally& t, const char* name, bool& existed) {
    const auto r = json::read_file(dir_ / name);
    if (r.status == json::ReadResult::Status::not_found) {
      if (existed)
        t.fault(t.unreadable, std::string(name) + " vanished");
      return std::nullopt;
    }
    existed = true;
    if (!r.ok()) {
      t.fault(t.unreadable, std::string(name) + ": " + r.error);
      return std::nullopt;
    }
    return r.value;
  }

  void check_stats(Tally& t) {
    const auto doc = read(t, "usage_stats.json", stats_existed_);
    if (!doc)
      return;
    crash::Counts c;
    if (!crash::counts_of(*doc, c))
      return t.fault(t.mixed, "usage_stats.json has a foreign shape");
    const std::uint64_t k = crash::total(c);
    if (c != crash::counts_after(k))
      return t.fault(t.mixed, "usage_stats.json is no whole table");
    if (k < picks_)
      return t.fault(t.went_back, "usage_stats.json lost picks");
    picks_ = k;
  }

  void check_styled(Tally& t, std::size_t f) {
    const char* name = crash::kStyledFiles[f].name;
    const auto doc = read(t, name, styled_existed_[f]);
    if (!doc)
      return;
    if (!doc->is_object() || !doc->contains("generation") || !(*doc)["generation"].is_number())
      return t.fault(t.mixed, std::string(name) + " has no generation");
    const auto g = (*doc)["generation"].get<std::uint64_t>();
    if (*doc != crash::styled_document(g))
      return t.fault(t.mixed, std::string(name) + " is mixed");
    if (g < generations_[f])
      return t.fault(t.went_back, std::string(name) + " went back");
    generations_[f] = g;
  }

  void check_startup(Tally& t) {
    std::string error;
    bool not_found = false;
    const auto text = json::read_text_file(dir_ / "startup.json", &error, &not_found);
    if (!text) {
      if (startup_existed_)
        t.fault(t.unreadable, "startup.json: " + error);
      return;
    }
    startup_existed_ = true;
    if (*text != tavrin::startup::file_text(true) && *text != tavrin::startup::file_text(false))
      t.fault(t.mixed, "startup.json holds neither choice");
  }

  fs::path dir_;
  std::uint64_t picks_ = 0;
  std::uint64_t generations_[std::size(crash::kStyledFiles)] = {};
  bool stats_existed_ = false, startup_existed_ = false;
  bool styled_existed_[std::size(crash::kStyledFiles)] = {};
};

int count_temp_files(const fs::path& dir) {
  int n = 0;
  for (const auto& e : fs::directory_iterator(dir))
    n += e.path().filename().string().find(".tmp-") != std::string::npos;
  return n;
}

// Starts and kills the helper `kills` times, checking the files after each kill.
struct Campaign {
  Tally tally;
  std::uint64_t picks = 0, generations[std::size(crash::kStyledFiles)] = {};
  int temp_files_left = 0;
  double seconds = 0;
};

Campaign run_campaign(const fs::path& dir, int kills, bool in_place) {
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::mt19937 rng(20261220);
  std::uniform_int_distribution<int> delay_us(0, 40'000);
  Checker checker(dir);
  Campaign c;
  Tally& t = c.tally;
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < kills; ++i) {
    const pid_t pid = start_helper(dir, in_place);
    if (pid <= 0) {
      ADD_FAILURE() << "could not start " << TAVRIN_TORN_WRITE_HELPER;
      break;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(rng)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFSIGNALED(status)) {
      ADD_FAILURE() << "the helper ended by itself, status " << status;
      break;
    }
    ++t.kills;
    const int temps = count_temp_files(dir);
    t.temp_files_seen += temps > c.temp_files_left;
    c.temp_files_left = temps;
    checker.check_all(t);
  }
  c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  c.picks = checker.picks();
  for (std::size_t f = 0; f < std::size(crash::kStyledFiles); ++f)
    c.generations[f] = checker.generation(f);
  fs::remove_all(dir);
  return c;
}

fs::path scratch_dir(const char* what) {
  return fs::temp_directory_path() /
         ("tavrin-torn-" + std::string(what) + "-" + std::to_string(::getpid()));
}

}  // namespace

TEST(TornWrites, EveryKillLeavesWholeFiles) {
  const Campaign c = run_campaign(scratch_dir("atomic"), kills_wanted(), false);
  const Tally& t = c.tally;
  std::printf(
      "%d kills in %.1f s: %d unreadable, %d mixed, %d went back; %d kills left a "
      "temporary file (%d in the folder at the end); reached %llu picks and generations "
      "%llu/%llu/%llu\n",
      t.kills, c.seconds, t.unreadable, t.mixed, t.went_back, t.temp_files_seen, c.temp_files_left,
      static_cast<unsigned long long>(c.picks), static_cast<unsigned long long>(c.generations[0]),
      static_cast<unsigned long long>(c.generations[1]),
      static_cast<unsigned long long>(c.generations[2]));
  EXPECT_EQ(t.unreadable, 0) << t.first_fault;
  EXPECT_EQ(t.mixed, 0) << t.first_fault;
  EXPECT_EQ(t.went_back, 0) << t.first_fault;
  // The kills must have landed in the middle of writes, or they prove nothing.
  EXPECT_GT(t.temp_files_seen, t.kills / 20);
  EXPECT_GT(c.picks, 0u);
}

// The same kills against files written straight over themselves: the checks
// above must catch the torn files this leaves.
TEST(TornWrites, InPlaceWritesAreCaught) {
  const Campaign c = run_campaign(scratch_dir("in-place"), 100, true);
  const Tally& t = c.tally;
  std::printf("in place: %d kills, %d unreadable, %d mixed\n", t.kills, t.unreadable, t.mixed);
  EXPECT_GT(t.unreadable + t.mixed, 0);
}
