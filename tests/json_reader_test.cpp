// The tests' JSON reader, which judges the probe's output, is as strict as
// the grammar: what it takes and what it refuses.
#include <gtest/gtest.h>

#include "support/json.h"

using namespace fixture;

TEST(JsonReader, TakesWhatTheGrammarAllows) {
  const struct {
    const char* text;
    const char* type;
  } cases[] = {
      {"null", "null"},
      {" \t\r\n true \n", "boolean"},
      {"0", "integer"},
      {"-0", "integer"},
      {"-9223372036854775808", "integer"},
      {"9223372036854775808", "number"},  // past 64 bits: a number, not an integer
      {"1.5e-3", "number"},
      {"2E+10", "number"},
      {"\"\"", "string"},
      {"[]", "array"},
      {"[1, [2], {}]", "array"},
      {"{\"a\": {\"b\": null}, \"c\": [true, false]}", "object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const JsonReading reading = read_json(c.text);
    ASSERT_TRUE(reading.value) << reading.error;
    EXPECT_EQ(json_type(*reading.value), c.type);
  }
}

TEST(JsonReader, ReadsEscapesAndUtf8) {
  const struct {
    const char* text;
    std::string want;
  } cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20AC")", "A\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {"\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {R"("\ufffd")", "\xef\xbf\xbd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const JsonReading reading = read_json(c.text);
    ASSERT_TRUE(reading.value) << reading.error;
    EXPECT_EQ(reading.value->text, c.want);
  }
}

TEST(JsonReader, RefusesWhatTheGrammarDoesNot) {
  const char* cases[] = {
      "",
      "nul",
      "True",
      "01",
      "1.",
      ".5",
      "+1",
      "1e",
      "-",
      "NaN",
      "[1,]",
      "[1 2]",
      "{\"a\": 1,}",
      "{\"a\" 1}",
      "{a: 1}",
      "{\"a\": 1, \"a\": 2}",  // a key twice
      "'a'",
      "\"a",
      "\"\x01\"",
      "\"\\x41\"",
      "\"\\u12\"",
      "\"\\ud800\"",
      "\"\\udc00\"",
      "\"\\ud800\\u0041\"",
      "\"\xff\"",
      "\"\xc0\xaf\"",      // an overlong form
      "\"\xed\xa0\x80\"",  // a surrogate in UTF-8
      "\"\xe2\x82\"",      // cut short
      "\"\xf4\x90\x80\x80\"",  // past U+10FFFF
      "{} {}",
      "[] x",
  };
  for (const char* text : cases) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(read_json(text).value);
  }
}

TEST(JsonReader, KeepsTheMembersInTheirOrder) {
  const JsonReading reading = read_json(R"({"b": 1, "a": 2, "c": {"x": -7}})");
  ASSERT_TRUE(reading.value);
  const auto& members = reading.value->members;
  ASSERT_EQ(members.size(), 3u);
  EXPECT_EQ(members[0].first, "b");
  EXPECT_EQ(members[1].first, "a");
  EXPECT_EQ(json_integer(*json_member(*json_member(*reading.value, "c"), "x")), -7);
  EXPECT_EQ(json_member(*reading.value, "d"), nullptr);
}
