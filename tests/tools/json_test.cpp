/*
 * Checks how JsonString escapes and repairs UTF-8, and that JsonWriter places the separators
 * between keys, members and array elements by itself.
 */
#include <gtest/gtest.h>

#include "tools/common/json.h"

namespace zv::tools {
namespace {

TEST(JsonString, EscapesWhatJsonRequires) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nfeed\ttab\r", "\"line\\nfeed\\ttab\\r\""},
      {std::string("nul\0x", 5), "\"nul\\u0000x\""},
      {"\x01\x1f\x7f", "\"\\u0001\\u001f\\u007f\""},
      {"Привет", "\"Привет\""},
      {"\xF0\x9F\x90\xA2", "\"\xF0\x9F\x90\xA2\""},                        // U+1F422 kept
      {"bad\xFF" "byte", "\"bad\xEF\xBF\xBD" "byte\""},                        // stray byte
      {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                         // overlong '/'
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},         // surrogate
      {"\xD0", "\"\xEF\xBF\xBD\""},                                         // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(JsonString(c.in), c.out) << c.in;
}

TEST(JsonWriter, SeparatesMembersAndElements) {
  JsonWriter w;
  // Member writes a key and its value; the writer adds the commas itself, and an empty object
  // prints as {}.
  w.BeginObject().Member("a", 1).Key("b").BeginArray().Int(-2).String("x").Bool(true).Null().EndArray();
  w.Key("c").BeginObject().EndObject().Member("d", false).EndObject();
  EXPECT_EQ(w.str(), R"({"a":1,"b":[-2,"x",true,null],"c":{},"d":false})");
}

}  // namespace
}  // namespace zv::tools
