#include "framework/decode.h"

#include <gtest/gtest.h>

namespace fw {
namespace {

// Byte arrays reach the decoder as binary from the bridge: the same values and refusals as the numbers.
TEST(Decoder, ReadsBinaryLikeTheArrayOfNumbersItStandsFor) {
  DecodeContext c;
  auto bytes = Decoder<std::vector<std::uint8_t>>::decode(Json::binary({0, 1, 255}), c);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(*bytes, (std::vector<std::uint8_t>{0, 1, 255}));
  auto wide = Decoder<std::vector<std::uint16_t>>::decode(Json::binary({7}), c);
  ASSERT_TRUE(wide);
  EXPECT_EQ(*wide, (std::vector<std::uint16_t>{7}));
  auto as_text = Decoder<std::vector<std::string>>::decode(Json::binary({7}), c);
  auto as_numbers = Decoder<std::vector<std::string>>::decode(Json::array({7}), c);
  ASSERT_FALSE(as_text);
  ASSERT_FALSE(as_numbers);
  EXPECT_EQ(as_text.error(), as_numbers.error());
}

// How a refusal names the value it was given, as the page shows it.
TEST(Decoder, NamesTheValueItWasGiven) {
  const std::pair<Json, const char*> cases[] = {
      {nullptr, "null"},
      {true, "boolean `true`"},
      {7u, "integer `7`"},
      {-3, "integer `-3`"},
      {1.5, "floating point `1.5`"},
      {2.0, "floating point `2.0`"},  // a whole number given as a float still reads as one
      {2.5e20, "floating point `2.5e+20`"},
      {"x", "string \"x\""},
      {Json::array(), "sequence"},
      {Json::object(), "map"},
      {Json::binary({1}), "value"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(unexpected(value), text) << value.dump();
}

}  // namespace
}  // namespace fw
