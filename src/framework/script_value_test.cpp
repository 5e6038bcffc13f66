/*
 * Checks the exact output text of script_value through one table of cases: plain JSON, arrays on
 * either side of the length limit, values outside 0 to 255, and strings that need escaping.
 */
#include "framework/script_value.h"

#include <gtest/gtest.h>

namespace fw {
namespace {

using Json = nlohmann::ordered_json;

// Repeats the whole list: three values with repeat 11 give 33 elements, just over the 32 that
// base64 needs.
Json bytes(std::initializer_list<int> values, std::size_t repeat = 1) {
  Json a = Json::array();
  for (std::size_t r = 0; r < repeat; ++r)
    for (int v : values) a.push_back(v);
  return a;
}

TEST(ScriptValue, SendsByteArraysAsBase64AndEverythingElseAsJson) {
  struct Case {
    const char* what;
    Json value;
    std::string text;
  } cases[] = {
      {"plain values", Json{{"portId", "1"}, {"n", 2}, {"ok", true}, {"x", nullptr}},
       R"({"portId":"1","n":2,"ok":true,"x":null})"},
      {"a short array stays numbers", Json{{"data", bytes({1, 2, 3})}}, R"({"data":[1,2,3]})"},
      // 33 bytes: eleven whole groups of three
      {"a byte array", Json{{"data", bytes({0, 255, 128}, 11)}},
       std::string(R"({"data":__pellanBytes(")") + [] {
         // 0, 255, 128 are the bits 000000 001111 111110 000000, that is 0, 15, 62, 0 in the
         // alphabet: A, P, +, A.
         std::string s;
         for (int i = 0; i < 11; ++i) s += "AP+A";
         return s;
       }() + "\")}"},
      {"one byte over a group", bytes({77}, 34),
       "__pellanBytes(\"TU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTU1NTQ==\")"},
      {"a value over 255 keeps the numbers", [] { Json a = bytes({1}, 40); a.push_back(256); return a; }(), ""},
      {"negative numbers keep the numbers", [] { Json a = bytes({1}, 40); a.push_back(-1); return a; }(), ""},
      {"quotes and line breaks in texts", Json{{"message", "a \"b\"\n\u2028"}}, "{\"message\":\"a \\\"b\\\"\\n\u2028\"}"},
  };
  for (const auto& c : cases) {
    std::string text = script_value(c.value);
    // An empty expected text stands for the library's plain dump of the same value.
    if (c.text.empty()) EXPECT_EQ(text, c.value.dump()) << c.what;
    else EXPECT_EQ(text, c.text) << c.what;
  }
}

}  // namespace
}  // namespace fw
