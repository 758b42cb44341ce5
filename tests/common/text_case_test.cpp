#include "common/text_case.hpp"

#include <gtest/gtest.h>
#include <unicode/ucasemap.h>

#include <cstdint>
#include <string>

namespace {

// ICU's full default mapping, the oracle: the tools do not link it.
std::string icu_mapped(std::string_view text, bool lower) {
  static UCaseMap* const map = [] {
    UErrorCode opened = U_ZERO_ERROR;
    return ucasemap_open("", 0, &opened);
  }();
  UErrorCode status = U_ZERO_ERROR;
  std::string out(text.size() * 3 + 8, '\0');
  auto fn = lower ? ucasemap_utf8ToLower : ucasemap_utf8ToUpper;
  const int32_t length = fn(map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                            static_cast<int32_t>(text.size()), &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// What an ASCII keyword can see of a text: its ASCII bytes, each run of other bytes as one.
std::string ascii_skeleton(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(c);
    } else if (out.empty() || out.back() != '\x80') {
      out.push_back('\x80');
    }
  }
  return out;
}

std::string utf8_of(char32_t code_point) {
  std::string out;
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
  return out;
}

// Every code point between letters, in one text: an ASCII keyword sees the same in ours as in
// ICU's; and where ours maps a character, it maps it as ICU does.
TEST(CaseMapping, SeesWhatICUsFullMappingGivesToASCII) {
  std::string text;
  int mapped = 0;
  for (char32_t code_point = 0; code_point <= 0x10FFFF; ++code_point) {
    if (code_point >= 0xD800 && code_point <= 0xDFFF) continue;
    const std::string alone = utf8_of(code_point);
    text.append("Ab").append(alone).append("Zy");
    for (bool lower : {true, false}) {
      const std::string ours = lower ? common::to_lower(alone) : common::to_upper(alone);
      if (ours == alone) continue;
      ASSERT_EQ(ours, icu_mapped(alone, lower))
          << std::hex << static_cast<std::uint32_t>(code_point);
      ++mapped;
    }
  }
  EXPECT_EQ(mapped, 2 * 26 + 2 + 17);  // the letters, then the characters of the tables
  for (bool lower : {true, false}) {
    const std::string ours = lower ? common::to_lower(text) : common::to_upper(text);
    EXPECT_TRUE(ascii_skeleton(ours) == ascii_skeleton(icu_mapped(text, lower))) << lower;
  }
}

TEST(CaseMapping, MapsWholeTexts) {
  EXPECT_EQ(common::to_lower("FIXME: Crash"), "fixme: crash");
  EXPECT_EQ(common::to_upper("straße"), "STRASSE");
  EXPECT_EQ(common::to_lower("İ"), "i\u0307");  // one character becomes two
  EXPECT_EQ(common::to_lower("\u212Aey FİX 中文"), "key fi\u0307x 中文");
  EXPECT_EQ(common::to_upper("arm64"), "ARM64");
  EXPECT_EQ(common::to_lower(""), "");
}

}  // namespace
