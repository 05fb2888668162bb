// The suite's JSON reader: the nesting bound (never a throw, on a small
// stack too), text after the value, keys given twice, comments, the root's
// kind, and what the choices of json_reading change.
#include "qv/base/json_reader.h"

#include <gtest/gtest.h>
#include <json/writer.h>
#include <pthread.h>

#include <string>

namespace {

using qv::base::json_reading;
using qv::base::kJsonNestingLimit;
using qv::base::read_json;

std::string nested(unsigned arrays) {
    return std::string(arrays, '[') + "1" + std::string(arrays, ']');
}

// An object whose deepest value lies `levels` values down, the object and
// that value counted: {"a": [[1]]} for 4.
std::string nested_in_object(unsigned levels) {
    return "{\"a\": " + nested(levels - 2) + "}";
}

json_reading lenient_root() {
    json_reading how;
    how.object_root = false;
    return how;
}

json_reading with_trailing_text() {
    json_reading how;
    how.trailing_text = true;
    return how;
}

json_reading keeping_comments() {
    json_reading how;
    how.keep_comments = true;
    return how;
}

// What a text gives: "refused", or the value written back compactly.
std::string outcome(const std::string& text, const json_reading& how) {
    Json::Value root;
    std::string errors;
    if (!read_json(text, root, errors, how)) {
        EXPECT_FALSE(errors.empty()) << text.substr(0, 80);
        return "refused";
    }
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    return Json::writeString(writer, root);
}

TEST(JsonReader, TakesAndRefusesAsChosen) {
    struct row {
        const char* why;
        std::string text;
        json_reading how;
        std::string expected;
    };
    const json_reading plain;
    const json_reading strict = json_reading::strict();
    const row rows[] = {
        {"an object", R"({"a": 1})", plain, R"({"a":1})"},
        {"nesting at the limit", nested_in_object(kJsonNestingLimit), plain,
         "{\"a\":" + nested(kJsonNestingLimit - 2) + "}"},
        {"one level more", nested_in_object(kJsonNestingLimit + 1), plain, "refused"},
        {"empty arrays at the limit",
         std::string(kJsonNestingLimit, '[') + std::string(kJsonNestingLimit, ']'), lenient_root(),
         std::string(kJsonNestingLimit, '[') + std::string(kJsonNestingLimit, ']')},
        {"2,000 levels", nested_in_object(2000), plain, "refused"},
        {"2,000 levels, strict", nested_in_object(2000), strict, "refused"},
        {"2,000 levels of objects", std::string(2000, '{') + std::string(2000, '}'), plain, "refused"},
        {"1,000,000 open arrays", std::string(1000000, '['), lenient_root(), "refused"},
        {"text after the value", R"({"a": 1} garbage)", plain, "refused"},
        {"a second value", R"({"a": 1}{"b": 2})", plain, "refused"},
        {"text after the value, allowed", R"({"a": 1} garbage)", with_trailing_text(), R"({"a":1})"},
        {"blanks and a comment after the value", "{\"a\": 1} \n// end\n", plain, R"({"a":1})"},
        {"a key twice: the later counts", R"({"a": 1, "a": 2})", plain, R"({"a":2})"},
        {"a key twice, strict", R"({"a": 1, "a": 2})", strict, "refused"},
        {"a key twice in a nested object, strict", R"({"s": {"a": 1, "a": 2}})", strict, "refused"},
        {"comments", "/* c */ {\"a\": 1 // d\n}", plain, R"({"a":1})"},
        {"comments, strict", "/* c */ {\"a\": 1}", strict, "refused"},
        {"comments kept", "{\n// c\n\"a\": 1}", keeping_comments(), "{// c\"a\":1}"},
        {"an array root", "[1]", plain, "refused"},
        {"an array root where any root goes", "[1]", lenient_root(), "[1]"},
        {"a number root where any root goes", "5", lenient_root(), "5"},
        {"a byte order mark", "\xEF\xBB\xBF{\"a\": 1}", plain, R"({"a":1})"},
        {"single quotes", "{'a': 1}", plain, "refused"},
        {"an omitted value", R"({"a": [1,,2]})", plain, "refused"},
        {"NaN", R"({"a": NaN})", plain, "refused"},
        {"nothing", "", plain, "refused"},
    };
    for (const row& r : rows) EXPECT_EQ(outcome(r.text, r.how), r.expected) << r.why;
}

// The bound holds well inside what a thread's stack takes: a thread with
// 256 KiB (a thirty-second of the usual 8 MiB) reads a text at the limit
// and refuses a deep one.
TEST(JsonReader, ASmallStackReadsTheLimit) {
    struct job {
        bool at_limit = false;
        bool deep = true;
    } result;
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, 256 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, &attr,
                  [](void* arg) -> void* {
                      auto* r = static_cast<job*>(arg);
                      Json::Value root;
                      std::string errors;
                      r->at_limit = read_json(nested_in_object(kJsonNestingLimit), root, errors);
                      r->deep = read_json(nested_in_object(100000), root, errors);
                      return nullptr;
                  },
                  &result),
              0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attr);
    EXPECT_TRUE(result.at_limit);
    EXPECT_FALSE(result.deep);
}

}  // namespace
