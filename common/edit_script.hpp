#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace common {

// The changes a pass makes to a text, line by line: each edit replaces whole lines of the
// old text, [begin, end) in bytes, by new lines. Edits come in order and never overlap.
class EditScript {
 public:
  // A replacement that meets the one before it joins it, so that edits never touch.
  void replace(std::size_t begin, std::size_t end, std::string_view new_lines) {
    if (!edits_.empty() && edits_.back().end == begin) {
      edits_.back().end = end;
      text_.append(new_lines);
      edits_.back().new_end = text_.size();
      return;
    }
    const std::size_t new_begin = text_.size();
    text_.append(new_lines);
    edits_.push_back({begin, end, new_begin, text_.size()});
  }
  bool empty() const { return edits_.empty(); }
  void clear() {
    edits_.clear();
    text_.clear();
  }

  struct Edit {
    std::size_t begin;
    std::size_t end;
    std::size_t new_begin;  // into the script's own text
    std::size_t new_end;
  };
  const std::vector<Edit>& edits() const { return edits_; }

  // Puts these edits in place of the script's own. Each takes its new lines from the
  // script's text, in order and from within the edit it narrows, so the text is compacted
  // where it lies instead of copied.
  void narrow(const std::vector<Edit>& narrower) {
    edits_.clear();
    std::size_t written = 0;
    for (const Edit& edit : narrower) {
      const std::size_t size = edit.new_end - edit.new_begin;
      std::memmove(text_.data() + written, text_.data() + edit.new_begin, size);
      if (!edits_.empty() && edits_.back().end == edit.begin) {
        edits_.back().end = edit.end;
        edits_.back().new_end = written + size;
      } else {
        edits_.push_back({edit.begin, edit.end, written, written + size});
      }
      written += size;
    }
    text_.resize(written);
  }
  std::string_view new_lines(const Edit& edit) const {
    return std::string_view(text_).substr(edit.new_begin, edit.new_end - edit.new_begin);
  }

 private:
  std::vector<Edit> edits_;
  std::string text_;
};

}  // namespace common
