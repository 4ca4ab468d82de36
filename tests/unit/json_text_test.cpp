/*
 * Compares the text that JsonText builds piece by piece with what SerializeJson gives for an equal
 * boost::json value. Single strings go through the Written helper, while nested objects and arrays
 * are written in one chain of calls that is then closed and taken. Expected text comes from the
 * serializer for strings and deep nesting, and from literals for small lists and the empty object.
 */
#include "internal/base/json_text.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace cubbyhold::base {
namespace {

namespace json = boost::json;

std::string Written(std::string_view text) {
  JsonText j;
  j.String(text);
  return std::move(j).Take();
}

TEST(JsonText, StringsAsTheSerializerWritesThem) {
  // Every byte on its own, then random texts over all bytes and over the ones that matter.
  for (int b = 0; b < 256; ++b) {
    const std::string text(1, static_cast<char>(b));
    EXPECT_EQ(Written(text), SerializeJson(json::string(text))) << b;
  }
  // The fixed seed repeats the same texts on each run, so the round number printed on failure
  // identifies the input.
  std::mt19937 random(7);
  // Holds a whole two-byte UTF-8 character and a stray 0xff, so random picks give both valid and
  // broken sequences.
  const std::string interesting = "a\"\\/<>&\n\r\t\b\f\x01\x1f\x7f\xc3\xa9\xff ";
  for (int round = 0; round < 2000; ++round) {
    // Lengths run from 0 to 39, so empty strings occur too.
    std::string text(random() % 40, '\0');
    for (char& c : text) {
      c = round % 2 ? static_cast<char>(random() % 256)
                    : interesting[random() % interesting.size()];
    }
    ASSERT_EQ(Written(text), SerializeJson(json::string(text))) << round;
  }
}

TEST(JsonText, NestedValuesAsTheSerializerWritesThem) {
  JsonText j;
  j.BeginObject()
      .Key("things")
      .BeginArray()
      .BeginObject()
      .Key("id")
      .Int(std::numeric_limits<int64_t>::min())
      .Key("tags")
      .Null()
      .Key("empty")
      .BeginArray()
      .EndArray()
      .EndObject()
      .BeginObject()
      .Key("id")
      .Int(0)
      .Key("nested")
      .BeginObject()
      .EndObject()
      .Key("score")
      .Double(0.25)
      .Key("one")
      .Double(1)
      .Key("parent")
      .OptionalInt(std::nullopt)
      .Key("picture")
      .OptionalString("/files/a<b>.jpg")
      .EndObject()
      .EndArray()
      .Key("max")
      .Int(std::numeric_limits<int64_t>::max())
      .EndObject();
  // The literal says 1.0 because a bare 1 would parse as an integer, while the writer was given a
  // double.
  const json::value expected = json::parse(
      R"({"things":[{"id":-9223372036854775808,"tags":null,"empty":[]},)"
      R"({"id":0,"nested":{},"score":0.25,"one":1.0,"parent":null,"picture":"/files/a<b>.jpg"}],)"
      R"("max":9223372036854775807})");
  EXPECT_EQ(std::move(j).Take(), SerializeJson(expected));
}

TEST(JsonText, ArraysOfScalarsAndTopLevelValues) {
  JsonText list;
  list.BeginArray().Int(1).String("x").Null().BeginArray().Int(2).EndArray().EndArray();
  EXPECT_EQ(std::move(list).Take(), R"([1,"x",null,[2]])");
  JsonText empty;
  empty.BeginObject().EndObject();
  EXPECT_EQ(std::move(empty).Take(), "{}");
}

}  // namespace
}  // namespace cubbyhold::base
