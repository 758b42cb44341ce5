/*
 * Reads JSON from a byte source through one sliding window, giving its caller keys, strings and
 * counts on demand and stepping over values that are not wanted. Scanning moves p_ towards end_;
 * where they meet, more() moves the bytes still needed to the front and reads on behind them, so
 * older pointers into the window go stale. stop() records the first failure and leaves the reader
 * at the end of its input, so that later calls find nothing more to read.
 */
#include "baseline/json_pull_reader.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "common/simd.hpp"
#include "common/text_hex.hpp"

namespace notesweep {

namespace {

// The name a key too long for any report's is read as.
constexpr std::string_view kUnknownKey = "\x7F";

bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative there and
// pass for a control byte.
bool ends_plain_run(char c) {
  return c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20;
}

// A report is mostly indentation and strings: both are passed 16 bytes at a time.
#if defined(__x86_64__)

namespace simd = common::simd;

const char* past_blanks(const char* p, const char* end) {
  // Only whole blocks are loaded, so no load passes `end`; the loop below takes the last 15 bytes
  // or fewer.
  for (; end - p >= 16; p += 16) {
    const __m128i v = simd::load16(p);
    const __m128i blank = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(' ')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'))),
        _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                     _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'))));
    // One bit for each byte that is not blank. For two spaces and a quote the lowest bits are 100,
    // and countr_zero gives 2, the quote's offset. The mask drops the upper bits that the
    // inversion set.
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
    // SSE2 has no unsigned "less than" for bytes. The larger of the byte and 0x1F equals 0x1F just
    // for control bytes: 0x0A gives 0x1F, while 0xC3 stays 0xC3.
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

void append_utf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // U+20AC, for example, becomes E2 82 AC: its top 4 bits, then two groups of 6.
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

}  // namespace

// Reads from inside a string to just past its closing quote. `run` gets each plain stretch,
// possibly empty, or in pieces where the window ends within it; `escape` is called with p_ just
// after the backslash and must move past the escape.
template <class Run, class Escape>
bool JsonPullReader::string_rest(Run&& run, Escape&& escape) {
  for (;;) {
    const char* const from = p_;
    p_ = string_stop(p_, end_);
    // Handed over before more() is called, which may overwrite these bytes.
    run(from, p_);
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
    if (!escape()) return false;
  }
}

// The window has at least 16 bytes, because more() grows it by doubling, which would leave a size
// of 0 at 0. It starts out empty, with p_ equal to end_.
JsonPullReader::JsonPullReader(BaselineSource& source, BaselineTexts& texts, std::size_t window)
    : source_(source),
      texts_(texts),
      capacity_(std::max<std::size_t>(window, 16)),
      buffer_(new char[capacity_]),
      p_(buffer_.get()),
      end_(buffer_.get()) {}

// `out` is a view into `held` or the constant for unknown keys, so `held` must live as long as
// `out` is used.
bool JsonPullReader::key(std::string_view& out, std::string& scratch, char (&held)[32]) {
  if (peek() != '"') return syntax_error();
  ++p_;
  // Kept apart from the window that reading on to the colon may slide, and only as long as
  // a key a report holds: a longer one is read on by its length alone, as a name no shape
  // knows.
  std::size_t size = 0;
  const auto keep = [&](const char* from, const char* to) {
    const auto n = static_cast<std::size_t>(to - from);
    // The size goes on counting when copying has stopped: 30 bytes and then 5 make 35, over the 32
    // that fit, and the key is read as unknown.
    if (size <= sizeof held && n <= sizeof held - size) std::memcpy(held + size, from, n);
    size += n;
  };
  const bool read = string_rest(keep, [&] {
    scratch.clear();
    if (!unescape_one(scratch)) return syntax_error();
    keep(scratch.data(), scratch.data() + scratch.size());
    return true;
  });
  if (!read) return false;
  out = size <= sizeof held ? std::string_view(held, size) : kUnknownKey;
  if (peek() != ':') return syntax_error();
  ++p_;
  return true;
}

// Without an escape `out` is a view into the window, good only until more() next moves it; with
// one it is a view into `scratch`. A caller that needs the string longer uses text().
bool JsonPullReader::string(std::string_view& out, std::string& scratch) {
  if (peek() != '"') return reject();
  const char* start = ++p_;
  for (;;) {
    p_ = string_stop(p_, end_);
    if (p_ != end_) break;
    // The whole string so far is kept, and more() updates `start` to where it now lies.
    if (!more(start)) return syntax_error();
  }
  if (static_cast<unsigned char>(*p_) < 0x20) return syntax_error();
  if (*p_ == '"') {
    out = std::string_view(start, static_cast<std::size_t>(p_++ - start));
    return true;
  }
  // At the first backslash the plain part is copied, and unescape() goes on from there.
  scratch.assign(start, p_);
  if (!unescape(scratch)) return false;
  out = scratch;
  return true;
}

bool JsonPullReader::text(std::string_view& out) {
  std::string scratch;
  if (!string(out, scratch)) return false;
  // The view may point into the local scratch string, so it is replaced by one into texts_ before
  // that is gone.
  out = texts_.keep(out);
  return true;
}

// Takes plain non-negative integers: 12 passes, -1 is turned away at its first byte, and 1.5 or
// 1e3 clears `whole`.
bool JsonPullReader::count(std::uint64_t& out) {
  if (peek() < '0' || peek() > '9') return reject();
  bool whole = true;
  if (!number(&out, whole)) return false;
  return whole ? true : reject();
}

bool JsonPullReader::skip_string() {
  if (peek() != '"') return reject();
  ++p_;
  std::string escape;
  // Nothing of it is kept: the window slides on and never grows.
  return string_rest([](const char*, const char*) {},
                     [&] {
                       // Decoded only to check it: a malformed escape fails in a skipped string
                       // too.
                       escape.clear();
                       return unescape_one(escape);
                     });
}

bool JsonPullReader::skip_key() {
  if (peek() != '"' || !skip_string()) return syntax_error();
  if (peek() != ':') return syntax_error();
  ++p_;
  return true;
}

bool JsonPullReader::skip_scalar() {
  switch (peek()) {
    case '"':
      return skip_string();
    case 't':
      return literal("true");
    case 'f':
      return literal("false");
    case 'n':
      return literal("null");
    // Whatever starts no other value comes here, the '\0' for the end of input included, and
    // number() refuses it if it is no number.
    default: {
      bool whole = true;
      return number(nullptr, whole);
    }
  }
}

// `open` holds the closing bytes still awaited: within the inner object of [1,{"a":2}] it is "]}",
// and each close takes one off.
bool JsonPullReader::skip() {
  // Without recursion, each open object or array one byte here: a value nested to the depth
  // limit costs the stack nothing.
  std::string open;
  for (;;) {
    const char c = peek();
    bool ended = false;  // a whole value was read
    if (c == '{' || c == '[') {
      if (++depth_ > kMaxDepth) return syntax_error();
      ++p_;
      const char close = c == '{' ? '}' : ']';
      // An empty object or array can close only here. After a comma a value or key is required, so
      // [1,] fails.
      if (peek() == close) {
        ++p_;
        --depth_;
        ended = true;
      } else {
        open.push_back(close);
        if (c == '{' && !skip_key()) return false;
      }
    } else {
      if (!skip_scalar()) return false;
      ended = true;
    }
    // One value's end may end several around it: in [[1]] both brackets are consumed here, after
    // the 1.
    while (ended) {
      if (open.empty()) return true;
      const char next = peek();
      if (next == open.back()) {
        ++p_;
        --depth_;
        open.pop_back();
        continue;
      }
      if (next != ',') return syntax_error();
      ++p_;
      if (open.back() == '}' && !skip_key()) return false;
      ended = false;
    }
  }
}

// The '\0' returned at the end matches no JSON token, so callers' comparisons fail without a
// separate test for the end.
[[gnu::noinline]] char JsonPullReader::peek_past_blanks() {
  for (;;) {
    p_ = past_blanks(p_, end_);
    if (p_ != end_) return *p_;
    if (!more()) return '\0';
  }
}

bool JsonPullReader::stop(Failure why) {
  // Later failures only follow from the first, so its kind and position stay.
  if (failure_ == Failure::None) {
    failure_ = why;
    // Counted from the start of the input: with 1000 bytes gone from the window's front and p_ 24
    // bytes in, it is 1024.
    failed_at_ = consumed_ + static_cast<std::size_t>(p_ - buffer_.get());
  }
  p_ = end_;
  eof_ = true;
  return false;
}

// Reads more input while keeping everything from `keep` on. `keep`, p_ and end_ are moved along
// with the bytes; other pointers into the window must not be used afterwards. False at the end of
// the input or on a failed read.
[[gnu::noinline]] bool JsonPullReader::more(const char*& keep) {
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
    // Source and target may overlap, which memcpy does not allow.
    std::memmove(begin, keep, kept);
  }
  consumed_ += static_cast<std::size_t>(keep - begin);
  char* const window = buffer_.get();
  keep = window;
  p_ = window + at;
  end_ = window + kept;
  // There is room for at least one byte, since a full window was doubled above, so a count of 0
  // means the end.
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

bool JsonPullReader::available(std::size_t n) {
  // A loop, because a source may give fewer bytes at a time than asked for.
  while (static_cast<std::size_t>(end_ - p_) < n) {
    if (!more()) return false;
  }
  return true;
}

bool JsonPullReader::literal(std::string_view word) {
  if (!available(word.size()) || std::memcmp(p_, word.data(), word.size()) != 0) {
    return syntax_error();
  }
  p_ += word.size();
  return true;
}

bool JsonPullReader::digits(std::uint64_t* value, bool& whole) {
  bool any = false;
  for (int c = current(); c >= '0' && c <= '9'; c = current()) {
    any = true;
    if (value != nullptr) {
      // Past this limit another digit could overflow, so the largest count taken is
      // 18446744073709551609. The digits are still read, but the wrapped value is marked as not
      // whole, and count() rejects it.
      if (*value > (UINT64_MAX - 9) / 10) whole = false;
      *value = *value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    ++p_;
  }
  return any;
}

bool JsonPullReader::number(std::uint64_t* value, bool& whole) {
  if (value != nullptr) *value = 0;
  if (current() == '-') {
    whole = false;
    ++p_;
  }
  // A leading zero ends the integer part: of 012 only the 0 is read, and the caller finds a 1
  // where a comma or bracket should be.
  if (current() == '0') {
    ++p_;
  } else if (!digits(value, whole)) {
    return syntax_error();
  }
  if (current() == '.') {
    whole = false;
    ++p_;
    // No value is passed, so that decimals are checked but not added to the integer.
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

bool JsonPullReader::hex4(std::uint32_t& out) {
  if (!available(4)) return syntax_error();
  out = 0;
  for (int i = 0; i < 4; ++i) {
    const int v = common::hex_value(*p_);
    if (v < 0) return syntax_error();
    ++p_;
    out = out << 4 | static_cast<std::uint32_t>(v);
  }
  return true;
}

// Appends to `out`, which already holds what came before the first backslash.
bool JsonPullReader::unescape(std::string& out) {
  return string_rest([&](const char* from, const char* to) { out.append(from, to); },
                     [&] { return unescape_one(out); });
}

// One escape, from the byte after its backslash.
bool JsonPullReader::unescape_one(std::string& out) {
  if (!available(1)) return syntax_error();
  switch (const char e = *p_++) {
    case '"':
    case '\\':
    case '/':
      out.push_back(e);
      return true;
    case 'b':
      out.push_back('\b');
      return true;
    case 'f':
      out.push_back('\f');
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'u': {
      std::uint32_t unit;
      if (!hex4(unit)) return false;
      // The second half of a surrogate pair may not come first.
      if (unit >= 0xDC00 && unit <= 0xDFFF) return syntax_error();
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        std::uint32_t low;
        if (!available(2) || p_[0] != '\\' || p_[1] != 'u') return syntax_error();
        p_ += 2;
        if (!hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return syntax_error();
        // Joins the pair: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200, which is 0x1F600.
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      }
      append_utf8(out, unit);
      return true;
    }
    default:
      // Steps back, so that p_ stands on the unknown letter when the error is raised.
      --p_;
      return syntax_error();
  }
}

}  // namespace notesweep
