#include "baseline/baseline.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "common/simd.hpp"

#include "report/classifier.hpp"
#include "scan/marker_sieve.hpp"

namespace notesweep {

namespace {

constexpr std::string_view kNotJson = "not JSON (at byte ";
constexpr std::string_view kNotReport = "not a JSON or SARIF report of notesweep";
constexpr std::string_view kOtherTool = "a SARIF log of another tool, not of notesweep";
constexpr std::string_view kToolName = "notesweep";
constexpr std::string_view kSarifVersion = "2.1.0";
constexpr std::string_view kAbsent = "absent";

// Deeper than any report of this tool nests, shallow enough for the stack.
constexpr int kMaxDepth = 256;

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

bool ends_plain_run(char c) {
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

// A report is mostly indentation and strings: both are passed 16 bytes at a time.
#if defined(__x86_64__)

namespace simd = common::simd;

const char* past_blanks(const char* p, const char* end) {
  for (; end - p >= 16; p += 16) {
    const __m128i v = simd::load16(p);
    const __m128i blank = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
    const std::uint32_t other = ~simd::mask16(blank) & 0xFFFF;
    if (other != 0) return p + std::countr_zero(other);
  }
  while (p != end && is_blank(*p)) ++p;
  return p;
}

// The first quote, backslash or control byte at or after p, or `end`.
const char* string_stop(const char* p, const char* end) {
  for (; end - p >= 16; p += 16) {
    const __m128i v = simd::load16(p);
    const __m128i control =
        _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(0x1F)), _mm_set1_epi8(0x1F));
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
        control);
    if (const std::uint32_t bits = simd::mask16(stop); bits != 0) {
      return p + std::countr_zero(bits);
    }
  }
  while (p != end && !ends_plain_run(*p)) ++p;
  return p;
}

#else

const char* past_blanks(const char* p, const char* end) {
  while (p != end && is_blank(*p)) ++p;
  return p;
}

const char* string_stop(const char* p, const char* end) {
  while (p != end && !ends_plain_run(*p)) ++p;
  return p;
}

#endif

// A pull reader: each value is read where the caller expects it, so that the document is
// never held as a tree, from a window of the text that slides on as it is read. A string it
// gives is a view into the window, valid until the next read; what is kept is copied.
class Reader {
 public:
  enum class Failure : std::uint8_t { None, Syntax, Shape, OtherTool, Read };

  Reader(BaselineSource& source, BaselineTexts& texts, std::size_t window)
      : source_(source),
        texts_(texts),
        capacity_(std::max<std::size_t>(window, 16)),
        buffer_(new char[capacity_]),
        p_(buffer_.get()),
        end_(buffer_.get()) {}

  Failure failure() const { return failure_; }
  std::size_t failed_at() const { return failed_at_; }
  const std::string& read_error() const { return read_error_; }

  // The next byte that is not white space, or NUL at the end.
  char peek() {
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') [[likely]] {
      return *p_;
    }
    return peek_past_blanks();
  }

  bool syntax_error() { return stop(Failure::Syntax); }
  // Well-formed, but not what a report of this tool holds there; a text that ends where a
  // value should start is no JSON.
  bool reject(Failure why = Failure::Shape) {
    return stop(peek() == '\0' && p_ == end_ ? Failure::Syntax : why);
  }

  // Calls member(key) for each member of an object; it looks at the key, then reads the
  // value.
  template <class Member>
  bool object(Member&& member) {
    if (peek() != '{') return reject();
    if (++depth_ > kMaxDepth) return syntax_error();
    ++p_;
    std::string scratch;
    char held[32];
    if (peek() == '}') {
      ++p_;
      --depth_;
      return true;
    }
    for (;;) {
      std::string_view key;
      if (peek() != '"' || !string(key, scratch)) return syntax_error();
      // Reading on to the colon may slide the window: the key is kept apart first.
      if (key.data() != scratch.data()) {
        if (key.size() <= sizeof held) {
          std::memcpy(held, key.data(), key.size());
          key = std::string_view(held, key.size());
        } else {
          key = scratch.assign(key);
        }
      }
      if (peek() != ':') return syntax_error();
      ++p_;
      if (!member(key)) return false;
      const char next = peek();
      if (next != '}' && next != ',') return syntax_error();
      ++p_;
      if (next == '}') break;
    }
    --depth_;
    return true;
  }

  // Calls element() for each element of an array; it reads the element.
  template <class Element>
  bool array(Element&& element) {
    if (peek() != '[') return reject();
    if (++depth_ > kMaxDepth) return syntax_error();
    ++p_;
    if (peek() == ']') {
      ++p_;
      --depth_;
      return true;
    }
    for (;;) {
      if (!element()) return false;
      const char next = peek();
      if (next != ']' && next != ',') return syntax_error();
      ++p_;
      if (next == ']') break;
    }
    --depth_;
    return true;
  }

  // A string value: a view into the window, or into `scratch` where it had escapes.
  bool string(std::string_view& out, std::string& scratch) {
    if (peek() != '"') return reject();
    const char* start = ++p_;
    for (;;) {
      p_ = string_stop(p_, end_);
      if (p_ != end_) break;
      if (!more(start)) return syntax_error();
    }
    if (static_cast<unsigned char>(*p_) < 0x20) return syntax_error();
    if (*p_ == '"') {
      out = std::string_view(start, static_cast<std::size_t>(p_++ - start));
      return true;
    }
    scratch.assign(start, p_);
    if (!unescape(scratch)) return false;
    out = scratch;
    return true;
  }

  // A string value that is kept: copied to the baseline's texts.
  bool text(std::string_view& out) {
    std::string scratch;
    if (!string(out, scratch)) return false;
    out = texts_.keep(out);
    return true;
  }

  // A whole number from 0 up, as a line number is written.
  bool count(std::uint64_t& out) {
    if (peek() < '0' || peek() > '9') return reject();
    bool whole = true;
    if (!number(&out, whole)) return false;
    return whole ? true : reject();
  }

  // Any value, read and checked but not kept.
  bool skip() {
    switch (peek()) {
      case '{':
        return object([&](std::string_view) { return skip(); });
      case '[':
        return array([&] { return skip(); });
      case '"': {
        std::string_view ignored;
        std::string scratch;
        return string(ignored, scratch);
      }
      case 't':
        return literal("true");
      case 'f':
        return literal("false");
      case 'n':
        return literal("null");
      default: {
        bool whole = true;
        return number(nullptr, whole);
      }
    }
  }

  // Only white space is left.
  bool finish() { return peek() == '\0' && p_ == end_ ? true : syntax_error(); }

 private:
  [[gnu::noinline]] char peek_past_blanks() {
    for (;;) {
      p_ = past_blanks(p_, end_);
      if (p_ != end_) return *p_;
      if (!more()) return '\0';
    }
  }

  bool stop(Failure why) {
    if (failure_ == Failure::None) {
      failure_ = why;
      failed_at_ = consumed_ + static_cast<std::size_t>(p_ - buffer_.get());
    }
    p_ = end_;
    eof_ = true;
    return false;
  }

  // Reads on, keeping the bytes from `keep` (at or before p_) in the window; false at the
  // end of the text.
  [[gnu::noinline]] bool more(const char*& keep) {
    if (eof_) return false;
    char* const begin = buffer_.get();
    const std::size_t kept = static_cast<std::size_t>(end_ - keep);
    const std::size_t at = static_cast<std::size_t>(p_ - keep);
    if (kept == capacity_) {
      // One string fills the window: it grows.
      auto larger = std::make_unique<char[]>(capacity_ * 2);
      std::memcpy(larger.get(), keep, kept);
      buffer_ = std::move(larger);
      capacity_ *= 2;
    } else {
      std::memmove(begin, keep, kept);
    }
    consumed_ += static_cast<std::size_t>(keep - begin);
    char* const window = buffer_.get();
    keep = window;
    p_ = window + at;
    end_ = window + kept;
    const std::optional<std::size_t> read =
        source_.read(window + kept, capacity_ - kept, read_error_);
    if (!read) {
      stop(Failure::Read);
      return false;
    }
    if (*read == 0) {
      eof_ = true;
      return false;
    }
    end_ += *read;
    return true;
  }

  bool more() {
    const char* keep = p_;
    return more(keep);
  }

  // At least `n` bytes at p_.
  bool available(std::size_t n) {
    while (static_cast<std::size_t>(end_ - p_) < n) {
      if (!more()) return false;
    }
    return true;
  }

  // The byte at p_, or -1 at the end.
  int current() { return p_ != end_ || more() ? static_cast<unsigned char>(*p_) : -1; }

  bool literal(std::string_view word) {
    if (!available(word.size()) || std::memcmp(p_, word.data(), word.size()) != 0) {
      return syntax_error();
    }
    p_ += word.size();
    return true;
  }

  // Digits at p_, added to `value` where it is given; false where there is none.
  bool digits(std::uint64_t* value, bool& whole) {
    bool any = false;
    for (int c = current(); c >= '0' && c <= '9'; c = current()) {
      any = true;
      if (value != nullptr) {
        if (*value > (UINT64_MAX - 9) / 10) whole = false;
        *value = *value * 10 + static_cast<std::uint64_t>(c - '0');
      }
      ++p_;
    }
    return any;
  }

  // A number; `whole` stays true where it is digits alone that fit `value`.
  bool number(std::uint64_t* value, bool& whole) {
    if (value != nullptr) *value = 0;
    if (current() == '-') {
      whole = false;
      ++p_;
    }
    if (current() == '0') {
      ++p_;
    } else if (!digits(value, whole)) {
      return syntax_error();
    }
    if (current() == '.') {
      whole = false;
      ++p_;
      if (!digits(nullptr, whole)) return syntax_error();
    }
    if (const int c = current(); c == 'e' || c == 'E') {
      whole = false;
      ++p_;
      if (const int sign = current(); sign == '+' || sign == '-') ++p_;
      if (!digits(nullptr, whole)) return syntax_error();
    }
    return true;
  }

  static int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  bool hex4(std::uint32_t& out) {
    if (!available(4)) return syntax_error();
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hex_value(*p_);
      if (v < 0) return syntax_error();
      ++p_;
      out = out << 4 | static_cast<std::uint32_t>(v);
    }
    return true;
  }

  static void append_utf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | c >> 12));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | c >> 18));
      out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }

  // The rest of a string from its first escape at p_, appended to `out`.
  bool unescape(std::string& out) {
    for (;;) {
      const char* const run = p_;
      p_ = string_stop(p_, end_);
      out.append(run, p_);
      if (p_ == end_) {
        if (!more()) return syntax_error();
        continue;
      }
      const char c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c != '\\') return syntax_error();  // a control byte
      ++p_;
      if (!available(1)) return syntax_error();
      switch (const char e = *p_++) {
        case '"':
        case '\\':
        case '/':
          out.push_back(e);
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t unit;
          if (!hex4(unit)) return false;
          if (unit >= 0xDC00 && unit <= 0xDFFF) return syntax_error();
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            std::uint32_t low;
            if (!available(2) || p_[0] != '\\' || p_[1] != 'u') return syntax_error();
            p_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return syntax_error();
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, unit);
          break;
        }
        default:
          --p_;
          return syntax_error();
      }
    }
  }

  BaselineSource& source_;
  BaselineTexts& texts_;
  std::size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  const char* p_;
  const char* end_;
  // Bytes of the text before the window.
  std::size_t consumed_ = 0;
  bool eof_ = false;
  std::string read_error_;
  int depth_ = 0;
  Failure failure_ = Failure::None;
  std::size_t failed_at_ = 0;
};

// One record of "todos".
bool json_record(Reader& r, const TodoClassifier& classifier, std::vector<BaselineMarker>& out) {
  BaselineMarker marker;
  std::optional<Priority> shown;
  std::string scratch;
  bool file = false, line = false, type = false, content = false;
  const bool read = r.object([&](std::string_view key) {
    if (key == "file") return file = r.text(marker.location);
    if (key == "line") return line = r.count(marker.line);
    if (key == "type") return type = r.text(marker.type);
    if (key == "content") return content = r.text(marker.text);
    if (key == "reference") return r.text(marker.reference);
    if (key != "priority") return r.skip();
    // The priority the record shows, which its type and content gave it.
    std::string_view priority;
    if (!r.string(priority, scratch)) return false;
    auto row = std::ranges::find(kPriorityNames, priority, &PriorityNames::text);
    if (row != kPriorityNames.end()) shown = row->priority;
    return true;
  });
  if (!read) return false;
  if (!file || !line || !type || !content) return r.reject();
  if (shown) {
    marker.priority = *shown;
  } else {
    const TodoInfo todo{{}, 0, std::string(marker.text), std::string(marker.type)};
    marker.priority = classifier.classify(todo).priority;
  }
  out.push_back(marker);
  return true;
}

// One result of a SARIF run; those absent from that run are passed over.
bool sarif_result(Reader& r, std::vector<BaselineMarker>& out) {
  BaselineMarker marker;
  std::string scratch;
  std::string_view value;
  // SARIF's default level, where a result names none, is warning.
  marker.priority = Priority::Medium;
  bool rule = false, absent = false;
  auto first_location = [&] {
    bool first = true;
    return r.array([&] {
      if (!std::exchange(first, false)) return r.skip();
      return r.object([&](std::string_view key) {
        if (key != "physicalLocation") return r.skip();
        return r.object([&](std::string_view where) {
          if (where == "artifactLocation") {
            return r.object([&](std::string_view k) {
              return k == "uri" ? r.text(marker.location) : r.skip();
            });
          }
          if (where == "region") {
            return r.object([&](std::string_view k) {
              return k == "startLine" ? r.count(marker.line) : r.skip();
            });
          }
          return r.skip();
        });
      });
    });
  };
  const bool read = r.object([&](std::string_view key) {
    if (key == "ruleId") return rule = r.text(marker.type);
    if (key == "level") {
      if (!r.string(value, scratch)) return false;
      auto row = std::ranges::find(kPriorityNames, value, &PriorityNames::level);
      marker.priority = row != kPriorityNames.end() ? row->priority : Priority::Low;
      return true;
    }
    if (key == "baselineState") {
      if (!r.string(value, scratch)) return false;
      absent = value == kAbsent;
      return true;
    }
    if (key == "message") {
      return r.object(
          [&](std::string_view k) { return k == "text" ? r.text(marker.text) : r.skip(); });
    }
    if (key == "locations") return first_location();
    if (key == "partialFingerprints") {
      return r.object([&](std::string_view k) {
        if (k != kFingerprintKey) return r.skip();
        if (!r.string(value, scratch)) return false;
        marker.fingerprint = parse_fingerprint(value);
        return true;
      });
    }
    if (key == "properties") {
      return r.object([&](std::string_view k) {
        return k == "reference" ? r.text(marker.reference) : r.skip();
      });
    }
    return r.skip();
  });
  if (!read) return false;
  if (!rule || !marker.fingerprint) return r.reject();
  if (!absent) out.push_back(marker);
  return true;
}

bool sarif_run(Reader& r, std::vector<BaselineMarker>& out) {
  std::string scratch;
  std::optional<bool> ours;
  const bool read = r.object([&](std::string_view key) {
    if (key == "results") return r.array([&] { return sarif_result(r, out); });
    if (key != "tool") return r.skip();
    return r.object([&](std::string_view k) {
      if (k != "driver") return r.skip();
      return r.object([&](std::string_view d) {
        if (d != "name") return r.skip();
        std::string_view name;
        if (!r.string(name, scratch)) return false;
        ours = name == kToolName;
        return true;
      });
    });
  });
  if (!read) return false;
  if (!ours) return r.reject();
  return *ours ? true : r.reject(Reader::Failure::OtherTool);
}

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

}  // namespace

std::string_view BaselineTexts::keep(std::string_view text) {
  static constexpr std::size_t kBlock = 64 * 1024;
  if (text.empty()) return {};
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
  Reader r(source, *texts, window);
  const TodoClassifier classifier;
  std::vector<BaselineMarker> records;
  std::vector<BaselineMarker> results;
  bool todos = false, statistics = false, runs = false, version = false;
  std::string scratch;
  const bool read = r.object([&](std::string_view key) {
    if (key == "todos") {
      todos = true;
      return r.array([&] { return json_record(r, classifier, records); });
    }
    if (key == "statistics") {
      statistics = r.peek() == '{';
      return r.skip();
    }
    if (key == "runs") {
      runs = true;
      return r.array([&] { return sarif_run(r, results); });
    }
    if (key != "version" || r.peek() != '"') return r.skip();
    std::string_view value;
    if (!r.string(value, scratch)) return false;
    version = value == kSarifVersion;
    return true;
  });
  if (read && r.finish()) {
    if (todos && statistics && !runs) {
      return Baseline{BaselineForm::Json, std::move(records), std::move(texts)};
    }
    if (runs && version && !todos) {
      return Baseline{BaselineForm::Sarif, std::move(results), std::move(texts)};
    }
  }
  switch (r.failure()) {
    case Reader::Failure::Syntax:
      reason = std::string(kNotJson) + std::to_string(r.failed_at() + 1) + ")";
      break;
    case Reader::Failure::OtherTool:
      reason = kOtherTool;
      break;
    case Reader::Failure::Read:
      reason = r.read_error();
      break;
    default:
      reason = kNotReport;
  }
  return std::nullopt;
}

std::optional<Baseline> parse_baseline(std::string_view text, std::string& reason,
                                       std::size_t window) {
  TextSource source(text);
  return parse_baseline(source, reason, window);
}

}  // namespace notesweep
