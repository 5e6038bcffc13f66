#include "framework/text.h"

#include <gtest/gtest.h>

namespace fw {
namespace {

TEST(Text, LowerFoldsAsciiOnly) {
  EXPECT_EQ(lower("Transfer-ENCODING: Chunked"), "transfer-encoding: chunked");
  EXPECT_EQ(lower("\xC3\x89T\xC3\xA9"), "\xC3\x89t\xC3\xA9");  // ÉTé: only the T changes
}

TEST(Text, TrimTakesAsciiBlanksFromBothEnds) {
  EXPECT_EQ(trim(" \t\n\v\f\ra b\r\n"), "a b");
  EXPECT_EQ(trim(" \t "), "");
  EXPECT_EQ(trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // a no-break space is no blank
}

TEST(Text, ControlCharactersAreC0DelAndC1) {
  const std::pair<const char*, bool> cases[] = {
      {"plain text", false},  {"tab\there", true},     {"\x1f", true},     {"DEL\x7f", true},
      {"\xC2\x80", true},     {"NEL\xC2\x85", true},   {"\xC2\x9F", true},  {"\xC2\xA0 no-break", false},
      {"caf\xC3\xA9", false}, {"\xE2\x80\xA8", false},  // U+2028 is a separator, not a control
  };
  for (auto [text, control] : cases) EXPECT_EQ(has_control(text), control) << text;
}

}  // namespace
}  // namespace fw
