// The command-line parser: the token rules as a table, the getters and the
// exception of a required argument.
#include "qv/base/argument_parser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using qv::base::argument_map;
using qv::base::argument_not_found_exception;
using qv::base::argument_parser;

namespace {

// A parser over these tokens, argv[0] included.
argument_parser parse(std::vector<std::string> tokens) {
    // The pointers lead into tokens, which ends with this call, so a parser that kept them instead
    // of copying the text would be left with dangling ones.
    std::vector<char*> argv;
    // Works for an empty token too: index 0 is then its terminating null.
    for (std::string& token : tokens) argv.push_back(&token[0]);
    // Closes the array as a real argv does; argc does not count it.
    argv.push_back(nullptr);
    return argument_parser(static_cast<int>(tokens.size()), argv.data());
}

struct token_case {
    const char* why;
    std::vector<std::string> tokens;  // after argv[0]
    argument_map expected;
};

TEST(ArgumentParser, TokensToKeysAndValues) {
    // Expected is the whole map, so a surplus key fails as well as a missing one. For "-a b=c" the
    // first character goes, the rest splits at the first "=" into "a b" and "c", and the key is
    // cut at its blank: a is c.
    const token_case cases[] = {
        {"no arguments", {}, {}},
        {"value with blanks", {"-src-path=/home/a b/x.pdf"}, {{"src-path", "/home/a b/x.pdf"}}},
        {"flag alone", {"-enable-log"}, {{"enable-log", "true"}}},
        {"flag with a value", {"-enable-log=1"}, {{"enable-log", "1"}}},
        {"only the first dash is dropped", {"--x=1"}, {{"-x", "1"}}},
        {"value keeps later '='", {"-a=b=c"}, {{"a", "b=c"}}},
        {"key cut at its first blank", {"-a b=c"}, {{"a", "c"}}},
        {"flag cut at its first blank", {"-a b"}, {{"a", "true"}}},
        {"empty value", {"-src-path="}, {{"src-path", ""}}},
        {"later token wins", {"-k=1", "-k=2", "-j", "-j=no"}, {{"k", "2"}, {"j", "no"}}},
        {"keys compare exactly", {"-Key=1", "-key=2"}, {{"Key", "1"}, {"key", "2"}}},
        {"any first character is dropped", {"xkey=v", "/flag"}, {{"key", "v"}, {"flag", "true"}}},
        {"empty token skipped", {"", "-a=1", ""}, {{"a", "1"}}},
        {"'=' right after the first character", {"-=v"}, {{"", "v"}}},
        {"'=' as first character", {"=v"}, {{"", "v"}}},
        {"dash alone", {"-"}, {{"", "true"}}},
        {"Chinese bytes", {"-src-path=/tmp/文档.pdf"}, {{"src-path", "/tmp/文档.pdf"}}},
    };
    for (const token_case& c : cases) {
        // The program path has to come first, as the first token becomes the module name and gives
        // no key.
        std::vector<std::string> tokens{"/usr/bin/QuenzAppSealClient"};
        tokens.insert(tokens.end(), c.tokens.begin(), c.tokens.end());
        const argument_parser parser = parse(tokens);
        EXPECT_EQ(parser.arguments(), c.expected) << c.why;
        EXPECT_EQ(parser.module_name(), "/usr/bin/QuenzAppSealClient") << c.why;
    }
}

TEST(ArgumentParser, ModuleNameWithoutArgv0) {
    // With argc 0 the name is empty, whether argv itself is null or holds only its closing null.
    EXPECT_EQ(argument_parser(0, nullptr).module_name(), "");
    char* nothing[] = {nullptr};
    EXPECT_EQ(argument_parser(0, nothing).module_name(), "");
    // A null first token (argc 1, argv[0] NULL) and a null later one.
    char flag[] = "-a";
    char* holes[] = {nullptr, flag, nullptr};
    // argc is 2 because the null first token counts, so the flag at index 1 is still read.
    const argument_parser parser(2, holes);
    EXPECT_EQ(parser.module_name(), "");
    EXPECT_EQ(parser.arguments(), (argument_map{{"a", "true"}}));
}

TEST(ArgumentParser, GettersWithDefaults) {
    // For the keys that are present, each default below differs from the expected answer, so a
    // getter that fell back on its default would fail.
    const argument_parser parser = parse(
        {"client", "-enable-log", "-enable-console=1", "-upper=TRUE", "-src-path=", "-dst-path=/o.pdf"});
    EXPECT_TRUE(parser.get<bool>("enable-log", false));
    EXPECT_FALSE(parser.get<bool>("enable-console", true)) << "only the text \"true\" is true";
    EXPECT_FALSE(parser.get<bool>("upper", true));
    EXPECT_TRUE(parser.get<bool>("absent", true));
    EXPECT_FALSE(parser.get<bool>("absent", false));
    EXPECT_EQ(parser.get<std::string>("src-path", "default"), "") << "present but empty is not absent";
    EXPECT_EQ(parser.get<std::string>("dst-path", ""), "/o.pdf");
    EXPECT_EQ(parser.get<std::string>("absent", "fallback"), "fallback");
    EXPECT_EQ(parser.get<std::string>("enable-log", ""), "true");
}

TEST(ArgumentParser, RequiredArgumentThrowsWithItsName) {
    const argument_parser parser = parse({"tool", "-topic=a", "-flag"});
    EXPECT_EQ(parser.get<std::string>("topic"), "a");
    // A flag given without "=" is stored as "true", which is enough for a required bool.
    EXPECT_TRUE(parser.get<bool>("flag"));
    try {
        parser.get<std::string>("filename");
        FAIL() << "no exception for an absent required argument";
    } catch (const argument_not_found_exception& e) {
        EXPECT_STREQ(e.what(), "The argument `filename` is required.");
        // The module name travels in the exception beside the message, which names only the
        // argument.
        EXPECT_EQ(e.module_name(), "tool");
    }
    EXPECT_THROW(parser.get<bool>("absent"), argument_not_found_exception);
    // Caught as what it derives from, as a caller that knows only the
    // standard library would.
    EXPECT_THROW(qv::base::_is_argument_exist("x", "m", {}), std::runtime_error);
    // Presence is decided by the key alone, so an empty value still counts as given.
    EXPECT_NO_THROW(qv::base::_is_argument_exist("x", "m", {{"x", ""}}));
}

// Integers as a stream reads them into a signed 32-bit value from 0; a
// number beyond 32 bits is an error, not the nearest limit.
TEST(ArgumentParser, IntegerGetter) {
    struct int_case {
        const char* value;
        int expected;
    };
    // Reading stops at the first character that cannot continue a decimal number: "15s" gives 15,
    // "1e3" gives 1 and "0x10" gives the 0 before the x. Where no number can be read, as in "- 5"
    // with its blank after the sign, the answer is 0 and not an error.
    const int_case cases[] = {
        {"abc", 0},
        {"15s", 15},
        {"-1", -1},
        {"0", 0},
        {"+8", 8},
        {"  7", 7},
        {"\t-12", -12},
        {"007", 7},
        {"0x10", 0},
        {"1e3", 1},
        {"12 34", 12},
        {"", 0},
        {"-", 0},
        {"+", 0},
        {"- 5", 0},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"true", 0},  // the value of a key given without "="
    };
    for (const int_case& c : cases) {
        // No row expects 99, so a getter that picked the wrong key would show.
        const argument_map arguments{{"n", c.value}, {"other", "99"}};
        EXPECT_EQ(qv::base::_argument_getter<int>::value_of("n", "tool", arguments), c.expected)
            << "value \"" << c.value << "\"";
    }
    // The first two lie one beyond each limit. 4294967296 is 2 to the 32nd, which would pass for 0
    // if only the low 32 bits were kept, and the longest ones exceed 64 bits as well.
    for (const char* beyond : {"2147483648", "-2147483649", "99999999999", "99999999999999999999999",
                               "-99999999999999999999999", "4294967296"}) {
        try {
            qv::base::_argument_getter<int>::value_of("cache-timeout", "tool", {{"cache-timeout", beyond}});
            // Records the failure and goes on, where FAIL() would leave the test and skip the
            // remaining values.
            ADD_FAILURE() << beyond << " read as a 32-bit integer";
        } catch (const std::out_of_range& e) {
            EXPECT_STREQ(e.what(),
                         "The argument `cache-timeout` is out of the range of a signed 32-bit integer.")
                << beyond;
        }
    }
    // The dash of the value survives: only the first character of the token is dropped.
    const argument_parser parser = parse({"tool", "-log-level=-1"});
    EXPECT_EQ(parser.get<int>("log-level"), -1);
    try {
        // An absent integer throws, unlike a present but unreadable one, which gives 0.
        parser.get<int>("cache-timeout");
        FAIL() << "no exception for an absent integer";
    } catch (const argument_not_found_exception& e) {
        EXPECT_STREQ(e.what(), "The argument `cache-timeout` is required.");
        EXPECT_EQ(e.module_name(), "tool");
    }
}

}  // namespace
