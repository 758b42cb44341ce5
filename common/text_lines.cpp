/*
 * Finds line ends with memchr and hands out views, so the text must outlive them.
 */
#include "common/text_lines.hpp"

#include <cstring>

namespace common {

void Lines::iterator::advance() {
  if (next_ >= text_.size()) {
    next_ = std::string_view::npos;
    return;
  }
  const char* base = text_.data();
  const void* lf = std::memchr(base + next_, '\n', text_.size() - next_);
  if (lf == nullptr) {
    line_ = text_.substr(next_);
    // Differs from npos, so a last line without a line feed is still visited before end().
    next_ = text_.size();
    return;
  }
  std::size_t end = static_cast<const char*>(lf) - base;
  std::size_t len = end - next_;
  if (len > 0 && base[end - 1] == '\r') {
    --len;
  }
  line_ = std::string_view(base + next_, len);
  next_ = end + 1;
}

}  // namespace common
