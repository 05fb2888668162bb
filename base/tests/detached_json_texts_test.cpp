// Long string values taken out of a JSON text: which values the scan finds
// past comments, escapes and nesting, what the reduced text looks like,
// and which placeholders find() accepts.
#include "qv/base/detached_json_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

using qv::base::detached_json_texts;

// The reduced text with each placeholder written "<n>", and the spans
// found, joined by "|".
struct outcome {
    std::string reduced;
    std::string spans;
};

// Runs one detach and rewrites its result in a form a table can hold, since real placeholders
// carry a mark that belongs to the object. The spans point into `text`, so they are copied into
// strings while it is still alive.
outcome detach(const std::string& text, const detached_json_texts::chooser& choose) {
    detached_json_texts texts;
    const std::string reduced = texts.detach(text.data(), text.size(), choose);
    // A placeholder: the prefix, 32 hexadecimal digits, "-", 10 digits.
    const std::string prefix = "detached-json-text-";
    // 19 + 32 + 1 + 10 = 62 characters; find() takes a placeholder of exactly this length.
    const std::size_t length = prefix.size() + 32 + 1 + 10;
    outcome o;
    std::size_t i = 0, found = 0;
    // `i` is the end of the previous placeholder, so each round copies the text between two of
    // them and then writes the running number. What follows the last one is added after the loop.
    for (std::size_t at = reduced.find(prefix); at != std::string::npos; at = reduced.find(prefix, i)) {
        const detached_json_texts::span* span = texts.find(reduced.substr(at, length));
        EXPECT_NE(span, nullptr) << reduced.substr(at, length);
        // Without a span there is nothing to read, and the rest of the text is then appended
        // unchanged.
        if (span == nullptr) break;
        EXPECT_GE(span->data, text.data()) << "spans point into the text";
        EXPECT_LE(span->data + span->size, text.data() + text.size());
        o.reduced += reduced.substr(i, at - i) + "<" + std::to_string(found) + ">";
        // An empty value adds nothing here, so a lone empty span looks like no span; the "<0>" in
        // the reduced text and the count below tell them apart.
        o.spans += (found++ == 0 ? "" : "|") + std::string(span->data, span->size);
        i = at + length;
    }
    o.reduced += reduced.substr(i);
    // Catches a value that was recorded without leaving its placeholder in the text.
    EXPECT_EQ(found, texts.count());
    return o;
}

// Values whose last key is `name`.
detached_json_texts::chooser last_key(const std::string& name) {
    // The name is captured by copy because the chooser outlives this call, and callers pass
    // literals whose temporary string is gone by then. The test for an empty path must come first,
    // as back() needs an element.
    return [name](const detached_json_texts::key_path& keys, std::size_t, bool) {
        return !keys.empty() && keys.back() == name;
    };
}

// A chosen value is replaced between its quotes, which stay, so the reduced text keeps its
// structure. Strings with a broken escape or no end remain untouched even when the chooser wants
// them, so the reader still meets the original error.
TEST(DetachedJsonTexts, Table) {
    struct row {
        const char* why;
        std::string text;
        // Is given the path of keys to the value, its length and whether it contains escapes.
        detached_json_texts::chooser choose;
        const char* reduced;
        const char* spans;
    } rows[] = {
        {"a member's value, not its key", R"({"b":"b","c":"b"})", last_key("b"), R"({"b":"<0>","c":"b"})",
         "b"},
        {"a value with escapes is taken out as written", R"({"b":"x\ny\/\u002B","b2":"z"})", last_key("b"),
         R"({"b":"<0>","b2":"z"})", R"(x\ny\/\u002B)"},
        {"an escape the reader refuses: left to it", R"({"b":"x\qy"})", last_key("b"), R"({"b":"x\qy"})", ""},
        {"a high surrogate without its second half: left to the reader", R"({"b":"\uD83D!"})", last_key("b"),
         R"({"b":"\uD83D!"})", ""},
        {"a surrogate pair", R"({"b":"\uD83D\uDE00"})", last_key("b"), R"({"b":"<0>"})", R"(\uD83D\uDE00)"},
        {"a chooser that wants no escapes", R"({"a":"x\/y","b":"xy"})",
         [](const detached_json_texts::key_path&, std::size_t, bool escaped) { return !escaped; },
         R"({"a":"x\/y","b":"<0>"})", "xy"},
        {"an escaped quote does not end the string", R"({"a":"q\"b","b":"w"})", last_key("b"),
         R"({"a":"q\"b","b":"<0>"})", "w"},
        {"comments hide quotes and braces", "{/* \"b\": \"x\" { */ \"b\": \"w\" // \"b\":\"y\" }\n}",
         last_key("b"), "{/* \"b\": \"x\" { */ \"b\": \"<0>\" // \"b\":\"y\" }\n}", "w"},
        {"a key holding braces and a colon", R"({"b}:{":"v","b":"w"})", last_key("b"),
         R"({"b}:{":"v","b":"<0>"})", "w"},
        {"the whole path counts", R"({"q":{"p":{"s":"AAA"},"s":"BBB"},"s":"CCC"})",
         [](const detached_json_texts::key_path& k, std::size_t, bool) {
             // Comparing the length as well keeps out "BBB" and "CCC", whose paths also end in "s"
             // but have two keys and one.
             return k.size() == 3 && k[0] == "q" && k[1] == "p" && k[2] == "s";
         },
         R"({"q":{"p":{"s":"<0>"},"s":"BBB"},"s":"CCC"})", "AAA"},
        {"array items add []", R"({"a":["x",{"b":"y"}],"c":"z"})",
         [](const detached_json_texts::key_path& k, std::size_t, bool) {
             // "x" has the path a, [] and "y" the path a, [], b, so both match. The size is tested
             // first because "c" has a path of one key and no k[1].
             return k.size() >= 2 && k[1] == "[]";
         },
         R"({"a":["<0>",{"b":"<1>"}],"c":"z"})", "x|y"},
        {"by length", R"({"a":"12345","b":"1234"})",
         [](const detached_json_texts::key_path&, std::size_t n, bool) { return n >= 5; },
         R"({"a":"<0>","b":"1234"})", "12345"},
        {"an empty value", R"({"b":""})", last_key("b"), R"({"b":"<0>"})", ""},
        {"an unterminated string is left to the reader", R"({"b":"abc)", last_key("b"), R"({"b":"abc)", ""},
        {"a text that is no JSON", "b: \"b\"", last_key("b"), "b: \"b\"", ""},
    };
    for (const row& r : rows) {
        const outcome o = detach(r.text, r.choose);
        EXPECT_EQ(o.reduced, r.reduced) << r.why;
        EXPECT_EQ(o.spans, r.spans) << r.why;
    }
}

// A reduced text longer than the room first set aside (64 KiB) is grown by
// hand, the old room wiped; nothing of the text is lost or doubled.
TEST(DetachedJsonTexts, AReducedTextOutgrowsItsFirstRoom) {
    // The padding alone passes 65536 bytes and is not chosen, so it must be carried over whole;
    // the 300 placeholders of 62 characters then add another 18600.
    std::string text = "{\"pad\":\"" + std::string(70000, 'p') + "\",\"a\":[";
    std::string reduced = "{\"pad\":\"" + std::string(70000, 'p') + "\",\"a\":[";
    std::string spans;
    for (int i = 0; i < 300; ++i) {
        // Each item has a different value, so a lost, repeated or swapped span changes the joined
        // list.
        const std::string item = "v" + std::to_string(i);
        text += (i == 0 ? "\"" : ",\"") + item + "\"";
        reduced += (i == 0 ? "\"<" : ",\"<") + std::to_string(i) + ">\"";
        spans += (i == 0 ? "" : "|") + item;
    }
    text += "]}";
    reduced += "]}";
    // Items of "a" have the path a, [] with two entries, while "pad" has one.
    const outcome o = detach(text, [](const detached_json_texts::key_path& k, std::size_t, bool) {
        return k.size() == 2 && k[0] == "a";
    });
    EXPECT_EQ(o.reduced, reduced);
    EXPECT_EQ(o.spans, spans);
}

// What base64 and ASCII texts need: escapes below U+0080 undone, anything
// else a byte no alphabet holds.
TEST(DetachedJsonTexts, Unescape) {
    struct row {
        // An escape beyond ASCII gives a single 0xFF whatever its length in UTF-8, and a surrogate
        // pair gives one as well, not two. An alphabet check on the value then fails at that byte.
        std::string written, value;
    } rows[] = {
        {R"(QU\/J\u002BD)", "QU/J+D"}, {R"(a\nb\r\tc\fd\be)", "a\nb\r\tc\fd\be"},
        {R"(\"\\)", "\"\\"},           {R"(\u00e9x)", "\xFFx"},
        {R"(\uD83D\uDE00)", "\xFF"},   {"plain", "plain"},
    };
    for (const row& r : rows)
        EXPECT_EQ(detached_json_texts::unescape({r.written.data(), r.written.size(), true}), r.value)
            << r.written;
}

// find() has to reject a string that merely resembles a placeholder, since ordinary values of the
// reduced text may be passed to it too.
TEST(DetachedJsonTexts, OnlyItsOwnPlaceholdersAreFound) {
    const std::string text = R"({"b":"first","c":{"b":"second"}})";
    detached_json_texts texts, other;
    const std::string reduced = texts.detach(text.data(), text.size(), last_key("b"));
    ASSERT_EQ(texts.count(), 2u);
    // The first "\":\"" is the end of key b, the colon and the opening quote, at offset 3. The
    // placeholder therefore starts at offset 6, the same place where "first" stands in the source
    // text.
    const std::size_t start = reduced.find("\":\"") + 3;
    const std::string placeholder = reduced.substr(start, reduced.find('"', start) - start);
    const detached_json_texts::span* span = texts.find(placeholder);
    ASSERT_NE(span, nullptr);
    EXPECT_EQ(std::string(span->data, span->size), "first");
    EXPECT_EQ(span->data, text.data() + 6) << "no copy: the span is the text itself";

    EXPECT_EQ(other.find(placeholder), nullptr) << "another object's mark";
    std::string beyond = placeholder;
    // Two values have the indexes 0 and 1, so turning the last digit from 0 into 2 names the first
    // index that does not exist.
    beyond.replace(beyond.size() - 1, 1, "2");
    EXPECT_EQ(texts.find(beyond), nullptr) << "an index past the count";
    std::string not_digits = placeholder;
    // Keeps the length and the mark intact, so the digits are the one thing left to refuse.
    not_digits.back() = 'x';
    EXPECT_EQ(texts.find(not_digits), nullptr);
    EXPECT_EQ(texts.find(placeholder + "0"), nullptr) << "one character longer";
    EXPECT_EQ(texts.find("first"), nullptr);
}

}  // namespace
