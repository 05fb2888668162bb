/*
 * Pins down how path cuts a text into components and puts them together again. A table checks both
 * directions for each text; the later tests read names, suffixes and parents off split paths, then
 * join and compare them. In the table, rebuilding loses only a trailing slash and turns
 * backslashes into slashes.
 */
#include "qv/base/path.h"

#include <gtest/gtest.h>

#include <list>
#include <string>

using qv::base::path;
using components = std::list<std::string>;

TEST(Path, SplitTable) {
    struct row {
        const char* text;
        components parts;
        const char* rebuilt;  // to_string() with "/"
    };
    // A separator that opens a component stays part of it: "a//b" gives "a" and "/b", and "//a"
    // gives "/" and "a", so one slash between the parts restores the text.
    const row rows[] = {
        {"", {""}, ""},
        {"a", {"a"}, "a"},
        {"/tmp/a", {"/tmp", "a"}, "/tmp/a"},
        {"/var/log", {"/var", "log"}, "/var/log"},
        {"a//b", {"a", "/b"}, "a//b"},
        {"//a", {"/", "a"}, "//a"},
        {"/", {"/"}, "/"},
        {"a/", {"a"}, "a"},
        {"a/b", {"a", "b"}, "a/b"},
        {"C:\\x\\y", {"C:", "x", "y"}, "C:/x/y"},
        {"/tmp/", {"/tmp"}, "/tmp"},
        {"x/./y", {"x", ".", "y"}, "x/./y"},
    };
    for (const row& r : rows) {
        path p(r.text);
        EXPECT_EQ(p.components(), r.parts) << "'" << r.text << "'";
        EXPECT_EQ(p.to_string(), r.rebuilt) << "'" << r.text << "'";
        EXPECT_EQ(static_cast<std::string>(p), r.rebuilt);
    }
    EXPECT_EQ(path("C:\\x\\y").to_string(path::style_windows), "C:\\x\\y");
    EXPECT_EQ(path().to_string(), "");
}

TEST(Path, NamesAndParents) {
    EXPECT_EQ(path("archive.tar.gz").suffix(), "gz");
    EXPECT_EQ(path("name.").suffix(), "");
    EXPECT_EQ(path("noext").suffix(), "");
    EXPECT_EQ(path("/var/log/x.txt").dir_name(), "log");
    EXPECT_EQ(path("/var/log/x.txt").base_name(), "x.txt");
    EXPECT_EQ(path("/var/log/x.txt").root_name(), "/var");
    EXPECT_EQ(path("/var/log/x.txt").parent().to_string(), "/var/log");
    EXPECT_TRUE(path("/var/log/x.txt").has_parent());
    EXPECT_FALSE(path("single").has_parent());
    // A lone component has an empty parent, equal to a default-built path.
    EXPECT_EQ(path("single").parent(), path());
    EXPECT_EQ(path("single").dir_name(), "");
    EXPECT_EQ(path().base_name(), "");
    EXPECT_EQ(path().root_name(), "");
}

TEST(Path, JoinAndEquality) {
    // The split drops the trailing slash, so the join yields one slash, not two.
    path dir("/tmp/");
    EXPECT_EQ(dir.join("quenz_app_seal_20240307_42.log").to_string(), "/tmp/quenz_app_seal_20240307_42.log");
    EXPECT_EQ(path("/var/log/QUENZ_APP_DOCRENDER/").join("a/b").to_string(),
              "/var/log/QUENZ_APP_DOCRENDER/a/b");
    EXPECT_EQ(path("a").join("b"), path("a/b"));
    EXPECT_NE(path("a/b"), path("a/c"));
    EXPECT_EQ(dir.to_string(), "/tmp") << "join leaves the original alone";
    components parts{"x", "y", "z"};
    EXPECT_EQ(path(parts.begin(), parts.end()).to_string(), "x/y/z");
}
