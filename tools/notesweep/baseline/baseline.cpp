/*
 * Reads an earlier report through a BaselineSource, a window at a time, so the whole text need not
 * be in memory. Bytes pass from the source through WithoutMark into JsonPullReader, and
 * parse_baseline sends each top-level member to the function for its shape, then picks the form
 * from the members seen. BaselineTexts stores strings that must outlive the window, and the result
 * shares ownership of it. FileSet is a hash set of paths that uses the same storage.
 */
#include "baseline/baseline.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "baseline/json_pull_reader.hpp"
#include "baseline/report_shapes.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kNotJson = "not JSON (at byte ";
constexpr std::string_view kNotReport = "not a JSON or SARIF report of notesweep";
constexpr std::string_view kOtherTool = "a SARIF log of another tool, not of notesweep";
constexpr std::string_view kNoRun = "a SARIF log without a run";
constexpr std::string_view kSarifVersion = "2.1.0";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A text held in memory, handed out a window at a time.
class TextSource : public BaselineSource {
 public:
  explicit TextSource(std::string_view text) : rest_(text) {}
  std::optional<std::size_t> read(char* buffer, std::size_t room, std::string&) override {
    const std::size_t n = std::min(room, rest_.size());
    std::memcpy(buffer, rest_.data(), n);
    rest_.remove_prefix(n);
    return n;
  }

 private:
  std::string_view rest_;
};

// A source whose text may open with a byte-order mark, handed on without it.
class WithoutMark : public BaselineSource {
 public:
  explicit WithoutMark(BaselineSource& source) : source_(source) {}
  std::optional<std::size_t> read(char* buffer, std::size_t room, std::string& reason) override {
    if (!checked_) {
      // The first bytes, up to the mark's length, decide.
      while (have_ < kByteOrderMark.size()) {
        // A source may return fewer bytes than asked for, so the head is filled in a loop. A text
        // shorter than three bytes leaves it partly filled.
        const std::optional<std::size_t> n =
            source_.read(head_ + have_, kByteOrderMark.size() - have_, reason);
        if (!n) return std::nullopt;
        if (*n == 0) break;
        have_ += *n;
      }
      checked_ = true;
      // Where the head is the mark, at_ jumps past it. Otherwise at_ stays 0 and the head goes out
      // first: for the text {} have_ is 2, and both bytes are delivered before the source is asked
      // again.
      if (std::string_view(head_, have_) == kByteOrderMark) at_ = have_;
    }
    if (at_ < have_) {
      const std::size_t n = std::min(room, have_ - at_);
      std::memcpy(buffer, head_ + at_, n);
      at_ += n;
      return n;
    }
    return source_.read(buffer, room, reason);
  }

 private:
  BaselineSource& source_;
  char head_[3];
  std::size_t have_ = 0;
  std::size_t at_ = 0;
  bool checked_ = false;
};

}  // namespace

void FileSet::add(std::string_view path) {
  if (contains(path)) return;
  if (!texts_) texts_ = std::make_shared<BaselineTexts>();
  paths_.push_back(texts_->keep(path));
  // At most half of the slots are in use, which leaves contains() an empty slot to stop at. The
  // 33rd path finds 64 < 66 and makes 128 slots. grow() places the new path along with the old
  // ones, hence the return.
  if (slots_.size() < 2 * paths_.size()) {
    grow();
    return;
  }
  std::size_t at = std::hash<std::string_view>()(paths_.back()) & (slots_.size() - 1);
  while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
  // Slots hold the index plus one, so 0 can mean empty. The mask works as a modulo because the
  // slot count is a power of two.
  slots_[at] = static_cast<std::uint32_t>(paths_.size());
}

bool FileSet::contains(std::string_view path) const {
  if (slots_.empty()) return false;
  for (std::size_t at = std::hash<std::string_view>()(path) & (slots_.size() - 1);;
       at = (at + 1) & (slots_.size() - 1)) {
    if (slots_[at] == 0) return false;
    if (paths_[slots_[at] - 1] == path) return true;
  }
}

void FileSet::grow() {
  // A path's position depends on the slot count, so the table is emptied and each path placed
  // afresh.
  slots_.assign(std::max<std::size_t>(64, slots_.size() * 2), 0);
  while (slots_.size() < 2 * paths_.size()) slots_.resize(slots_.size() * 2);
  for (std::size_t i = 0; i < paths_.size(); ++i) {
    std::size_t at = std::hash<std::string_view>()(paths_[i]) & (slots_.size() - 1);
    while (slots_[at] != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = static_cast<std::uint32_t>(i + 1);
  }
}

std::string_view BaselineTexts::keep(std::string_view text) {
  static constexpr std::size_t kBlock = 64 * 1024;
  if (text.empty()) return {};
  // What is left of the old block is given up, and blocks are not resized, so views handed out
  // earlier stay good. A text of 100000 bytes gets a block of just that size and leaves left_ at
  // 0.
  if (text.size() > left_) {
    const std::size_t size = std::max(kBlock, text.size());
    blocks_.push_back(std::make_unique<char[]>(size));
    free_ = blocks_.back().get();
    left_ = size;
  }
  std::memcpy(free_, text.data(), text.size());
  const std::string_view kept(free_, text.size());
  free_ += text.size();
  left_ -= text.size();
  return kept;
}

std::optional<Baseline> parse_baseline(BaselineSource& source, std::string& reason,
                                       std::size_t window) {
  auto texts = std::make_shared<BaselineTexts>();
  WithoutMark unmarked(source);
  JsonPullReader r(unmarked, *texts, window);
  const TodoClassifier classifier;
  std::vector<BaselineMarker> records;
  std::vector<BaselineMarker> results;
  bool todos = false, statistics = false, runs = false, version = false;
  std::size_t run_count = 0;
  std::optional<ReportScope> scope;
  std::string scratch;
  const bool read = r.object([&](std::string_view key) {
    if (key == "todos") {
      todos = true;
      return r.array([&] { return json_record(r, classifier, records); });
    }
    if (key == "scope") return read_scope(r, scope, false);
    if (key == "statistics") {
      statistics = r.peek() == '{';
      return r.skip();
    }
    if (key == "runs") {
      runs = true;
      return r.array([&] {
        ++run_count;
        return sarif_run(r, results, scope);
      });
    }
    if (key != "version" || r.peek() != '"') return r.skip();
    std::string_view value;
    if (!r.string(value, scratch)) return false;
    // Compared at once and kept as a bool, so nothing depends on how long the view lasts.
    version = value == kSarifVersion;
    return true;
  });
  if (read && r.finish()) {
    if (todos && statistics && !runs) {
      return Baseline{BaselineForm::Json,
                      std::move(records),
                      std::move(scope),
                      {},
                      {},
                      std::move(texts),
                      {},
                      {}};
    }
    if (runs && version && !todos) {
      // An empty runs array parses without a failure and would otherwise pass for a report with no
      // markers, so it gets its own reason.
      if (run_count == 0) {
        reason = kNoRun;
        return std::nullopt;
      }
      return Baseline{BaselineForm::Sarif,
                      std::move(results),
                      std::move(scope),
                      {},
                      {},
                      std::move(texts),
                      {},
                      {}};
    }
  }
  switch (r.failure()) {
    case JsonPullReader::Failure::Syntax:
      reason = std::string(kNotJson) + std::to_string(r.failed_at() + 1) + ")";
      break;
    case JsonPullReader::Failure::OtherTool:
      reason = kOtherTool;
      break;
    case JsonPullReader::Failure::Read:
      reason = r.read_error();
      break;
    default:
      reason = kNotReport;
  }
  return std::nullopt;
}

std::optional<Baseline> parse_baseline(std::string_view text, std::string& reason,
                                       std::size_t window) {
  // TextSource copies bytes out of text, so the Baseline holds no view into it and the caller may
  // free it once this returns.
  TextSource source(text);
  return parse_baseline(source, reason, window);
}

}  // namespace notesweep
