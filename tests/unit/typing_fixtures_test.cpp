// Every key script in tests/fixtures/typing/ typed through the real
// interpreter into the simulated desktop, over the dictionary of that
// folder: one test per file. A script's `expect` lines say what the
// application's text must be; after every key the driver also checks that
// no key took away text that was already settled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "../support/fake_document.h"
#include "convert/command.h"
#include "convert/key_script.h"
#include "engine/dictionary.h"
#include "engine/stats.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using convert::Step;
using testing::shown;

const fs::path kFolder = fs::path(TAVRIN_TEST_FIXTURES_DIR) / "typing";

std::vector<fs::path> fixture_files() {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const fs::directory_entry& entry : fs::directory_iterator(kFolder, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".keys")
      files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

// The folder's dictionary, read once for all the files. No personal words:
// a fixture types the same on every machine.
const engine::Dictionary& folder_dictionary(std::string& error) {
  static std::string load_error;
  static const std::unique_ptr<engine::Dictionary> dictionary = [] {
    auto d = std::make_unique<engine::Dictionary>(null_log());
    engine::Dictionary::Source no_personal_words{"my_words.json", std::nullopt, "", true};
    if (!d->initialize_from(
            {engine::Dictionary::read_source(kFolder / "data/english_words.txt"),
             engine::Dictionary::read_source(kFolder / "data/sinhala_map.json"), no_personal_words},
            &load_error))
      load_error =
          "the dictionary in " + (kFolder / "data").string() + " does not load: " + load_error;
    return d;
  }();
  error = load_error;
  return *dictionary;
}

// A folder for the pick history of one run, removed at the end.
struct Scratch {
  fs::path dir;
  explicit Scratch(const std::string& tag)
      : dir(fs::temp_directory_path() /
            ("tavrin-typing-" + tag + "-" + std::to_string(::getpid()))) {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

// The key events of one step, in the order the script types them.
std::vector<std::string> events_of(const Step& step) {
  const std::string name = step.name.empty() ? "(no name)" : step.name;
  switch (step.kind) {
    case Step::Kind::down:
      return {"down " + name};
    case Step::Kind::up:
      return {"up " + name};
    case Step::Kind::press:
      return {"down " + name, "up " + name};
    case Step::Kind::type: {
      std::vector<std::string> events;
      for (std::size_t i = 0; i < step.name.size();) {
        const std::size_t n = testing::char_length(step.name, i);
        const std::string ch = step.name.substr(i, n);
        const std::string key = ch == " " ? "space" : ch == "\t" ? "tab" : ch;
        events.push_back("down " + key);
        events.push_back("up " + key);
        i += n;
      }
      return events;
    }
    case Step::Kind::pick:
    case Step::Kind::cancel:
    case Step::Kind::expect:
      break;
  }
  return {};
}

bool ends_at_word_end(std::string_view text) {
  return !text.empty() &&
         std::string_view(" \n\t!,.:;?").find(text.back()) != std::string_view::npos;
}

// One file run step by step, with the text after every key kept.
//
// What it checks beside the `expect` lines: once the text ends at a word's
// end (white space or a mark that ends words) with no chooser open, the
// word before it is settled, and no later key or chooser decision takes
// any of that text away; only the user's own Backspace may. A replacement
// that erases one character too many, or a chooser that erases the text
// before its word, breaks this at once. The Wijesekera layout rewrites its
// own output across such characters, so the check rests while it is on.
class FixtureRun {
 public:
  FixtureRun(const fs::path& file, const engine::Dictionary& dictionary, engine::Stats& stats)
      : file_(file), script_(dictionary, stats, choosers_, null_log()) {
    script_.on_each_key([this](int line) { after_key(line); });
  }

  // Runs the steps; the first failure ends the run and is returned.
  std::string run(const std::vector<Step>& steps) {
    for (const Step& step : steps) {
      if (step.line != event_line_) {
        event_line_ = step.line;
        events_ = events_of(step);
        next_event_ = 0;
      }
      try {
        script_.run_step(step);
      } catch (const convert::ExpectationFailed& e) {
        return where() + e.message + "\n" + trace();
      } catch (const convert::UsageError& e) {
        return where() + e.message + "\n" + trace();
      }
      if (!failure_.empty())
        return failure_;
      if (step.kind == Step::Kind::pick || step.kind == Step::Kind::cancel)
        check_settled("after " +
                      std::string(step.kind == Step::Kind::pick ? "the pick" : "cancel"));
      if (!failure_.empty())
        return failure_;
      if (step.kind == Step::Kind::expect)
        trace_.clear();
    }
    if (script_.chooser_open())
      return file_.string() +
             ": the script ends with a chooser open (settle it with pick or cancel)";
    return {};
  }

 private:
  struct Traced {
    int line;
    std::string event;
    std::string text;
  };

  std::string where() const { return file_.string() + ": "; }

  void after_key(int line) {
    const std::string event =
        next_event_ < events_.size() ? events_[next_event_] : std::string("a key");
    ++next_event_;
    trace_.push_back({line, event, script_.text()});
    if (event == "down f8")
      wijesekera_ = (++f8_presses_ % 4) == 2;  // hybrid, singlish, wijesekera, paused
    if (event == "down backspace") {
      settled_.clear();
      return;
    }
    check_settled("at line " + std::to_string(line) + ", " + event);
  }

  void check_settled(const std::string& when) {
    if (!failure_.empty())
      return;
    const std::string& text = script_.text();
    if (wijesekera_) {
      settled_.clear();
      return;
    }
    if (!text.starts_with(settled_)) {
      failure_ = where() + "text that was settled was taken away " + when + ": it was " +
                 shown(settled_) + ", the text is now " + shown(text) + "\n" + trace();
      return;
    }
    if (!script_.chooser_open() && ends_at_word_end(text))
      settled_ = text;
  }

  std::string trace() const {
    if (trace_.empty())
      return "no key since the last expect";
    std::ostringstream out;
    out << "the text after each key since the last expect:";
    const std::string* before = nullptr;
    for (const Traced& t : trace_) {
      // A key-up that changed nothing adds nothing to read.
      if (!(before != nullptr && *before == t.text && t.event.starts_with("up ")))
        out << "\n  line " << t.line << ", " << t.event << ": " << shown(t.text);
      before = &t.text;
    }
    if (!choosers_.str().empty())
      out << "\nchoosers shown:\n" << choosers_.str();
    return out.str();
  }

  fs::path file_;
  std::ostringstream choosers_;
  convert::KeyScript script_;
  int event_line_ = 0;
  std::vector<std::string> events_;
  std::size_t next_event_ = 0;
  std::vector<Traced> trace_;
  std::string settled_;
  int f8_presses_ = 0;
  bool wijesekera_ = false;
  std::string failure_;
};

class TypingFixture : public ::testing::TestWithParam<fs::path> {};

TEST_P(TypingFixture, TypesItsExpectedText) {
  const fs::path& file = GetParam();
  std::string error;
  const engine::Dictionary& dictionary = folder_dictionary(error);
  ASSERT_EQ(error, "");

  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file << " cannot be read";
  std::vector<Step> steps;
  try {
    steps = convert::parse_script(in);
  } catch (const convert::UsageError& e) {
    FAIL() << file.string() << ": " << e.message;
  }
  ASSERT_TRUE(std::any_of(steps.begin(), steps.end(),
                          [](const Step& s) { return s.kind == Step::Kind::expect; }))
      << file << " has no expect line: it would check nothing";

  const Scratch scratch(file.stem().string());
  engine::Stats stats(scratch.dir / "usage_stats.json", null_log());
  std::string failure;
  {
    FixtureRun run(file, dictionary, stats);
    failure = run.run(steps);
  }
  stats.wait_for_saves();
  if (!failure.empty())
    ADD_FAILURE() << failure;
}

std::string test_name(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.stem().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Files, TypingFixture, ::testing::ValuesIn(fixture_files()), test_name);

// A folder that is missing or empty would otherwise run no test at all.
TEST(TypingFixtures, FolderHoldsScripts) {
  EXPECT_FALSE(fixture_files().empty()) << "no *.keys file in " << kFolder;
}

}  // namespace
}  // namespace tavrin
