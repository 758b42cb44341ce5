#include "common/diff.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

namespace common {

namespace {

constexpr std::size_t kContext = 3;
constexpr std::string_view kNoNewline = "\\ No newline at end of file\n";

// Where the line after the one at `pos` starts.
std::size_t next_line(std::string_view text, std::size_t pos) {
  const void* lf = std::memchr(text.data() + pos, '\n', text.size() - pos);
  return lf == nullptr ? text.size() : static_cast<const char*>(lf) - text.data() + 1;
}

// Where the line before the one at `pos` starts; `pos` is a line's start and not 0.
std::size_t previous_line(std::string_view text, std::size_t pos) {
  if (pos < 2) return 0;
  const void* lf = ::memrchr(text.data(), '\n', pos - 1);
  return lf == nullptr ? 0 : static_cast<const char*>(lf) - text.data() + 1;
}

std::size_t count_lines(std::string_view lines) {
  std::size_t count = static_cast<std::size_t>(std::ranges::count(lines, '\n'));
  if (!lines.empty() && lines.back() != '\n') ++count;
  return count;
}

// Diff output goes out in pieces of about this size: it can outgrow both texts (a marker
// on every short line).
constexpr std::size_t kFlushSize = std::size_t{1} << 20;

// Where diff text goes: a buffer handed on whenever it has grown past kFlushSize, even
// inside a hunk, since one hunk may replace a whole file.
struct DiffOut {
  std::string& text;
  Sink flush;

  void maybe_flush() {
    if (flush != nullptr && text.size() > kFlushSize) {
      flush(text);
      text.clear();
    }
  }
};

// Appends each line of `lines` behind `mark`; a last line without a line feed gets the
// marker that says so.
void append_marked(DiffOut& out, char mark, std::string_view lines) {
  std::size_t pos = 0;
  while (pos < lines.size()) {
    std::size_t next = next_line(lines, pos);
    out.text.push_back(mark);
    out.text.append(lines.substr(pos, next - pos));
    if (lines[next - 1] != '\n') {
      out.text.push_back('\n');
      out.text.append(kNoNewline);
    }
    pos = next;
    out.maybe_flush();
  }
}

void append_range(std::string& out, std::size_t start, std::size_t count) {
  // An empty side names the line before it.
  out.append(std::to_string(count == 0 ? start - 1 : start));
  if (count != 1) {
    out.push_back(',');
    out.append(std::to_string(count));
  }
}

// Past this many steps of the line diff, a region is shown as one replacement: the
// search costs the product of the lines and the changes, which a large text with large
// changes makes too slow to wait for.
constexpr std::uint64_t kMaxSteps = std::uint64_t{1} << 24;
// Memory the line diff may take beyond the two texts' own size, for the small regions.
constexpr std::size_t kMemorySlack = std::size_t{1} << 16;

// The lines of a region as the offsets of their starts, the region's end last.
class Lines {
 public:
  void assign(std::string_view text) {
    text_ = text;
    starts_.clear();
    for (std::size_t pos = 0; pos < text.size(); pos = next_line(text, pos)) {
      starts_.push_back(static_cast<std::uint32_t>(pos));
    }
    starts_.push_back(static_cast<std::uint32_t>(text.size()));
  }
  int size() const { return static_cast<int>(starts_.size()) - 1; }
  std::size_t start(int i) const { return starts_[static_cast<std::size_t>(i)]; }
  std::string_view line(int i) const { return text_.substr(start(i), start(i + 1) - start(i)); }

 private:
  std::string_view text_;
  std::vector<std::uint32_t> starts_;
};

// A minimal line diff in linear space: the forward and backward searches for the fewest
// edits meet in a middle snake, which splits the problem in two until each part is only
// removals or only additions.
class LineDiffer {
 public:
  // Hands `emit` the changes that turn `old_text` into `new_text`, both whole lines, in
  // order: emit(old_begin, old_end, new_begin, new_end), in bytes of the two texts.
  template <class Emit>
  void compare_lines(std::string_view old_text, std::string_view new_text, Emit&& emit) {
    // The common first and last lines cost nothing to skip and often are most of the text.
    const std::size_t shorter = std::min(old_text.size(), new_text.size());
    std::size_t prefix = static_cast<std::size_t>(
        std::mismatch(old_text.begin(), old_text.begin() + shorter, new_text.begin()).first -
        old_text.begin());
    if (prefix == old_text.size() && prefix == new_text.size()) return;
    const std::size_t lf = old_text.substr(0, prefix).rfind('\n');
    prefix = lf == std::string_view::npos ? 0 : lf + 1;
    std::size_t suffix = static_cast<std::size_t>(
        std::mismatch(old_text.rbegin(), old_text.rbegin() + (shorter - prefix), new_text.rbegin())
            .first -
        old_text.rbegin());
    auto starts_line = [&](std::string_view text) {
      const std::size_t at = text.size() - suffix;
      return at == prefix || text[at - 1] == '\n';
    };
    while (suffix > 0 && !(starts_line(old_text) && starts_line(new_text))) --suffix;
    const std::string_view old_part = old_text.substr(prefix, old_text.size() - suffix - prefix);
    const std::string_view new_part = new_text.substr(prefix, new_text.size() - suffix - prefix);
    if (old_part.empty() || new_part.empty() || !affordable(old_part, new_part)) {
      emit(prefix, prefix + old_part.size(), prefix, prefix + new_part.size());
      return;
    }
    old_.assign(old_part);
    new_.assign(new_part);
    const std::size_t diagonals = static_cast<std::size_t>(old_.size() + new_.size()) + 3;
    forward_.assign(diagonals, 0);
    backward_.assign(diagonals, 0);
    offset_ = new_.size() + 1;
    steps_ = 0;
    changes_.clear();
    if (!compare(0, old_.size(), 0, new_.size())) {
      emit(prefix, prefix + old_part.size(), prefix, prefix + new_part.size());
      return;
    }
    for (const Change& change : changes_) {
      emit(prefix + old_.start(change.x0), prefix + old_.start(change.x1),
           prefix + new_.start(change.y0), prefix + new_.start(change.y1));
    }
  }

 private:
  struct Change {
    int x0, x1, y0, y1;
  };

  // Whether the line diff of the two parts stays within the memory of the texts and
  // within the steps it may take at the least.
  static bool affordable(std::string_view old_part, std::string_view new_part) {
    if (old_part.size() >= UINT32_MAX || new_part.size() >= UINT32_MAX) return false;
    const std::size_t old_lines = count_lines(old_part);
    const std::size_t new_lines = count_lines(new_part);
    const std::size_t lines = old_lines + new_lines;
    if (lines >= INT_MAX / 2) return false;
    const std::size_t memory = sizeof(std::uint32_t) * (lines + 2) + 2 * sizeof(int) * (lines + 3) +
                               sizeof(Change) * (std::min(old_lines, new_lines) + 1);
    if (memory > old_part.size() + new_part.size() + kMemorySlack) return false;
    // Each side needs as many edits as the two differ in length; the search takes about an
    // eighth of the square of that.
    const std::uint64_t least =
        old_lines > new_lines ? old_lines - new_lines : new_lines - old_lines;
    return least * least / 8 <= kMaxSteps;
  }

  int& forward(int diagonal) { return forward_[static_cast<std::size_t>(diagonal + offset_)]; }
  int& backward(int diagonal) { return backward_[static_cast<std::size_t>(diagonal + offset_)]; }
  bool equal(int x, int y) const { return old_.line(x) == new_.line(y); }

  // The changes between old lines [xoff, xlim) and new lines [yoff, ylim), in order;
  // false where the steps ran out.
  bool compare(int xoff, int xlim, int yoff, int ylim) {
    while (xoff < xlim && yoff < ylim && equal(xoff, yoff)) ++xoff, ++yoff;
    while (xoff < xlim && yoff < ylim && equal(xlim - 1, ylim - 1)) --xlim, --ylim;
    if (xoff == xlim || yoff == ylim) {
      if (xoff < xlim || yoff < ylim) changes_.push_back({xoff, xlim, yoff, ylim});
      return true;
    }
    int xmid = 0;
    int ymid = 0;
    if (!split(xoff, xlim, yoff, ylim, xmid, ymid)) return false;
    return compare(xoff, xmid, yoff, ymid) && compare(xmid, xlim, ymid, ylim);
  }

  // A point on a shortest path through the box, from the diagonal (x - y) on which the
  // furthest forward reach and the furthest backward reach first meet.
  bool split(int xoff, int xlim, int yoff, int ylim, int& xmid, int& ymid) {
    const int dmin = xoff - ylim;
    const int dmax = xlim - yoff;
    const int fmid = xoff - yoff;
    const int bmid = xlim - ylim;
    const bool odd = ((fmid - bmid) & 1) != 0;
    int fmin = fmid;
    int fmax = fmid;
    int bmin = bmid;
    int bmax = bmid;
    forward(fmid) = xoff;
    backward(bmid) = xlim;
    while (true) {
      // Each round widens both searches by one edit on every diagonal they reach.
      if (fmin > dmin) {
        forward(--fmin - 1) = -1;
      } else {
        ++fmin;
      }
      if (fmax < dmax) {
        forward(++fmax + 1) = -1;
      } else {
        --fmax;
      }
      for (int d = fmax; d >= fmin; d -= 2) {
        const int low = forward(d - 1);
        const int high = forward(d + 1);
        const int x0 = low < high ? high : low + 1;
        int x = x0;
        int y = x0 - d;
        while (x < xlim && y < ylim && equal(x, y)) ++x, ++y;
        steps_ += static_cast<std::uint64_t>(x - x0) + 1;
        forward(d) = x;
        if (odd && bmin <= d && d <= bmax && backward(d) <= x) {
          xmid = x;
          ymid = y;
          return true;
        }
      }
      if (bmin > dmin) {
        backward(--bmin - 1) = INT_MAX;
      } else {
        ++bmin;
      }
      if (bmax < dmax) {
        backward(++bmax + 1) = INT_MAX;
      } else {
        --bmax;
      }
      for (int d = bmax; d >= bmin; d -= 2) {
        const int low = backward(d - 1);
        const int high = backward(d + 1);
        const int x0 = low < high ? low : high - 1;
        int x = x0;
        int y = x0 - d;
        while (xoff < x && yoff < y && equal(x - 1, y - 1)) --x, --y;
        steps_ += static_cast<std::uint64_t>(x0 - x) + 1;
        backward(d) = x;
        if (!odd && fmin <= d && d <= fmax && x <= forward(d)) {
          xmid = x;
          ymid = y;
          return true;
        }
      }
      if (steps_ > kMaxSteps) return false;
    }
  }

  Lines old_;
  Lines new_;
  std::vector<int> forward_;   // furthest x reached on each diagonal
  std::vector<int> backward_;  // least x reached on each diagonal, searching back
  int offset_ = 0;             // of diagonal 0 in both
  std::uint64_t steps_ = 0;
  std::vector<Change> changes_;
};

}  // namespace

EditScript compare_texts(std::string_view old_text, std::string_view new_text) {
  EditScript script;
  LineDiffer().compare_lines(
      old_text, new_text,
      [&](std::size_t begin, std::size_t end, std::size_t new_begin, std::size_t new_end) {
        script.replace(begin, end, new_text.substr(new_begin, new_end - new_begin));
      });
  return script;
}

void narrow_edits(std::string_view old_text, EditScript& script) {
  std::vector<EditScript::Edit> narrower;
  // Most edits of a pass stay one edit: a line changed, or one put above it.
  narrower.reserve(script.edits().size() + script.edits().size() / 8);
  LineDiffer differ;
  for (const EditScript::Edit& edit : script.edits()) {
    differ.compare_lines(
        old_text.substr(edit.begin, edit.end - edit.begin), script.new_lines(edit),
        [&](std::size_t begin, std::size_t end, std::size_t new_begin, std::size_t new_end) {
          narrower.push_back({edit.begin + begin, edit.begin + end, edit.new_begin + new_begin,
                              edit.new_begin + new_end});
        });
  }
  script.narrow(narrower);
}

void append_unified_diff(std::string& out, std::string_view path, bool old_exists,
                         std::string_view old_text, const EditScript& script, Sink flush) {
  const auto& edits = script.edits();
  if (edits.empty()) return;
  DiffOut sink{out, flush};
  out.append(old_exists ? "--- a/" : "--- /dev/null");
  if (old_exists) out.append(path);
  out.append("\n+++ b/");
  out.append(path);
  out.push_back('\n');

  // Line numbers advance with one count over the text between edits, so the whole
  // diff costs one pass over the old text.
  std::size_t counted_to = 0;
  std::size_t line_no = 1;  // of the old line starting at counted_to
  auto line_at = [&](std::size_t pos) {
    line_no += static_cast<std::size_t>(
        std::count(old_text.begin() + counted_to, old_text.begin() + pos, '\n'));
    counted_to = pos;
    return line_no;
  };
  std::ptrdiff_t shift = 0;  // new line number minus old line number

  std::size_t first = 0;
  while (first < edits.size()) {
    // The edits whose unchanged lines between them are few enough to share a hunk.
    std::size_t last = first;
    while (last + 1 < edits.size()) {
      std::size_t pos = edits[last].end;
      std::size_t gap = 0;
      while (pos < edits[last + 1].begin && gap <= 2 * kContext) {
        pos = next_line(old_text, pos);
        ++gap;
      }
      if (gap > 2 * kContext) break;
      ++last;
    }
    std::size_t start = edits[first].begin;
    for (std::size_t i = 0; i < kContext && start > 0; ++i) start = previous_line(old_text, start);
    std::size_t end = edits[last].end;
    for (std::size_t i = 0; i < kContext && end < old_text.size(); ++i) {
      end = next_line(old_text, end);
    }

    std::size_t old_count = count_lines(old_text.substr(start, end - start));
    std::size_t new_count = old_count;
    for (std::size_t i = first; i <= last; ++i) {
      new_count += count_lines(script.new_lines(edits[i]));
      new_count -= count_lines(old_text.substr(edits[i].begin, edits[i].end - edits[i].begin));
    }
    const std::size_t old_start = line_at(start);
    out.append("@@ -");
    append_range(out, old_start, old_count);
    out.append(" +");
    append_range(out, static_cast<std::size_t>(static_cast<std::ptrdiff_t>(old_start) + shift),
                 new_count);
    out.append(" @@\n");

    std::size_t pos = start;
    for (std::size_t i = first; i <= last; ++i) {
      append_marked(sink, ' ', old_text.substr(pos, edits[i].begin - pos));
      append_marked(sink, '-', old_text.substr(edits[i].begin, edits[i].end - edits[i].begin));
      append_marked(sink, '+', script.new_lines(edits[i]));
      pos = edits[i].end;
    }
    append_marked(sink, ' ', old_text.substr(pos, end - pos));
    shift += static_cast<std::ptrdiff_t>(new_count) - static_cast<std::ptrdiff_t>(old_count);
    first = last + 1;
  }
}

}  // namespace common
