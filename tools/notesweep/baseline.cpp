/*
 * Turns the text of an earlier report into a list of markers in one pass, without building a tree.
 * Reader walks the JSON and, at each object or array, hands control to a lambda that must consume
 * exactly one value, keeping it or passing it to skip(). The record and run functions nest such
 * lambdas to follow the two layouts, and parse_baseline runs them and decides which layout it saw.
 * The first failure is held in Reader while false travels back up through the lambdas, so one
 * reason can be given at the end.
 */
#include "baseline.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "common/simd.hpp"

#include "marker_scan.hpp"
#include "todo_classifier.hpp"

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

// True for a byte that cannot be copied as it stands. The cast matters where char is signed: a
// UTF-8 byte such as 0xC3 would otherwise be negative, compare below 0x20 and be taken for a
// control character.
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
    // Set bits are the bytes that are not blank. Without the 0xFFFF the inversion would also set
    // the upper bits, and a block of 16 blanks would count as a hit. With three spaces before a
    // brace, bits 0 to 2 are clear, bit 3 is set and the result is p + 3.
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
    // SSE2 has no unsigned less-than for bytes, so the maximum with 0x1F stands in for it: it
    // stays 0x1F just for bytes 0x00 to 0x1F. The byte 0xC3 keeps its own value and does not
    // match.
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

// A pull reader over the whole text: each value is read where the caller expects it, so
// that the document is never held as a tree. Strings without escapes are views into it.
class Reader {
 public:
  enum class Failure : std::uint8_t { None, Syntax, Shape, OtherTool };

  // Strings with escapes that are kept go to `unescaped`.
  Reader(std::string_view text, std::deque<std::string>& unescaped)
      : begin_(text.data()),
        p_(text.data()),
        end_(text.data() + text.size()),
        unescaped_(unescaped) {}

  Failure failure() const { return failure_; }
  std::size_t failed_at() const { return failed_at_; }

  // The next byte that is not white space, or NUL at the end.
  char peek() {
    if (p_ != end_ && static_cast<unsigned char>(*p_) > ' ') return *p_;
    p_ = past_blanks(p_, end_);
    return p_ == end_ ? '\0' : *p_;
  }

  bool syntax_error() { return stop(Failure::Syntax); }
  // Well-formed, but not what a report of this tool holds there; a text that ends where a
  // value should start is no JSON.
  bool reject(Failure why = Failure::Shape) { return stop(p_ == end_ ? Failure::Syntax : why); }

  // Calls member(key) for each member of an object; it reads the value.
  template <class Member>
  bool object(Member&& member) {
    if (peek() != '{') return reject();
    // Bounds the recursion through skip() and the lambdas: the 257th open level is refused. The
    // error returns leave depth_ raised, which does not matter because a failed read is not
    // resumed.
    if (++depth_ > kMaxDepth) return syntax_error();
    ++p_;
    // Holds a key that had escapes. The next key of this object may overwrite it, so member must
    // not keep the view it is given.
    std::string scratch;
    if (peek() == '}') {
      ++p_;
      --depth_;
      return true;
    }
    for (;;) {
      std::string_view key;
      if (peek() != '"' || !string(key, scratch)) return syntax_error();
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

  // A string value: a view into the text, or into `scratch` where it had escapes.
  bool string(std::string_view& out, std::string& scratch) {
    if (peek() != '"') return reject();
    const char* const start = ++p_;
    p_ = string_stop(p_, end_);
    if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return syntax_error();
    if (*p_ == '"') {
      out = std::string_view(start, static_cast<std::size_t>(p_++ - start));
      return true;
    }
    // The run before the first escape is copied in one piece, and p_ stays on the backslash for
    // unescape to go on from. For ab\tc in the text, scratch starts as ab and ends as ab, a tab
    // and c.
    scratch.assign(start, p_);
    if (!unescape(scratch)) return false;
    out = scratch;
    return true;
  }

  // A string value that outlives the read: a view into the text, or into `unescaped`.
  bool text(std::string_view& out) {
    std::string scratch;
    if (!string(out, scratch)) return false;
    // Tells whether string() used scratch. The view is taken again from the stored string, because
    // moving a short std::string can put its bytes at a new address. A deque leaves its elements
    // in place as more are appended, so earlier views hold.
    if (!scratch.empty() && out.data() == scratch.data())
      out = unescaped_.emplace_back(std::move(scratch));
    return true;
  }

  // A whole number from 0 up, as a line number is written.
  bool count(std::uint64_t& out) {
    if (peek() < '0' || peek() > '9') return reject();
    const char* const start = p_;
    if (!skip_number()) return false;
    out = 0;
    for (const char* d = start; d != p_; ++d) {
      // skip_number has accepted the number by now, so the digit test refuses a fraction or an
      // exponent, such as 1.5 or 1e3. The bound keeps out * 10 + 9 within 64 bits; it is slightly
      // strict, as 18446744073709551610 and the five values above it are refused too.
      if (*d < '0' || *d > '9' || out > (UINT64_MAX - 9) / 10) return reject();
      out = out * 10 + static_cast<std::uint64_t>(*d - '0');
    }
    return true;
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
      default:
        return skip_number();
    }
  }

  // Only white space is left.
  bool finish() { return peek() == '\0' && p_ == end_ ? true : syntax_error(); }

 private:
  // Only the first failure is recorded, so a later reject() by a caller cannot replace the cause
  // or its position. Moving p_ to the end makes peek() return NUL from then on, which stops the
  // callers without another flag.
  bool stop(Failure why) {
    if (failure_ == Failure::None) {
      failure_ = why;
      failed_at_ = static_cast<std::size_t>(p_ - begin_);
    }
    p_ = end_;
    return false;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::memcmp(p_, word.data(), word.size()) != 0) {
      return syntax_error();
    }
    p_ += word.size();
    return true;
  }

  bool digits() {
    const char* const start = p_;
    while (p_ != end_ && *p_ >= '0' && *p_ <= '9') ++p_;
    return p_ != start;
  }

  bool skip_number() {
    if (p_ != end_ && *p_ == '-') ++p_;
    // A leading zero ends the whole part. In 01 the 1 is left unread, and the caller fails on it
    // where it expects a comma or a closing bracket.
    if (p_ != end_ && *p_ == '0') {
      ++p_;
    } else if (!digits()) {
      return syntax_error();
    }
    if (p_ != end_ && *p_ == '.') {
      ++p_;
      if (!digits()) return syntax_error();
    }
    if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ != end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return syntax_error();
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
    if (end_ - p_ < 4) return syntax_error();
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hex_value(*p_++);
      if (v < 0) return syntax_error();
      out = out << 4 | static_cast<std::uint32_t>(v);
    }
    return true;
  }

  // Writes a code point in one to four bytes, with six bits in each continuation byte. U+00E9
  // gives 0xC0 | 3 and 0x80 | 0x29, that is C3 A9. Surrogates do not get here, as unescape refuses
  // or joins them first.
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
    while (p_ != end_) {
      const char c = *p_++;
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return syntax_error();
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (p_ == end_) break;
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
            if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return syntax_error();
            p_ += 2;
            if (!hex4(low)) return false;
            if (low < 0xDC00 || low > 0xDFFF) return syntax_error();
            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, unit);
          break;
        }
        default:
          // Steps back so that the recorded position is that of the unknown escape letter.
          --p_;
          return syntax_error();
      }
    }
    return syntax_error();
  }

  const char* begin_;
  const char* p_;
  const char* end_;
  std::deque<std::string>& unescaped_;
  int depth_ = 0;
  Failure failure_ = Failure::None;
  std::size_t failed_at_ = 0;
};

Priority priority_of_level(std::string_view level) {
  for (const PriorityNames& names : kPriorityNames) {
    if (names.level == level) return names.priority;
  }
  // SARIF's default level, where a result names none, is warning.
  return level.empty() ? Priority::Medium : Priority::Low;
}

// One record of "todos".
bool json_record(Reader& r, const TodoClassifier& classifier, std::vector<BaselineMarker>& out) {
  BaselineMarker marker;
  std::string_view priority;
  bool file = false, line = false, type = false, content = false;
  const bool read = r.object([&](std::string_view key) {
    // Each flag takes the result of its own read, which is also what the lambda returns. The keys
    // without a flag are optional, and a key that occurs twice overwrites the earlier value.
    if (key == "file") return file = r.text(marker.location);
    if (key == "line") return line = r.count(marker.line);
    if (key == "type") return type = r.text(marker.type);
    if (key == "content") return content = r.text(marker.text);
    if (key == "reference") return r.text(marker.reference);
    if (key == "priority") return r.text(priority);
    return r.skip();
  });
  if (!read) return false;
  if (!file || !line || !type || !content) return r.reject();
  // The priority the record shows, which its type and content gave it.
  auto shown = std::ranges::find(kPriorityNames, priority, &PriorityNames::text);
  if (shown != kPriorityNames.end()) {
    marker.priority = shown->priority;
  } else {
    // Where the name is missing or not in kPriorityNames, the classifier works the priority out
    // from copies of the content and type.
    const TodoInfo todo{{}, 0, std::string(marker.text), std::string(marker.type)};
    marker.priority = classifier.classify(todo).priority;
  }
  out.push_back(marker);
  return true;
}

// One result of a SARIF run; those absent from that run are passed over.
bool sarif_result(Reader& r, std::vector<BaselineMarker>& out) {
  BaselineMarker marker;
  std::string_view level, state, fingerprint;
  std::string scratch;
  bool rule = false;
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
    if (key == "level") return r.text(level);
    if (key == "baselineState") return r.text(state);
    if (key == "message") {
      return r.object(
          [&](std::string_view k) { return k == "text" ? r.text(marker.text) : r.skip(); });
    }
    if (key == "locations") return first_location();
    if (key == "partialFingerprints") {
      return r.object([&](std::string_view k) {
        // Uses string() and not text(), because the value is needed only until it is parsed below.
        // scratch is declared outside the lambdas so that the view is still good then.
        return k == kFingerprintKey ? r.string(fingerprint, scratch) : r.skip();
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
  marker.fingerprint = parse_fingerprint(fingerprint);
  // The rule and a fingerprint that parses are required even of an absent result, because this
  // test comes before the one on state.
  if (!rule || !marker.fingerprint) return r.reject();
  if (state == kAbsent) return true;
  marker.priority = priority_of_level(level);
  out.push_back(marker);
  return true;
}

bool sarif_run(Reader& r, std::vector<BaselineMarker>& out) {
  std::string_view name;
  std::string scratch;
  bool named = false;
  const bool read = r.object([&](std::string_view key) {
    // Members may come in any order, so results can be appended to out before the driver's name is
    // known. The name is judged after the whole run, and a mismatch fails the read, so
    // parse_baseline drops what was gathered.
    if (key == "results") return r.array([&] { return sarif_result(r, out); });
    if (key != "tool") return r.skip();
    return r.object([&](std::string_view k) {
      if (k != "driver") return r.skip();
      return r.object([&](std::string_view d) {
        if (d != "name") return r.skip();
        named = true;
        return r.string(name, scratch);
      });
    });
  });
  if (!read) return false;
  if (!named) return r.reject();
  return name == kToolName ? true : r.reject(Reader::Failure::OtherTool);
}

}  // namespace

std::optional<Baseline> parse_baseline(std::string text, std::string& reason) {
  // The text moves into a shared heap object before the reader takes pointers into it, so its
  // address stays the same when the Baseline is moved or copied. With a plain string member,
  // moving a short text would leave the views pointing at the old place.
  auto report = std::make_shared<const std::string>(std::move(text));
  auto unescaped = std::make_shared<std::deque<std::string>>();
  Reader r(*report, *unescaped);
  const TodoClassifier classifier;
  std::vector<BaselineMarker> records;
  std::vector<BaselineMarker> results;
  bool todos = false, statistics = false, runs = false;
  std::string_view version;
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
    if (key == "version") return r.peek() == '"' ? r.text(version) : r.skip();
    return r.skip();
  });
  if (read && r.finish()) {
    if (todos && statistics && !runs) {
      return Baseline{BaselineForm::Json, std::move(records), std::move(report),
                      std::move(unescaped)};
    }
    if (runs && version == kSarifVersion && !todos) {
      return Baseline{BaselineForm::Sarif, std::move(results), std::move(report),
                      std::move(unescaped)};
    }
  }
  switch (r.failure()) {
    case Reader::Failure::Syntax:
      // failed_at() counts from 0 and the message from 1, so a stray first byte is reported as
      // byte 1.
      reason = std::string(kNotJson) + std::to_string(r.failed_at() + 1) + ")";
      break;
    case Reader::Failure::OtherTool:
      reason = kOtherTool;
      break;
    default:
      reason = kNotReport;
  }
  return std::nullopt;
}

}  // namespace notesweep
