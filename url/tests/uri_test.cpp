// URIs and file URLs through the exported interface.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>

#include "http_test_support.h"
#include "quenz_url.h"
#include "temp_dir.h"

using namespace quenz::url::test;

namespace {

using opt = std::optional<std::string>;
const opt none = std::nullopt;

struct components {
    opt scheme;
    opt host;
    int port;
    std::string path;
    opt query;
    opt fragment;
};

void expect_components(QUENZ_URI* u, const components& want, const std::string& what) {
    ASSERT_NE(u, nullptr) << what;
    EXPECT_EQ(taken(quenz_uri_getscheme(u)), want.scheme) << what;
    EXPECT_EQ(taken(quenz_uri_gethost(u)), want.host) << what;
    EXPECT_EQ(quenz_uri_getport(u), want.port) << what;
    EXPECT_EQ(taken(quenz_uri_getpath(u, "UTF-8")), opt(want.path)) << what;
    EXPECT_EQ(taken(quenz_uri_getquery(u, "UTF-8")), want.query) << what;
    EXPECT_EQ(quenz_uri_hasquery(u), want.query ? 1 : 0) << what;
    EXPECT_EQ(taken(quenz_uri_getfragment(u, "UTF-8")), want.fragment) << what;
    EXPECT_EQ(quenz_uri_hasfragment(u), want.fragment ? 1 : 0) << what;
    EXPECT_EQ(quenz_uri_isrelref(u), want.scheme ? 0 : 1) << what;
}

std::string resolved(const std::string& base, const std::string& reference) {
    const uri_ptr b = uri(base);
    const uri_ptr r = uri(reference);
    if (!b || !r) return "(no parse)";
    const uri_ptr t(quenz_uri_ref_resolution(b.get(), r.get()));
    if (!t) return "(null)";
    return taken(quenz_uri_getstring(t.get())).value_or("(no text)");
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

}  // namespace

TEST(Uri, ParsesComponents) {
    const struct {
        const char* text;
        components want;
    } cases[] = {
        // Every component, with user information and an IPv6 literal.
        {"ftp://u:p@[::1]:21/x?y#z", {"ftp", "::1", 21, "/x", "y", "z"}},
        // Scheme and host alone: empty path, no query.
        {"http://h", {"http", "h", -1, "", none, none}},
        // A query right after the host.
        {"http://h?q", {"http", "h", -1, "", "q", none}},
        // Empty query and fragment are present.
        {"http://h:8080/a/b?#", {"http", "h", 8080, "/a/b", "", ""}},
        // An empty authority has no host.
        {"file:///etc/hosts", {"file", none, -1, "/etc/hosts", none, none}},
        // Not every scheme has an authority.
        {"mailto:a@example.com", {"mailto", none, -1, "a@example.com", none, none}},
        // Leading zeros and the highest port.
        {"http://h:0065535", {"http", "h", 65535, "", none, none}},
        // A network-path reference.
        {"//g/p", {none, "g", -1, "/p", none, none}},
        // A "//" right after the first segment is allowed in a reference.
        {"a//b", {none, none, -1, "a//b", none, none}},
        // A ":" after "/", "?" or "#" is no scheme's.
        {"a/b:c", {none, none, -1, "a/b:c", none, none}},
        {"?t=12:00", {none, none, -1, "", "t=12:00", none}},
        {"#s:1", {none, none, -1, "", none, "s:1"}},
        {"", {none, none, -1, "", none, none}},
        // User information without password, and an IPv4 host.
        {"http://u@127.0.0.1:80/", {"http", "127.0.0.1", 80, "/", none, none}},
    };
    for (const auto& c : cases) {
        const uri_ptr u = uri(c.text);
        expect_components(u.get(), c.want, c.text);
        if (u) {
            EXPECT_EQ(taken(quenz_uri_getstring(u.get())), opt(c.text));
        }
    }
}

TEST(Uri, InvalidTextsGiveNull) {
    const char* cases[] = {
        ":x",                    // begins with ":"
        "http://h:65536/",       // port above 65535
        "http://h:/",            // empty port
        "http://h:2a/",          // a letter in the port
        "http://h:0000000080/",  // ten digits
        "a/b//c",                // "//" after the first segment of a reference
        "http://h/a//b",         // "//" after the authority
        "http://h/?u=http://x",  // ... also in the query
        "1a:b",                  // a scheme begins with a letter
        "h t:x",                 // a blank in a scheme
        "http://[::1/",          // an IP literal without its "]"
        "http://::1]/",          // a "]" without "["
        "http://[]/",            // an empty IP literal
        "http://[::1]x:80/",     // text after the IP literal
        "http://h/a%%b",         // "%%"
        "a%%b",                  // ... also in a reference
    };
    for (const char* text : cases) EXPECT_EQ(uri(text), nullptr) << text;
    EXPECT_EQ(quenz_uri_new(nullptr), nullptr);
}

TEST(Uri, GettersDecodeEachEscapeOnce) {
    const struct {
        const char* path;
        const char* charset;
        opt want;
    } cases[] = {
        {"/a%20b%E4%BD%A0", "UTF-8", "/a b你"},
        // An escaped "%" gives "%", never a second escape.
        {"/%2541", "UTF-8", "/%41"},
        {"/%252e%252e%252f", "UTF-8", "/%2e%2e%2f"},
        {"/a%5Cb", "UTF-8", "/a\\b"},
        {"/%2e%2E%2f", "UTF-8", "/../"},
        // Not an escape: the "%" stays.
        {"/a%4", "UTF-8", "/a%4"},
        {"/a%zz", "UTF-8", "/a%zz"},
        // The caller's charset.
        {"/%C4%E3", "GBK", "/你"},
        {"/%C4%E3", "UTF-8", none},
        {"/%E4%BD%A0", "GBK", none},
        // A zero byte would end the caller's text early.
        {"/a%00b", "UTF-8", none},
        // NULL charset: UTF-8.
        {"/%E4%BD%A0", nullptr, "/你"},
    };
    for (const auto& c : cases) {
        const uri_ptr u = uri(std::string("http://h") + c.path);
        ASSERT_NE(u, nullptr) << c.path;
        EXPECT_EQ(taken(quenz_uri_getpath(u.get(), c.charset)), c.want)
            << c.path << " in " << (c.charset ? c.charset : "NULL");
    }
    const uri_ptr u = uri("http://h/p%20q?a=%31#f%32");
    EXPECT_EQ(taken(quenz_uri_getquery(u.get(), "UTF-8")), opt("a=1"));
    EXPECT_EQ(taken(quenz_uri_getfragment(u.get(), "UTF-8")), opt("f2"));
    EXPECT_EQ(taken(quenz_uri_getunicodestring(u.get(), "UTF-8")), opt("http://h/p q?a=1#f2"));
}

// Scheme and host are read in the charset guessed for their bytes.
TEST(Uri, HostBytesAreReadInTheirGuessedCharset) {
    const struct {
        std::string text;
        const char* want_host;
    } cases[] = {
        // GBK bytes of 测试.
        {"http://\xB2\xE2\xCA\xD4.example/", "测试.example"},
        // UTF-8 bytes, which would also pass for GBK pairs.
        {"http://测试.example/", "测试.example"},
        {"http://h\xC3\xA9.example/", "hé.example"},
    };
    for (const auto& c : cases) {
        const uri_ptr u = uri(c.text);
        ASSERT_NE(u, nullptr) << c.want_host;
        EXPECT_EQ(taken(quenz_uri_gethost(u.get())), opt(c.want_host));
    }
    // Text from Unicode, encoded in the caller's charset first.
    for (const char* charset : {"GBK", "UTF-8", "GB18030"}) {
        const ustring_ptr text = utf8("http://测试.example/路径");
        const uri_ptr u(quenz_uri_newfromunicode(text.get(), charset));
        ASSERT_NE(u, nullptr) << charset;
        EXPECT_EQ(taken(quenz_uri_gethost(u.get())), opt("测试.example")) << charset;
    }
    // A character the charset cannot hold.
    const ustring_ptr text = utf8("http://测试.example/");
    EXPECT_EQ(quenz_uri_newfromunicode(text.get(), "ASCII"), nullptr);
    EXPECT_EQ(quenz_uri_newfromunicode(nullptr, "UTF-8"), nullptr);
}

TEST(Uri, ResolvesReferences) {
    const std::string base = "http://a/b/c/d;p?q";
    // RFC 3986, section 5.4.1.
    const struct {
        const char* reference;
        const char* want;
    } normal[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q#s"},
        {"g#s", "http://a/b/c/g#s"},
        {"g?y#s", "http://a/b/c/g?y#s"},
        {";x", "http://a/b/c/;x"},
        {"g;x", "http://a/b/c/g;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y#s"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
    };
    for (const auto& c : normal) EXPECT_EQ(resolved(base, c.reference), c.want) << c.reference;
    // Some abnormal examples (section 5.4.2) that parse here.
    EXPECT_EQ(resolved(base, "../../../g"), "http://a/g");
    EXPECT_EQ(resolved(base, "/./g"), "http://a/g");
    EXPECT_EQ(resolved(base, "g."), "http://a/b/c/g.");
    EXPECT_EQ(resolved(base, "./g/."), "http://a/b/c/g/");
    EXPECT_EQ(resolved(base, "g;x=1/../y"), "http://a/b/c/y");
    // A base with an authority and no path.
    EXPECT_EQ(resolved("http://a", "g"), "http://a/g");
    // A reference with its own authority keeps its port and user.
    EXPECT_EQ(resolved(base, "//u:p@[::1]:8080/x/../y?z"), "http://u:p@[::1]:8080/y?z");
    // The base must be absolute.
    EXPECT_EQ(resolved("/a/b", "g"), "(null)");
    const uri_ptr b = uri(base);
    EXPECT_EQ(quenz_uri_ref_resolution(b.get(), nullptr), nullptr);
    EXPECT_EQ(quenz_uri_ref_resolution(nullptr, b.get()), nullptr);
}

TEST(Uri, RebuiltTextParsesToTheSameComponents) {
    for (const char* text : {"http://[::1]:8080/p", "ftp://u:p@[::1]:21/x?y#z", "file:///etc/hosts",
                             "http://h?", "http://@h:1/#"}) {
        // A reference with a scheme is taken whole, and its text rebuilt.
        const uri_ptr original = uri(text);
        const uri_ptr base = uri("http://base/");
        ASSERT_NE(original, nullptr) << text;
        const uri_ptr rebuilt(quenz_uri_ref_resolution(base.get(), original.get()));
        ASSERT_NE(rebuilt, nullptr) << text;
        const opt rebuilt_text = taken(quenz_uri_getstring(rebuilt.get()));
        EXPECT_EQ(rebuilt_text, opt(text));
        const uri_ptr again = uri(rebuilt_text.value_or(""));
        ASSERT_NE(again, nullptr) << text;
        for (QUENZ_URI* u : {rebuilt.get(), again.get()}) {
            EXPECT_EQ(taken(quenz_uri_gethost(u)), taken(quenz_uri_gethost(original.get()))) << text;
            EXPECT_EQ(quenz_uri_getport(u), quenz_uri_getport(original.get())) << text;
            EXPECT_EQ(taken(quenz_uri_getpath(u, "UTF-8")),
                      taken(quenz_uri_getpath(original.get(), "UTF-8")));
            EXPECT_EQ(quenz_uri_hasquery(u), quenz_uri_hasquery(original.get())) << text;
            EXPECT_EQ(quenz_uri_hasfragment(u), quenz_uri_hasfragment(original.get())) << text;
        }
    }
}

TEST(Uri, NullHandles) {
    EXPECT_EQ(quenz_uri_getport(nullptr), -1);
    EXPECT_EQ(quenz_uri_hasquery(nullptr), 0);
    EXPECT_EQ(quenz_uri_hasfragment(nullptr), 0);
    EXPECT_EQ(quenz_uri_isrelref(nullptr), 0);
    EXPECT_EQ(quenz_uri_getstring(nullptr), nullptr);
    EXPECT_EQ(quenz_uri_getscheme(nullptr), nullptr);
    EXPECT_EQ(quenz_uri_gethost(nullptr), nullptr);
    EXPECT_EQ(quenz_uri_getpath(nullptr, "UTF-8"), nullptr);
    EXPECT_EQ(quenz_uri_getunicodestring(nullptr, "UTF-8"), nullptr);
    quenz_uri_free(nullptr);
}

TEST(FileUrl, ReadsAFileOpenedOnce) {
    const quenz::test::temp_dir dir("url-file");
    const std::string path = dir / "data.bin";
    const std::string bytes = "0123456789abcdef";
    write_file(path, bytes);

    const ustring_ptr name = utf8(path);
    const fileurl_ptr f(quenz_fileurl_new(name.get()));
    ASSERT_NE(f, nullptr);
    char buffer[64];
    int got = 77;
    EXPECT_EQ(quenz_fileurl_read(f.get(), buffer, 4, &got), 0) << "read before open";
    EXPECT_EQ(got, 77);
    EXPECT_EQ(quenz_fileurl_close(f.get()), 0) << "close before open";
    int64_t length = -1;
    EXPECT_EQ(quenz_fileurl_getlength(f.get(), &length), 1);
    EXPECT_EQ(length, 16);

    ASSERT_EQ(quenz_fileurl_open(f.get()), 1);
    EXPECT_EQ(quenz_fileurl_open(f.get()), 0) << "already open";
    EXPECT_EQ(quenz_fileurl_read(f.get(), buffer, -1, &got), 0);
    EXPECT_EQ(quenz_fileurl_read(f.get(), buffer, 0, &got), 1);
    EXPECT_EQ(got, 0);
    ASSERT_EQ(quenz_fileurl_read(f.get(), buffer, 10, &got), 1);
    EXPECT_EQ(std::string(buffer, got), "0123456789");
    ASSERT_EQ(quenz_fileurl_read(f.get(), buffer, 64, &got), 1);
    EXPECT_EQ(std::string(buffer, got), "abcdef");
    ASSERT_EQ(quenz_fileurl_read(f.get(), buffer, 64, &got), 1);
    EXPECT_EQ(got, 0) << "end of the file";
    length = -1;
    EXPECT_EQ(quenz_fileurl_getlength(f.get(), &length), 1);
    EXPECT_EQ(length, 16);
    EXPECT_EQ(quenz_fileurl_getlength(f.get(), nullptr), 1);

    // Close and open alternate; the file starts again.
    EXPECT_EQ(quenz_fileurl_close(f.get()), 1);
    EXPECT_EQ(quenz_fileurl_close(f.get()), 0);
    ASSERT_EQ(quenz_fileurl_open(f.get()), 1);
    ASSERT_EQ(quenz_fileurl_read(f.get(), buffer, 3, &got), 1);
    EXPECT_EQ(std::string(buffer, got), "012");
}

TEST(FileUrl, DescriptorIsClosedAndCloseOnExec) {
    const quenz::test::temp_dir dir("url-file");
    write_file(dir / "f", "x");
    const auto before = open_descriptors();
    {
        const ustring_ptr name = utf8(dir / "f");
        const fileurl_ptr f(quenz_fileurl_new(name.get()));
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(quenz_fileurl_open(f.get()), 1);
        auto now = open_descriptors();
        ASSERT_EQ(now.size(), before.size() + 1);
        for (int fd : now) {
            if (before.count(fd) == 0) {
                EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
            }
        }
    }
    EXPECT_EQ(open_descriptors(), before);
}

TEST(FileUrl, RefusesWhatIsNoFile) {
    const quenz::test::temp_dir dir("url-file");
    const ustring_ptr directory = utf8(dir.path());
    EXPECT_EQ(quenz_fileurl_new(directory.get()), nullptr) << "a directory";
    const ustring_ptr missing = utf8(dir / "missing");
    EXPECT_EQ(quenz_fileurl_new(missing.get()), nullptr);
    const ustring_ptr empty = utf8("");
    EXPECT_EQ(quenz_fileurl_new(empty.get()), nullptr);
    EXPECT_EQ(quenz_fileurl_new(nullptr), nullptr);
    EXPECT_EQ(quenz_fileurl_newfromurl(nullptr), nullptr);
    EXPECT_EQ(quenz_fileurl_open(nullptr), 0);
    EXPECT_EQ(quenz_fileurl_close(nullptr), 0);
    EXPECT_EQ(quenz_fileurl_getlength(nullptr, nullptr), 0);
    int got = 0;
    char buffer[4];
    EXPECT_EQ(quenz_fileurl_read(nullptr, buffer, 4, &got), 0);
    quenz_fileurl_free(nullptr);

    // A file that went away after the handle was made.
    write_file(dir / "gone", "x");
    const ustring_ptr gone = utf8(dir / "gone");
    const fileurl_ptr f(quenz_fileurl_new(gone.get()));
    ASSERT_NE(f, nullptr);
    ::unlink((dir / "gone").c_str());
    EXPECT_EQ(quenz_fileurl_open(f.get()), 0);
    int64_t length = 0;
    EXPECT_EQ(quenz_fileurl_getlength(f.get(), &length), 0);
}

TEST(FileUrl, FileUrisNameLocalFiles) {
    const quenz::test::temp_dir dir("url-file");
    write_file(dir / "a b#.txt", "spaced");
    write_file(dir / "文件", "chinese");
    const struct {
        std::string text;
        opt content;
    } cases[] = {
        {"file://" + dir.path() + "/a%20b%23.txt", "spaced"},
        {"file://localhost" + dir.path() + "/a%20b%23.txt", "spaced"},
        {"file://LOCALHOST" + dir.path() + "/a%20b%23.txt", "spaced"},
        {"file://127.0.0.1" + dir.path() + "/%E6%96%87%E4%BB%B6", "chinese"},
        {"file://" + dir.path() + "/文件", "chinese"},
        {"FILE://" + dir.path() + "/%E6%96%87%E4%BB%B6", "chinese"},
        // Another host is a network share, out of reach.
        {"file://srv" + dir.path() + "/%E6%96%87%E4%BB%B6", none},
        // Not a file URI.
        {"http://localhost" + dir.path() + "/%E6%96%87%E4%BB%B6", none},
        // The directory itself.
        {"file://" + dir.path(), none},
        {"file://" + dir.path() + "/", none},
        // An escaped zero byte.
        {"file://" + dir.path() + "/a%00", none},
        // No absolute path.
        {"file:a", none},
    };
    for (const auto& c : cases) {
        const uri_ptr u = uri(c.text);
        ASSERT_NE(u, nullptr) << c.text;
        const fileurl_ptr f(quenz_fileurl_newfromurl(u.get()));
        EXPECT_EQ(f != nullptr, c.content.has_value()) << c.text;
        if (!f) continue;
        ASSERT_EQ(quenz_fileurl_open(f.get()), 1) << c.text;
        char buffer[32];
        int got = 0;
        ASSERT_EQ(quenz_fileurl_read(f.get(), buffer, sizeof buffer, &got), 1);
        EXPECT_EQ(std::string(buffer, got), *c.content) << c.text;
    }
}
