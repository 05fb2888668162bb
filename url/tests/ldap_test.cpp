// The LDAP client through the exported interface: against slapd over a
// database made for the run (tools/slapd_fixture.sh), with ldapsearch as the
// judge of what a search must find, and against the scripted peer playing
// an LDAP server for the answers slapd cannot be made to give.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "alarm_storm.h"
#include "ldap_test_support.h"
#include "ldap_wire.h"
#include "resident_memory.h"
#include "scripted_server.h"
#include "slapd_server.h"
#include "test_wait.h"

namespace quenz::url::test {
namespace {

namespace wire = ldap_wire;

constexpr int kParam = QUENZ_LDAP_ERR_PARAM;

// ---- without a server -------------------------------------------------------

TEST(LdapHandle, SettingsAndRefusalsWithoutAConnection) {
    const ldap_ptr ldap(quenz_ldap_new());
    ASSERT_TRUE(ldap);
    EXPECT_EQ(quenz_ldap_getport(ldap.get()), 389);
    EXPECT_EQ(text_of(quenz_ldap_gethost(ldap.get())), "<null>");
    EXPECT_EQ(quenz_ldap_connect(ldap.get(), nullptr, nullptr), kParam) << "no host";

    EXPECT_EQ(quenz_ldap_sethost(ldap.get(), utf8("目录.example").get()), 1);
    EXPECT_EQ(text_of(quenz_ldap_gethost(ldap.get())), "目录.example");
    EXPECT_EQ(quenz_ldap_setport(ldap.get(), 3890), 1);
    EXPECT_EQ(quenz_ldap_getport(ldap.get()), 3890);
    EXPECT_EQ(quenz_ldap_setport(ldap.get(), 0), kParam);
    EXPECT_EQ(quenz_ldap_setport(ldap.get(), -389), kParam);
    EXPECT_EQ(quenz_ldap_getport(ldap.get()), 3890) << "a refused port changes nothing";
    EXPECT_EQ(quenz_ldap_sethost(ldap.get(), nullptr), kParam);
    EXPECT_EQ(text_of(quenz_ldap_gethost(ldap.get())), "目录.example");

    // Everything that needs a connection.
    EXPECT_EQ(quenz_ldap_disconnect(ldap.get()), kParam);
    EXPECT_EQ(quenz_ldap_setmaxentrynum(ldap.get(), 5), kParam);
    EXPECT_EQ(quenz_ldap_settimeout(ldap.get(), 5), kParam);
    EXPECT_EQ(quenz_ldap_setderefoption(ldap.get(), 0), kParam);
    int sentinel = 0;
    QUENZ_LDAP_RESULT* result = reinterpret_cast<QUENZ_LDAP_RESULT*>(&sentinel);
    EXPECT_EQ(quenz_ldap_search(ldap.get(), utf8(kSuffix).get(), 2, nullptr, nullptr, 0, &result), kParam);
    EXPECT_EQ(result, nullptr) << "the result is cleared on every refusal";

    // NULL handles and arguments.
    EXPECT_EQ(quenz_ldap_getport(nullptr), -1);
    EXPECT_EQ(quenz_ldap_gethost(nullptr), nullptr);
    EXPECT_EQ(quenz_ldap_sethost(nullptr, utf8("h").get()), kParam);
    EXPECT_EQ(quenz_ldap_setport(nullptr, 389), kParam);
    EXPECT_EQ(quenz_ldap_connect(nullptr, nullptr, nullptr), kParam);
    EXPECT_EQ(quenz_ldap_disconnect(nullptr), kParam);
    EXPECT_EQ(quenz_ldap_setmaxentrynum(nullptr, 1), kParam);
    EXPECT_EQ(quenz_ldap_settimeout(nullptr, 1), kParam);
    EXPECT_EQ(quenz_ldap_setderefoption(nullptr, 0), kParam);
    EXPECT_EQ(quenz_ldap_search(nullptr, utf8(kSuffix).get(), 2, nullptr, nullptr, 0, &result), kParam);
    EXPECT_EQ(quenz_ldap_getresult(nullptr, &result), kParam);
    EXPECT_EQ(quenz_ldap_result_count(nullptr), -1);
    EXPECT_EQ(quenz_ldap_result_getitem(nullptr, 0), nullptr);
    EXPECT_EQ(quenz_ldap_resultitem_getdn(nullptr), nullptr);
    EXPECT_EQ(quenz_ldap_resultitem_getattrcount(nullptr), -1);
    EXPECT_EQ(quenz_ldap_resultitem_getattr(nullptr, 0), nullptr);
    EXPECT_EQ(quenz_ldap_attribute_getname(nullptr), nullptr);
    int length = 7;
    EXPECT_EQ(quenz_ldap_attribute_getvalue(nullptr, nullptr, &length), kParam);
    EXPECT_EQ(length, 7);
    EXPECT_EQ(quenz_ldap_filter_new(nullptr), nullptr);
    quenz_ldap_free(nullptr);
    quenz_ldap_filter_free(nullptr);
    quenz_ldap_result_free(nullptr);
    quenz_ldap_resultitem_free(nullptr);
    quenz_ldap_attribute_free(nullptr);
}

TEST(LdapFilter, OperandsWithoutTextMakeNoFilter) {
    const filter_ptr a = filter_of("(a=1)");
    const filter_ptr empty = filter_of("");
    ASSERT_TRUE(a);
    ASSERT_TRUE(empty) << "an empty text is still a filter (every entry)";
    EXPECT_EQ(quenz_ldap_filter_and(a.get(), nullptr), nullptr);
    EXPECT_EQ(quenz_ldap_filter_and(nullptr, a.get()), nullptr);
    EXPECT_EQ(quenz_ldap_filter_or(a.get(), empty.get()), nullptr);
    EXPECT_EQ(quenz_ldap_filter_or(empty.get(), a.get()), nullptr);
    EXPECT_EQ(quenz_ldap_filter_not(nullptr), nullptr);
    EXPECT_EQ(quenz_ldap_filter_not(empty.get()), nullptr);
    const filter_ptr both(quenz_ldap_filter_and(a.get(), a.get()));
    EXPECT_TRUE(both) << "one filter may be both operands";
}

// ---- against slapd -----------------------------------------------------------

// One slapd for the tests of a suite.
class LdapServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new slapd_server(); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static const slapd_server& server() { return *server_; }

    static slapd_server* server_;
};
slapd_server* LdapServer::server_ = nullptr;

// After a failed bind the handle has no connection: a search is refused.
void expect_unconnected(QUENZ_LDAP* ldap, const std::string& row) {
    const search_outcome s = search(ldap, kSuffix, 0);
    EXPECT_EQ(s.code, kParam) << row;
    EXPECT_FALSE(s.result) << row;
}

TEST_F(LdapServer, BindOutcomes) {
    struct row {
        const char* what;
        std::string dn;
        std::string password;
        int code;
    };
    const row rows[] = {
        {"reader with the right password", kReaderDn, kReaderPassword, 1},
        {"reader with a wrong password", kReaderDn, "reader-secret-2", QUENZ_LDAP_ERR_INVALID_CREDENTIALS},
        {"the root DN", kRootDn, kRootPassword, 1},
        {"the reader's password for the root DN", kRootDn, kReaderPassword,
         QUENZ_LDAP_ERR_INVALID_CREDENTIALS},
        {"a name nobody has", "cn=nobody,dc=test,dc=local", kReaderPassword,
         QUENZ_LDAP_ERR_INVALID_CREDENTIALS},
        {"anonymous with NULL texts", "<null>", "<null>", 1},
        {"anonymous with empty texts", "", "", 1},
        {"a password without a name (the server refuses)", "", kReaderPassword,
         QUENZ_LDAP_ERR_INVALID_CREDENTIALS},
        {"a name with an empty password", kReaderDn, "", kParam},
        {"a name with a NULL password", kReaderDn, "<null>", kParam},
    };
    for (const auto& r : rows) {
        const ldap_ptr ldap = ldap_for("127.0.0.1", server().port());
        ASSERT_TRUE(ldap);
        EXPECT_EQ(connect_as(ldap.get(), r.dn, r.password), r.code) << r.what;
        if (r.code == 1) {
            const search_outcome s = search(ldap.get(), kSuffix, 0);
            EXPECT_EQ(s.code, 1) << r.what;
            EXPECT_EQ(quenz_ldap_result_count(s.result.get()), 1) << r.what;
        } else {
            expect_unconnected(ldap.get(), r.what);
        }
    }
}

TEST_F(LdapServer, FailedBindDropsTheEarlierConnection) {
    const ldap_ptr ldap = ldap_for("127.0.0.1", server().port());
    ASSERT_EQ(connect_as(ldap.get(), kReaderDn, kReaderPassword), 1);
    EXPECT_EQ(connect_as(ldap.get(), kReaderDn, "reader-secret-2"), QUENZ_LDAP_ERR_INVALID_CREDENTIALS);
    expect_unconnected(ldap.get(), "after the wrong password");
    EXPECT_EQ(quenz_ldap_disconnect(ldap.get()), kParam);
    // Connecting again on a connected handle replaces its connection.
    ASSERT_EQ(connect_as(ldap.get(), "<null>", "<null>"), 1);
    ASSERT_EQ(connect_as(ldap.get(), kReaderDn, kReaderPassword), 1);
    EXPECT_EQ(search(ldap.get(), kSuffix, 0).code, 1);
    EXPECT_EQ(quenz_ldap_disconnect(ldap.get()), 1);
    EXPECT_EQ(quenz_ldap_disconnect(ldap.get()), kParam);
    expect_unconnected(ldap.get(), "after disconnect");
}

TEST_F(LdapServer, ConnectionIsCloseOnExecAndClosedOnDisconnect) {
    const auto before = open_descriptors();
    const ldap_ptr ldap = ldap_for("127.0.0.1", server().port());
    ASSERT_EQ(connect_as(ldap.get(), kReaderDn, kReaderPassword), 1);
    std::vector<int> added;
    for (const int fd : open_descriptors())
        if (before.count(fd) == 0) added.push_back(fd);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_TRUE(fcntl(added[0], F_GETFD) & FD_CLOEXEC);
    EXPECT_EQ(quenz_ldap_disconnect(ldap.get()), 1);
    EXPECT_EQ(open_descriptors(), before);
}

TEST_F(LdapServer, NameWithoutPasswordSendsNothing) {
    const std::string before = server().log();
    const ldap_ptr ldap = ldap_for("127.0.0.1", server().port());
    ASSERT_EQ(connect_as(ldap.get(), kReaderDn, ""), kParam);
    // Something the server must log after anything the refused bind could
    // have sent.
    const ldap_ptr marker = anonymous(server());
    ASSERT_TRUE(marker);
    ASSERT_EQ(search(marker.get(), kSuffix, 2, "(cn=marker-no-bind)").code, 1);
    ASSERT_TRUE(server().wait_for_log("(cn=marker-no-bind)"));
    const std::string log = server().log().substr(before.size());
    EXPECT_EQ(log.find("BIND dn=\"cn=reader"), std::string::npos) << log;
    // The marker's own bind is the only one.
    const auto first_bind = log.find(" BIND ");
    ASSERT_NE(first_bind, std::string::npos);
    EXPECT_EQ(log.compare(first_bind, 13, " BIND dn=\"\" m"), 0) << log;
}

// Searches with the parameters of each row find what ldapsearch finds: the
// same entries in the same order with the same attribute values.
TEST_F(LdapServer, SearchesFindWhatLdapsearchFinds) {
    struct row {
        const char* what;
        std::string base;
        int scope;
        std::string filter;
        std::vector<std::string> attributes;
        size_t entries;
    };
    const row rows[] = {
        {"the whole tree", kSuffix, 2, "", {"<null>"}, 9},
        {"one level below the unit", kUnitDn, 1, "", {"<null>"}, 3},
        {"the unit's subtree", kUnitDn, 2, "", {"<null>"}, 5},
        {"the base alone", kStarDn, 0, "", {"<null>"}, 1},
        {"a wildcard filter with two attributes", kSuffix, 2, "(cn=a*b)", {"cn", "mail"}, 1},
        {"people below the unit", kUnitDn, 2, "(objectClass=inetOrgPerson)", {"sn"}, 3},
        {"no attributes (1.1)", kSuffix, 2, "(sn=*)", {"1.1"}, 6},
        {"an empty attribute list: every user attribute", kStarDn, 0, "", {}, 1},
        {"nothing matches", kSuffix, 2, "(cn=nobody)", {"<null>"}, 0},
        {"a filter without parentheses", kSuffix, 1, "cn=plain", {"<null>"}, 1},
    };
    const char* scope_words[] = {"base", "one", "sub"};
    const ldap_ptr ldap = ldap_for("127.0.0.1", server().port());
    ASSERT_EQ(connect_as(ldap.get(), kReaderDn, kReaderPassword), 1);
    for (const auto& r : rows) {
        const search_outcome s = search(ldap.get(), r.base, r.scope, r.filter, r.attributes);
        ASSERT_EQ(s.code, 1) << r.what;
        ASSERT_TRUE(s.result) << r.what;
        std::vector<std::string> args = {"-D", kReaderDn, "-w", kReaderPassword,
                                         "-b", r.base,    "-s", scope_words[r.scope]};
        if (!r.filter.empty()) args.push_back(r.filter);
        if (!(r.attributes.size() == 1 && r.attributes[0] == "<null>")) {
            if (r.filter.empty()) args.push_back("(objectClass=*)");
            args.insert(args.end(), r.attributes.begin(), r.attributes.end());
        }
        const ldapsearch_answer expected = ldapsearch(server(), args);
        ASSERT_EQ(expected.status, 0) << r.what;
        const auto got = entries_of(s.result.get());
        ASSERT_EQ(got.size(), r.entries) << r.what;
        ASSERT_EQ(expected.entries.size(), r.entries) << r.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].dn, expected.entries[i].dn) << r.what;
            EXPECT_EQ(got[i].values, expected.entries[i].values) << r.what << ": " << got[i].dn;
        }
    }
}

TEST_F(LdapServer, EveryValueIsANodeNamedAfterItsAttribute) {
    const ldap_ptr ldap = anonymous(server());
    ASSERT_TRUE(ldap);
    const search_outcome s = search(ldap.get(), kStarDn, 0, "", {"mail", "sn"});
    ASSERT_EQ(s.code, 1);
    ASSERT_EQ(quenz_ldap_result_count(s.result.get()), 1);
    const item_ptr item(quenz_ldap_result_getitem(s.result.get(), 0));
    EXPECT_EQ(text_of(quenz_ldap_resultitem_getdn(item.get())), kStarDn);
    ASSERT_EQ(quenz_ldap_resultitem_getattrcount(item.get()), 4);
    const auto entries = entries_of(s.result.get());
    // The server's order: attributes as stored, values as stored.
    const std::vector<std::string> values = {"sn: Star", "mail: first@test.local", "mail: second@test.local",
                                             "mail: third@test.local"};
    EXPECT_EQ(entries.at(0).values, values);

    const search_outcome mail = search(ldap.get(), kStarDn, 0, "", {"mail"});
    const item_ptr only(quenz_ldap_result_getitem(mail.result.get(), 0));
    ASSERT_EQ(quenz_ldap_resultitem_getattrcount(only.get()), 3);
    for (int i = 0; i < 3; ++i) {
        const attribute_ptr a(quenz_ldap_resultitem_getattr(only.get(), i));
        EXPECT_EQ(text_of(quenz_ldap_attribute_getname(a.get())), "mail") << i;
    }
    EXPECT_EQ(quenz_ldap_resultitem_getattr(only.get(), 3), nullptr);
    EXPECT_EQ(quenz_ldap_resultitem_getattr(only.get(), -1), nullptr);
    EXPECT_EQ(quenz_ldap_result_getitem(mail.result.get(), 1), nullptr);
    EXPECT_EQ(quenz_ldap_result_getitem(mail.result.get(), -1), nullptr);
}

TEST_F(LdapServer, ValueBuffers) {
    const ldap_ptr ldap = anonymous(server());
    ASSERT_TRUE(ldap);
    const search_outcome s = search(ldap.get(), kStarDn, 0, "", {"description"});
    ASSERT_EQ(s.code, 1);
    const item_ptr item(quenz_ldap_result_getitem(s.result.get(), 0));
    ASSERT_EQ(quenz_ldap_resultitem_getattrcount(item.get()), 1);
    const attribute_ptr a(quenz_ldap_resultitem_getattr(item.get(), 0));
    ASSERT_TRUE(a);

    int length = 0;
    EXPECT_EQ(quenz_ldap_attribute_getvalue(a.get(), nullptr, &length), 1);
    EXPECT_EQ(length, 10) << "a NULL buffer asks for the length";

    char small[4] = {'x', 'x', 'x', 'x'};
    length = 4;
    EXPECT_EQ(quenz_ldap_attribute_getvalue(a.get(), small, &length), QUENZ_LDAP_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(std::string(small, 4), "xxxx") << "nothing is written into a short buffer";

    for (const int size : {10, 64}) {
        std::string buffer(static_cast<size_t>(size), '#');
        length = size;
        EXPECT_EQ(quenz_ldap_attribute_getvalue(a.get(), buffer.data(), &length), 1) << size;
        EXPECT_EQ(length, 10) << size;
        EXPECT_EQ(buffer.substr(0, 10), "ten bytes!") << size;
        if (size > 10) {
            EXPECT_EQ(buffer[10], '#') << "nothing past the value";
        }
    }
    length = 64;
    EXPECT_EQ(quenz_ldap_attribute_getvalue(a.get(), small, nullptr), kParam);
    length = -1;
    EXPECT_EQ(quenz_ldap_attribute_getvalue(a.get(), small, &length), QUENZ_LDAP_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 10);
}

TEST_F(LdapServer, SizeLimitOfTheConnection) {
    const ldap_ptr ldap = anonymous(server());
    ASSERT_TRUE(ldap);
    ASSERT_EQ(quenz_ldap_setmaxentrynum(ldap.get(), 1), 1);
    const search_outcome one = search(ldap.get(), kSuffix, 2);
    EXPECT_EQ(one.code, QUENZ_LDAP_ERR_SIZELIMIT);
    const ldapsearch_answer limited = ldapsearch(server(), {"-z", "1", "-b", kSuffix, "dn"});
    EXPECT_EQ(limited.status, 4);
    ASSERT_EQ(limited.entries.size(), 1u);
    ASSERT_EQ(quenz_ldap_result_count(one.result.get()), 1) << "the entries received are kept";
    EXPECT_EQ(dns_of(entries_of(one.result.get())), dns_of(limited.entries));

    ASSERT_EQ(quenz_ldap_setmaxentrynum(ldap.get(), 3), 1);
    const search_outcome three = search(ldap.get(), kSuffix, 2);
    EXPECT_EQ(three.code, QUENZ_LDAP_ERR_SIZELIMIT);
    EXPECT_EQ(quenz_ldap_result_count(three.result.get()), 3);
    // Within the limit the search is complete.
    const search_outcome unit = search(ldap.get(), kUnitDn, 1);
    EXPECT_EQ(unit.code, 1);
    EXPECT_EQ(quenz_ldap_result_count(unit.result.get()), 3);

    ASSERT_EQ(quenz_ldap_setmaxentrynum(ldap.get(), 0), 1);
    const search_outcome all = search(ldap.get(), kSuffix, 2);
    EXPECT_EQ(all.code, 1) << "0 is no limit";
    EXPECT_EQ(quenz_ldap_result_count(all.result.get()), 9);
}

TEST_F(LdapServer, SearchErrors) {
    const ldap_ptr ldap = anonymous(server());
    ASSERT_TRUE(ldap);
    struct row {
        const char* what;
        std::string base;
        int scope;
        std::string filter;
        int code;
    };
    const row rows[] = {
        {"an unclosed filter", kSuffix, 2, "(cn=", QUENZ_LDAP_ERR_FILTER},
        {"a filter of two filters", kSuffix, 2, "(cn=a)(cn=b)", QUENZ_LDAP_ERR_FILTER},
        {"a base that does not exist", "ou=missing,dc=test,dc=local", 2, "", QUENZ_LDAP_ERR_NO_SUCH_OBJECT},
        {"a base that is no DN", "not a dn", 0, "", 0},
        {"scope 3", kSuffix, 3, "", kParam},
        {"scope -1", kSuffix, -1, "", kParam},
    };
    for (const auto& r : rows) {
        const search_outcome s = search(ldap.get(), r.base, r.scope, r.filter);
        EXPECT_EQ(s.code, r.code) << r.what;
        EXPECT_FALSE(s.result) << r.what;
    }

    QUENZ_LDAP_RESULT* result = nullptr;
    const ustring_ptr base = utf8(kSuffix);
    EXPECT_EQ(quenz_ldap_search(ldap.get(), nullptr, 2, nullptr, nullptr, 0, &result), kParam) << "no base";
    EXPECT_EQ(quenz_ldap_search(ldap.get(), base.get(), 2, nullptr, nullptr, 0, nullptr), kParam)
        << "no result";
    QUENZ_USTRING* holes[] = {utf8("cn").release(), nullptr};
    EXPECT_EQ(quenz_ldap_search(ldap.get(), base.get(), 2, nullptr, holes, 2, &result), kParam)
        << "a NULL name in the list";
    EXPECT_EQ(quenz_ldap_search(ldap.get(), base.get(), 2, nullptr, holes, -1, &result), kParam)
        << "a negative count";
    quenz_ustring_free(holes[0]);
    EXPECT_EQ(result, nullptr);
    // The connection is still good.
    EXPECT_EQ(search(ldap.get(), kSuffix, 0).code, 1);
}

TEST_F(LdapServer, FiltersCombineAsLdapsearchReadsThem) {
    struct row {
        const char* what;
        char op;
        std::string a;
        std::string b;
        std::string text;  // what the combined filter must mean
    };
    const row rows[] = {
        {"and", '&', "(objectClass=inetOrgPerson)", "(sn=T*)", "(&(objectClass=inetOrgPerson)(sn=T*))"},
        {"or", '|', "(cn=child1)", "(ou=deeper)", "(|(cn=child1)(ou=deeper))"},
        {"not", '!', "(cn=child1)", "", "(!(cn=child1))"},
        {"bare items are put in parentheses", '&', "objectClass=inetOrgPerson", "sn=O*",
         "(&(objectClass=inetOrgPerson)(sn=O*))"},
        {"combined filters combine again", '|', "(&(cn=child1)(sn=One))", "(!(objectClass=inetOrgPerson))",
         "(|(&(cn=child1)(sn=One))(!(objectClass=inetOrgPerson)))"},
    };
    const ldap_ptr ldap = anonymous(server());
    ASSERT_TRUE(ldap);
    for (const auto& r : rows) {
        const filter_ptr a = filter_of(r.a);
        const filter_ptr b = filter_of(r.b);
        filter_ptr combined(r.op == '&'   ? quenz_ldap_filter_and(a.get(), b.get())
                            : r.op == '|' ? quenz_ldap_filter_or(a.get(), b.get())
                                          : quenz_ldap_filter_not(a.get()));
        ASSERT_TRUE(combined) << r.what;
        QUENZ_LDAP_RESULT* raw = nullptr;
        ASSERT_EQ(quenz_ldap_search(ldap.get(), utf8(kUnitDn).get(), 2, combined.get(), nullptr, 0, &raw), 1)
            << r.what;
        const result_ptr result(raw);
        const ldapsearch_answer expected = ldapsearch(server(), {"-b", kUnitDn, r.text, "dn"});
        ASSERT_EQ(expected.status, 0) << r.what;
        EXPECT_FALSE(expected.entries.empty()) << r.what;
        EXPECT_EQ(dns_of(entries_of(result.get())), dns_of(expected.entries)) << r.what;
    }
}

TEST_F(LdapServer, EntriesAndValuesOutliveTheirOwners) {
    const ldap_ptr ldap = anonymous(server());
    ASSERT_TRUE(ldap);
    search_outcome s = search(ldap.get(), kSuffix, 2, "(|(cn=a*b)(cn=plain))", {"mail", "sn"});
    ASSERT_EQ(s.code, 1);
    ASSERT_EQ(quenz_ldap_result_count(s.result.get()), 2);
    item_ptr star(quenz_ldap_result_getitem(s.result.get(), 0));
    item_ptr twice(quenz_ldap_result_getitem(s.result.get(), 0));
    const item_ptr plain(quenz_ldap_result_getitem(s.result.get(), 1));
    EXPECT_EQ(star.get(), twice.get());
    s.result.reset();  // the entries stay while the caller holds them
    EXPECT_EQ(text_of(quenz_ldap_resultitem_getdn(star.get())), kStarDn);
    EXPECT_EQ(text_of(quenz_ldap_resultitem_getdn(plain.get())), "cn=plain,dc=test,dc=local");
    twice.reset();
    attribute_ptr second(quenz_ldap_resultitem_getattr(star.get(), 2));
    const attribute_ptr again(quenz_ldap_resultitem_getattr(star.get(), 2));
    star.reset();  // the last reference to the entry
    EXPECT_EQ(text_of(quenz_ldap_attribute_getname(second.get())), "mail");
    EXPECT_EQ(value_of(second.get()), "second@test.local");
    second.reset();
    EXPECT_EQ(value_of(again.get()), "second@test.local");
}

TEST_F(LdapServer, ConnectionOptions) {
    const ldap_ptr ldap = anonymous(server());
    ASSERT_TRUE(ldap);
    EXPECT_EQ(quenz_ldap_settimeout(ldap.get(), 5), 1);
    EXPECT_EQ(quenz_ldap_settimeout(ldap.get(), -3), 1) << "no limit";
    for (int deref = 0; deref <= 3; ++deref)
        EXPECT_EQ(quenz_ldap_setderefoption(ldap.get(), deref), 1) << deref;
    EXPECT_EQ(quenz_ldap_setderefoption(ldap.get(), 4), kParam);
    EXPECT_EQ(quenz_ldap_setderefoption(ldap.get(), -1), kParam);
    EXPECT_EQ(quenz_ldap_setmaxentrynum(ldap.get(), -1), kParam) << "no negative size limit";
    const search_outcome s = search(ldap.get(), kSuffix, 2);
    EXPECT_EQ(s.code, 1);
    EXPECT_EQ(quenz_ldap_result_count(s.result.get()), 9);
}

TEST_F(LdapServer, TextsCrossAsUnicode) {
    const ldap_ptr ldap = anonymous(server());
    ASSERT_TRUE(ldap);
    const search_outcome s = search(ldap.get(), kSuffix, 2, "(description=普通用户)", {"description"});
    ASSERT_EQ(s.code, 1);
    const auto entries = entries_of(s.result.get());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].dn, "cn=plain,dc=test,dc=local");
    EXPECT_EQ(entries[0].values, std::vector<std::string>{"description: 普通用户"});
    const item_ptr item(quenz_ldap_result_getitem(s.result.get(), 0));
    const attribute_ptr a(quenz_ldap_resultitem_getattr(item.get(), 0));
    int length = 0;
    EXPECT_EQ(quenz_ldap_attribute_getvalue(a.get(), nullptr, &length), 1);
    EXPECT_EQ(length, 12) << "the value's UTF-8 bytes";
}

// ---- LDAP URLs ----------------------------------------------------------------

using uri_ptr = std::unique_ptr<QUENZ_URI, free_with<quenz_uri_free>>;

ldap_ptr from_url(const std::string& url) {
    const uri_ptr uri(quenz_uri_new(url.c_str()));
    if (!uri) return nullptr;
    // The handle keeps a copy: the caller's URI may go at once.
    return ldap_ptr(quenz_ldap_newfromurl(uri.get()));
}

TEST_F(LdapServer, UrlSearchesFindWhatLdapsearchFinds) {
    struct row {
        const char* what;
        std::string url_tail;  // after ldap://127.0.0.1:port/
        int code;
        std::vector<std::string> ldapsearch;  // the same search; none when code is not 1
    };
    const row rows[] = {
        {"attributes, subtree, an escaped wildcard filter",
         "dc=test,dc=local?cn,mail?sub?(cn=a%2Ab)",
         1,
         {"-b", kSuffix, "-s", "sub", "(cn=a*b)", "cn", "mail"}},
        {"one level with the filter left out",
         "ou=unit,dc=test,dc=local??one",
         1,
         {"-b", kUnitDn, "-s", "one", "(objectClass=*)"}},
        {"no query: the base alone, every attribute",
         "cn=a%2Ab,dc=test,dc=local",
         1,
         {"-b", kStarDn, "-s", "base"}},
        {"attributes alone: scope base",
         "cn=a%2Ab,dc=test,dc=local?mail",
         1,
         {"-b", kStarDn, "-s", "base", "(objectClass=*)", "mail"}},
        {"an empty scope is base", "dc=test,dc=local??", 1, {"-b", kSuffix, "-s", "base"}},
        {"a filter in UTF-8",
         "dc=test,dc=local?cn?sub?(description=%E6%99%AE%E9%80%9A%E7%94%A8%E6%88%B7)",
         1,
         {"-b", kSuffix, "-s", "sub", "(description=普通用户)", "cn"}},
        {"an extension that is not critical is left aside",
         "dc=test,dc=local??one?(ou=*)?x-test",
         1,
         {"-b", kSuffix, "-s", "one", "(ou=*)"}},
        {"a scope in upper case", "dc=test,dc=local??SUB", 0, {}},
        {"an unknown scope", "dc=test,dc=local??subtree", 0, {}},
        {"a critical extension",
         "dc=test,dc=local??sub?"
         "?!x-test",
         0,
         {}},
        {"a critical extension after another", "dc=test,dc=local??sub?(cn=*)?x-a,!x-b=1", 0, {}},
        {"an empty attribute name", "dc=test,dc=local?cn,,mail?sub", 0, {}},
        {"more parts than the grammar has", "dc=test,dc=local?cn?sub?(cn=*)?x?y", 0, {}},
        {"a zero byte", "dc=test,dc=local?cn?sub?(cn=%00)", 0, {}},
        {"a base that does not exist",
         "ou=missing,dc=test,dc=local?cn?sub",
         QUENZ_LDAP_ERR_NO_SUCH_OBJECT,
         {}},
        {"a malformed filter", "dc=test,dc=local?cn?sub?(cn=", QUENZ_LDAP_ERR_FILTER, {}},
    };
    const std::string prefix = "ldap://127.0.0.1:" + std::to_string(server().port()) + "/";
    for (const auto& r : rows) {
        const ldap_ptr ldap = from_url(prefix + r.url_tail);
        ASSERT_TRUE(ldap) << r.what;
        QUENZ_LDAP_RESULT* raw = nullptr;
        EXPECT_EQ(quenz_ldap_getresult(ldap.get(), &raw), r.code) << r.what;
        const result_ptr result(raw);
        if (r.code != 1) {
            EXPECT_FALSE(result) << r.what;
            continue;
        }
        const ldapsearch_answer expected = ldapsearch(server(), r.ldapsearch);
        ASSERT_EQ(expected.status, 0) << r.what;
        ASSERT_FALSE(expected.entries.empty()) << r.what;
        EXPECT_EQ(entries_of(result.get()), expected.entries) << r.what;
    }
}

TEST_F(LdapServer, HandlesFromUrls) {
    const std::string port = std::to_string(server().port());
    {
        // The scheme in any case; host and port from the URL.
        const ldap_ptr ldap = from_url("LDAP://127.0.0.1:" + port + "/" + kStarDn + "?mail");
        ASSERT_TRUE(ldap);
        EXPECT_EQ(text_of(quenz_ldap_gethost(ldap.get())), "127.0.0.1");
        EXPECT_EQ(quenz_ldap_getport(ldap.get()), server().port());
        // The connection is anonymous: binding as the reader on the same
        // handle keeps the URL's search.
        ASSERT_EQ(connect_as(ldap.get(), kReaderDn, kReaderPassword), 1);
        QUENZ_LDAP_RESULT* raw = nullptr;
        ASSERT_EQ(quenz_ldap_getresult(ldap.get(), &raw), 1);
        const result_ptr result(raw);
        EXPECT_EQ(entries_of(result.get()).at(0).values.size(), 3u);
        ASSERT_EQ(quenz_ldap_disconnect(ldap.get()), 1);
        raw = reinterpret_cast<QUENZ_LDAP_RESULT*>(&raw);
        EXPECT_EQ(quenz_ldap_getresult(ldap.get(), &raw), kParam) << "not connected";
        EXPECT_EQ(raw, nullptr);
        EXPECT_EQ(quenz_ldap_getresult(ldap.get(), nullptr), kParam);
    }
    const ldap_ptr plain = anonymous(server());
    QUENZ_LDAP_RESULT* raw = nullptr;
    EXPECT_EQ(quenz_ldap_getresult(plain.get(), &raw), kParam) << "a handle without URL";

    const char* refused[] = {
        "ldaps://127.0.0.1:PORT/",     // no TLS
        "http://127.0.0.1:PORT/",      // another scheme
        "ldapx://127.0.0.1:PORT/",     // another scheme
        "ldap://u:p@127.0.0.1:PORT/",  // credentials in the URL
        "ldap:///dc=test,dc=local",    // no host
        "ldap://127.0.0.1:1/",         // nobody listens
        "/dc=test,dc=local?cn?sub",    // a relative reference
    };
    for (std::string url : refused) {
        const auto at = url.find("PORT");
        if (at != std::string::npos) url.replace(at, 4, port);
        const uri_ptr uri(quenz_uri_new(url.c_str()));
        ASSERT_TRUE(uri) << url;
        EXPECT_EQ(quenz_ldap_newfromurl(uri.get()), nullptr) << url;
    }
    EXPECT_EQ(quenz_ldap_newfromurl(nullptr), nullptr);
}

// A server whose own size limit is 2.
class LdapLimitedServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new slapd_server(slapd_options{0, 2}); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static slapd_server* server_;
};
slapd_server* LdapLimitedServer::server_ = nullptr;

TEST_F(LdapLimitedServer, ItsLimitCutsTheSearch) {
    const ldap_ptr ldap = anonymous(*server_);
    ASSERT_TRUE(ldap);
    const search_outcome s = search(ldap.get(), kSuffix, 2);
    EXPECT_EQ(s.code, QUENZ_LDAP_ERR_SIZELIMIT);
    const ldapsearch_answer expected = ldapsearch(*server_, {"-b", kSuffix, "dn"});
    EXPECT_EQ(expected.status, 4);
    ASSERT_EQ(expected.entries.size(), 2u);
    EXPECT_EQ(dns_of(entries_of(s.result.get())), dns_of(expected.entries));
    // A lower limit of the connection's own counts.
    ASSERT_EQ(quenz_ldap_setmaxentrynum(ldap.get(), 1), 1);
    const search_outcome one = search(ldap.get(), kSuffix, 2);
    EXPECT_EQ(one.code, QUENZ_LDAP_ERR_SIZELIMIT);
    EXPECT_EQ(quenz_ldap_result_count(one.result.get()), 1);
}

// ---- against a scripted peer ----------------------------------------------------

std::string bind_ok() {
    return wire::hex(wire::bind_response(1, 0));
}

// A scripted LDAP server for one connection: reads the bind and answers
// it, then runs the steps given.
server_options ldap_peer(const std::string& after_bind, const std::string& host = "127.0.0.1") {
    server_options o;
    o.script = R"([{"recv_tlv": 1}, {"send_hex": ")" + bind_ok() + "\"}" + (after_bind.empty() ? "" : ", ") +
               after_bind + "]";
    o.host = host;
    o.time_limit = 20;
    return o;
}

// A scripted LDAP server for two connections: the first answers the bind
// and waits for the close; the second is accepted and never answered.
server_options bound_then_silent() {
    server_options o;
    o.script =
        R"([[{"recv_tlv": 1}, {"send_hex": ")" + bind_ok() + R"("}, {"recv_all": true}], [{"sleep": 15}]])";
    o.connections = 2;
    return o;
}

TEST(LdapPeer, BindAnswersBecomeCodes) {
    const struct {
        int answer;
        int code;
    } rows[] = {{0, 1},
                {49, QUENZ_LDAP_ERR_INVALID_CREDENTIALS},
                {51, QUENZ_LDAP_ERR_UNAVAILABLE},
                {52, QUENZ_LDAP_ERR_UNAVAILABLE},
                {53, 0},
                {32, 0}};
    for (const auto& r : rows) {
        server_options o;
        o.script = R"([{"recv_tlv": 1}, {"send_hex": ")" + wire::hex(wire::bind_response(1, r.answer)) +
                   R"("}, {"recv_all": true}])";
        scripted_server peer(o);
        const ldap_ptr ldap = ldap_for("127.0.0.1", peer.port());
        EXPECT_EQ(connect_as(ldap.get(), kReaderDn, kReaderPassword), r.code) << "bind answer " << r.answer;
        if (r.code != 1) expect_unconnected(ldap.get(), "bind answer " + std::to_string(r.answer));
    }
}

TEST(LdapPeer, SearchAnswersBecomeCodes) {
    const std::string entry =
        wire::search_entry(2, "cn=one,dc=peer", {{"cn", {"one"}}, {"mail", {"a@peer", "b@peer"}}});
    // An entry of one attribute in the bytes given, after a good one.
    const auto broken = [](const std::string& attribute) {
        return wire::message(2, wire::tlv(0x64, wire::octets("cn=two,dc=peer") + wire::tlv(0x30, attribute)));
    };
    const struct {
        const char* what;
        std::string answer;
        int code;
        int entries;  // -1: no result
    } rows[] = {
        {"complete", entry + wire::search_done(2, 0), 1, 1},
        {"time limit exceeded", entry + wire::search_done(2, 3), QUENZ_LDAP_ERR_TIMELIMIT, 1},
        {"size limit exceeded", entry + wire::search_done(2, 4), QUENZ_LDAP_ERR_SIZELIMIT, 1},
        {"no such object", wire::search_done(2, 32), QUENZ_LDAP_ERR_NO_SUCH_OBJECT, -1},
        {"insufficient access", wire::search_done(2, 50), 0, -1},
        {"nothing found", wire::search_done(2, 0), 1, 0},
        {"bytes after an attribute's values",
         entry +
             broken(wire::tlv(
                 0x30, wire::octets("cn") + wire::tlv(0x31, wire::octets("two")) + wire::octets("x"))) +
             wire::search_done(2, 0),
         0, -1},
        {"a value past the end of its set",
         entry + broken(wire::tlv(0x30, wire::octets("cn") + wire::header(0x31, 3) + wire::octets("two"))) +
             wire::search_done(2, 0),
         0, -1},
        {"values in a sequence",
         entry + broken(wire::tlv(0x30, wire::octets("cn") + wire::tlv(0x30, wire::octets("two")))) +
             wire::search_done(2, 0),
         0, -1},
    };
    for (const auto& r : rows) {
        scripted_server peer(ldap_peer(R"({"recv_tlv": 1}, {"send_hex": ")" + wire::hex(r.answer) +
                                       R"("}, {"recv_all": true})"));
        const ldap_ptr ldap = ldap_for("127.0.0.1", peer.port());
        ASSERT_EQ(connect_as(ldap.get(), "<null>", "<null>"), 1) << r.what;
        const search_outcome s = search(ldap.get(), "dc=peer", 2);
        EXPECT_EQ(s.code, r.code) << r.what;
        if (r.entries < 0) {
            EXPECT_FALSE(s.result) << r.what;
            continue;
        }
        ASSERT_TRUE(s.result) << r.what;
        const auto entries = entries_of(s.result.get());
        ASSERT_EQ(entries.size(), static_cast<size_t>(r.entries)) << r.what;
        if (r.entries == 1) {
            EXPECT_EQ(entries[0].dn, "cn=one,dc=peer");
            EXPECT_EQ(entries[0].values,
                      (std::vector<std::string>{"cn: one", "mail: a@peer", "mail: b@peer"}));
        }
    }
}

TEST(LdapPeer, SilentSearchEndsWithTheTimeLimit) {
    scripted_server peer(ldap_peer(R"({"recv_tlv": 1}, {"sleep": 8})"));
    const ldap_ptr ldap = ldap_for("127.0.0.1", peer.port());
    ASSERT_EQ(connect_as(ldap.get(), "<null>", "<null>"), 1);
    ASSERT_EQ(quenz_ldap_settimeout(ldap.get(), 1), 1);
    const stopwatch clock;
    const search_outcome s = search(ldap.get(), "dc=peer", 2);
    const long long ms = clock.ms();
    EXPECT_EQ(s.code, QUENZ_LDAP_ERR_TIMEOUT);
    EXPECT_FALSE(s.result);
    EXPECT_GE(ms, 1000);
}

// The time limit set on an earlier connection bounds the connect and bind
// of the next one, whose server accepts and never answers.
TEST(LdapPeer, EarlierTimeLimitBoundsTheConnect) {
    scripted_server peer(bound_then_silent());
    const ldap_ptr ldap = ldap_for("127.0.0.1", peer.port());
    ASSERT_EQ(connect_as(ldap.get(), "<null>", "<null>"), 1);
    ASSERT_EQ(quenz_ldap_settimeout(ldap.get(), 2), 1);
    ASSERT_EQ(quenz_ldap_disconnect(ldap.get()), 1);
    const auto before = open_descriptors();
    const stopwatch clock;
    EXPECT_EQ(connect_as(ldap.get(), "<null>", "<null>"), 0);
    const long long ms = clock.ms();
    EXPECT_GE(ms, 2000);
    // Without the limit the connect would fail all the same when the
    // server's 15 s of silence end: only the time tells.
    EXPECT_LT(ms, 10000) << "not the server's silence, nor the 90 s default";
    EXPECT_EQ(open_descriptors(), before) << "the failed connection is closed";
    expect_unconnected(ldap.get(), "after the silent server");
}

// A signal that interrupts a wait does not end it.
TEST(LdapPeer, ConnectGoesOnThroughSignals) {
    scripted_server peer(bound_then_silent());
    const ldap_ptr ldap = ldap_for("127.0.0.1", peer.port());
    ASSERT_EQ(connect_as(ldap.get(), "<null>", "<null>"), 1);
    ASSERT_EQ(quenz_ldap_settimeout(ldap.get(), 1), 1);

    int code = -1;
    long long ms = 0;
    int alarms = 0;
    {
        const quenz::test::alarm_storm storm(50);
        const stopwatch clock;
        code = connect_as(ldap.get(), "<null>", "<null>");
        ms = clock.ms();
        alarms = storm.count();
    }
    EXPECT_EQ(code, 0);
    EXPECT_GE(alarms, 3);
    EXPECT_GE(ms, 1000) << "a signal ended the wait";
    EXPECT_LT(ms, 10000) << "a wait begun again at each signal ends only with the server's silence";
}

TEST(LdapPeer, PeerGoingCostsNoSignal) {
    scripted_server peer(ldap_peer(R"({"close": true, "reset": true})"));
    const ldap_ptr ldap = ldap_for("127.0.0.1", peer.port());
    ASSERT_EQ(connect_as(ldap.get(), "<null>", "<null>"), 1);
    ASSERT_EQ(peer.wait(), 0);
    struct sigaction current {};
    sigaction(SIGPIPE, nullptr, &current);
    ASSERT_EQ(current.sa_handler, SIG_DFL);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(search(ldap.get(), "dc=peer", 2).code, 0) << i;
    quenz_ldap_disconnect(ldap.get());
    sigset_t pending;
    sigpending(&pending);
    EXPECT_FALSE(sigismember(&pending, SIGPIPE));
}

TEST(LdapPeer, HostsGoIntoTheUrlUnchanged) {
    // IPv6 addresses go in brackets: the peer listens on ::1 only.
    scripted_server peer(ldap_peer(R"({"recv_all": true})", "::1"));
    const ldap_ptr six = ldap_for("::1", peer.port());
    EXPECT_EQ(connect_as(six.get(), "<null>", "<null>"), 1);
    EXPECT_EQ(text_of(quenz_ldap_gethost(six.get())), "::1");

    // Hosts that would make another URL than "ldap://host:port" are
    // refused before anything is sent.
    server_options o = ldap_peer("");
    o.time_limit = 2;
    scripted_server quiet(o);
    const char* hosts[] = {"",
                           "127.0.0.1/",
                           "127.0.0.1:1/",
                           "127.0.0.1?",
                           "127.0.0.1#x",
                           "user@127.0.0.1",
                           "127.0.0.1 ",
                           " 127.0.0.1",
                           "127.0.0.1\t",
                           "127.0.0.1\n",
                           "127.0.0.%31",
                           "[::1]",
                           "127.0.0.1\x7f"};
    for (const char* host : hosts) {
        const ldap_ptr ldap = ldap_for(host, quiet.port());
        ASSERT_TRUE(ldap) << host;
        EXPECT_EQ(connect_as(ldap.get(), "<null>", "<null>"), kParam) << "host \"" << host << "\"";
    }
    EXPECT_EQ(quiet.wait(), 3) << "nobody connected";
}

// ---- against hostile peers ------------------------------------------------------
// Servers that answer as an attacker would: entries large or endless,
// messages declaring gigabytes. Each call ends in time, with its code,
// and the client's memory stays small. (Timing bounds are sanity limits;
// each row's server runs apart.)

// The most resident memory a call against a hostile peer may add.
constexpr long kMemoryBoundKib = 100 * 1024;

// A hex "send" step that sends the bytes `times` times over.
std::string send_repeated(const std::string& bytes, long long times) {
    return R"({"send_hex": ")" + wire::hex(bytes) + R"(", "repeat": )" + std::to_string(times) + "}";
}

// A peer that answers the bind and the search with one entry, then waits
// for the close.
server_options one_entry_peer(const std::string& entry) {
    return ldap_peer(R"({"recv_tlv": 1}, {"send_hex": ")" + wire::hex(entry + wire::search_done(2, 0)) +
                     R"("}, {"recv_all": true})");
}

// One entry of 20,000 attributes (a0 .. a19999, one value v<i> each),
// about 0.3 MB: read within the time limit, each attribute in its turn
// (looking each up from the entry's start took seconds per thousand).
TEST(LdapHostilePeer, EntryOfManyAttributesIsReadWithinTheTimeLimit) {
    constexpr int kAttributes = 20000;
    std::vector<std::pair<std::string, std::vector<std::string>>> attributes;
    for (int i = 0; i < kAttributes; ++i)
        attributes.push_back({"a" + std::to_string(i), {"v" + std::to_string(i)}});
    scripted_server peer(one_entry_peer(wire::search_entry(2, "cn=wide,dc=peer", attributes)));
    const ldap_ptr ldap = ldap_for("127.0.0.1", peer.port());
    ASSERT_EQ(connect_as(ldap.get(), "<null>", "<null>"), 1);
    ASSERT_EQ(quenz_ldap_settimeout(ldap.get(), 5), 1);

    const quenz::test::resident_growth memory;
    const search_outcome s = search(ldap.get(), "dc=peer", 2);
    // Within the time limit: a search past it ends with its code.
    EXPECT_EQ(s.code, 1);
    EXPECT_LT(memory.peak_kib(), kMemoryBoundKib);
    ASSERT_EQ(quenz_ldap_result_count(s.result.get()), 1);
    const item_ptr item(quenz_ldap_result_getitem(s.result.get(), 0));
    ASSERT_EQ(quenz_ldap_resultitem_getattrcount(item.get()), kAttributes);
    for (const int i : {0, 1, kAttributes / 2, kAttributes - 1}) {
        const attribute_ptr a(quenz_ldap_resultitem_getattr(item.get(), i));
        EXPECT_EQ(text_of(quenz_ldap_attribute_getname(a.get())), "a" + std::to_string(i));
        EXPECT_EQ(value_of(a.get()), "v" + std::to_string(i));
    }
}

// A walk of every value by its position takes time in proportion to the
// values, not to their square. The walk takes some 5 ms in a bare run,
// over half a second under memcheck on a loaded machine; one from the head
// for each value takes seconds bare and minutes there.
TEST(LdapHostilePeer, ValuesAreReachedByPositionAtOnce) {
    constexpr int kValues = 50000;
    std::vector<std::string> values;
    for (int i = 0; i < kValues; ++i) values.push_back(std::to_string(i));
    scripted_server peer(one_entry_peer(wire::search_entry(2, "cn=long,dc=peer", {{"member", values}})));
    const ldap_ptr ldap = ldap_for("127.0.0.1", peer.port());
    ASSERT_EQ(connect_as(ldap.get(), "<null>", "<null>"), 1);
    ASSERT_EQ(quenz_ldap_settimeout(ldap.get(), 10), 1);
    const search_outcome s = search(ldap.get(), "dc=peer", 2);
    ASSERT_EQ(s.code, 1);
    const item_ptr item(quenz_ldap_result_getitem(s.result.get(), 0));
    ASSERT_EQ(quenz_ldap_resultitem_getattrcount(item.get()), kValues);

    const stopwatch clock;
    int wrong = 0;
    for (int i = 0; i < kValues; ++i) {
        const attribute_ptr a(quenz_ldap_resultitem_getattr(item.get(), i));
        if (value_of(a.get()) != values[static_cast<size_t>(i)]) ++wrong;
    }
    const long long ms = clock.ms();
    EXPECT_EQ(wrong, 0) << "every value at its position";
    EXPECT_LT(ms, 1000LL * quenz::test::slowdown()) << "a walk from the head for each value took seconds";
}

// A message that declares a length of 4 GiB - 1 and brings 128 MiB: refused
// on its length, in the answer to the bind and in the answer to a search.
TEST(LdapHostilePeer, OversizedMessageIsRefusedOnItsLength) {
    const std::string declared = R"({"send_hex": ")" + wire::hex(wire::header(0x30, 0xffffffffULL)) +
                                 R"("}, )" + send_repeated(std::string(65536, '\0'), 2048);
    struct row {
        const char* what;
        server_options peer;
        bool in_bind;
    };
    server_options bind_answer;
    bind_answer.script = R"([{"recv_tlv": 1}, )" + declared + R"(, {"recv_all": true}])";
    bind_answer.time_limit = 20;
    const row rows[] = {
        {"the answer to the bind", bind_answer, true},
        {"the answer to a search", ldap_peer(R"({"recv_tlv": 1}, )" + declared + R"(, {"recv_all": true})"),
         false},
    };
    for (const row& r : rows) {
        scripted_server peer(r.peer);
        const ldap_ptr ldap = ldap_for("127.0.0.1", peer.port());
        const quenz::test::resident_growth memory;
        const stopwatch clock;
        int code = -1;
        search_outcome s;
        if (r.in_bind) {
            code = connect_as(ldap.get(), "<null>", "<null>");
        } else {
            ASSERT_EQ(connect_as(ldap.get(), "<null>", "<null>"), 1) << r.what;
            ASSERT_EQ(quenz_ldap_settimeout(ldap.get(), 10), 1) << r.what;
            s = search(ldap.get(), "dc=peer", 2);
            code = s.code;
            EXPECT_FALSE(s.result) << r.what;
        }
        const long long ms = clock.ms();
        EXPECT_EQ(code, 0) << r.what;
        EXPECT_LT(ms, 5000) << r.what;
        EXPECT_LT(memory.peak_kib(), kMemoryBoundKib) << r.what;
    }
}

// Entries without end (a million of them, so that a client without a bound
// still ends): the search keeps the handle's maximum, 10,000 when none is
// set, and ends with the size-limit code as a server's own limit ends it.
TEST(LdapHostilePeer, EndlessEntriesStopAtTheMaximumEntryNumber) {
    const std::string entry = wire::search_entry(
        2, "cn=again,dc=peer", {{"cn", {"again"}}, {"description", {std::string(60, 'd')}}});
    const struct {
        const char* what;
        int maximum;  // 0: none set
        int kept;
    } rows[] = {{"no maximum set", 0, 10000}, {"a maximum of 25", 25, 25}};
    for (const auto& r : rows) {
        scripted_server peer(
            ldap_peer(R"({"recv_tlv": 1}, )" + send_repeated(entry, 1000000) + R"(, {"recv_all": true})"));
        const ldap_ptr ldap = ldap_for("127.0.0.1", peer.port());
        ASSERT_EQ(connect_as(ldap.get(), "<null>", "<null>"), 1) << r.what;
        // A limit far past the second the entries take natively: under
        // valgrind on a loaded machine reading 10,000 of them took 16 s.
        ASSERT_EQ(quenz_ldap_settimeout(ldap.get(), 90), 1) << r.what;
        if (r.maximum > 0) {
            ASSERT_EQ(quenz_ldap_setmaxentrynum(ldap.get(), r.maximum), 1) << r.what;
        }
        const quenz::test::resident_growth memory;
        const search_outcome s = search(ldap.get(), "dc=peer", 2);
        // Within the time limit: a search past it ends with its code.
        EXPECT_EQ(s.code, QUENZ_LDAP_ERR_SIZELIMIT) << r.what;
        EXPECT_EQ(quenz_ldap_result_count(s.result.get()), r.kept) << r.what;
        EXPECT_LT(memory.peak_kib(), kMemoryBoundKib) << r.what;
        if (s.result) {
            const auto entries = entries_of(s.result.get());
            EXPECT_EQ(entries.back().dn, "cn=again,dc=peer") << r.what;
            EXPECT_EQ(entries.back().values,
                      (std::vector<std::string>{"cn: again", "description: " + std::string(60, 'd')}))
                << r.what;
        }
    }
}

// A peer's steps that send an entry of one attribute whose value set is
// `start` and then `block` `times` over (BER-encoded values, or the head of
// one value and its bytes).
std::string streamed_entry(const std::string& dn, const std::string& attribute, const std::string& start,
                           const std::string& block, long long times) {
    const unsigned long long set_length =
        start.size() + block.size() * static_cast<unsigned long long>(times);
    return R"({"send_hex": ")" + wire::hex(wire::search_entry_head(2, dn, attribute, set_length) + start) +
           R"("}, )" + send_repeated(block, times) + ", ";
}

// Results bounded by the memory they take: entries of 8 MiB without end,
// and after a small entry one packed with two million values of one byte
// (keeping each costs over a hundred bytes: that message of 6 MB grew the
// client by 280 MB). The search ends with the size-limit code and the
// entries before the first that did not fit, each whole; nothing of that
// one is kept.
TEST(LdapHostilePeer, ResultsStopAtTheMemoryTheyMayTake) {
    // 8 MiB of a value in which a part cut short or shifted shows.
    std::string block(4096, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + i % 23);
    constexpr int kBlocks = 2047;
    std::string large;
    for (int i = 0; i < kBlocks; ++i) large += block;
    const ldapsearch_entry large_kept{"cn=large,dc=peer", {"cACertificate: " + large}};
    std::string large_entries;
    for (int i = 0; i < 24; ++i) {
        large_entries += streamed_entry("cn=large,dc=peer", "cACertificate", wire::header(0x04, large.size()),
                                        block, kBlocks);
    }
    // Values of one byte, each of the 256 in turn.
    std::string tiny_values;
    for (int b = 0; b < 256; ++b) tiny_values += wire::octets(std::string(1, static_cast<char>(b)));
    // Two million values; where the heap is not glibc's (valgrind's, the
    // sanitizers') and the memory goes unmeasured, 700,000, a search of
    // minutes made one of seconds that still passes the 560,000 that fit.
    const bool glibc_heap = heap_is_glibc_malloc();
    const int tiny_blocks = glibc_heap ? 7813 : 2735;
    // The time limit is a net for a search that never ends, far above what
    // one takes: the memory bound ends each, as its code says (a search
    // past the limit ends with the time-out's). Half a million values kept
    // one by one take valgrind 20 s on a loaded machine, and 60 on a
    // loaded machine of eight cores busy with other tests.
    const int limit_s = 15 * quenz::test::slowdown();

    const ldapsearch_entry first{"cn=first,dc=peer", {"cn: first"}};
    const struct {
        const char* what;
        std::string steps;             // after the search request
        size_t sent;                   // entries the peer sends
        const ldapsearch_entry& kept;  // what each entry kept must be
    } rows[] = {
        {"entries of 8 MiB without end", large_entries, 24, large_kept},
        {"an entry of two million values of one byte",
         R"({"send_hex": ")" + wire::hex(wire::search_entry(2, first.dn, {{"cn", {"first"}}})) + R"("}, )" +
             streamed_entry("cn=packed,dc=peer", "member", "", tiny_values, tiny_blocks) +
             R"({"send_hex": ")" + wire::hex(wire::search_done(2, 0)) + R"("}, )",
         2, first},
    };
    for (const auto& r : rows) {
        scripted_server peer(ldap_peer(R"({"recv_tlv": 1}, )" + r.steps + R"({"recv_all": true})"));
        const ldap_ptr ldap = ldap_for("127.0.0.1", peer.port());
        ASSERT_EQ(connect_as(ldap.get(), "<null>", "<null>"), 1) << r.what;
        ASSERT_EQ(quenz_ldap_settimeout(ldap.get(), limit_s), 1) << r.what;
        // What earlier rows freed goes back first: the peak is this search's.
        malloc_trim(0);
        const quenz::test::resident_growth memory;
        const search_outcome s = search(ldap.get(), "dc=peer", 2);
        EXPECT_EQ(s.code, QUENZ_LDAP_ERR_SIZELIMIT) << r.what;
        // The budget counts the blocks of glibc's malloc; other heaps (valgrind's,
        // the sanitizers') pad them and hold freed ones back.
        if (glibc_heap) {
            EXPECT_LT(memory.peak_kib(), kMemoryBoundKib) << r.what;
        }
        const auto entries = entries_of(s.result.get());
        EXPECT_GE(entries.size(), 1u) << r.what << ": the entries that fit are kept";
        EXPECT_LT(entries.size(), r.sent) << r.what;
        for (size_t i = 0; i < entries.size(); ++i) {
            // Compared whole, printed short: a value of 8 MiB is no message.
            EXPECT_TRUE(entries[i] == r.kept) << r.what << ": entry " << i << " is " << entries[i].dn
                                              << " with " << entries[i].values.size() << " values";
        }
    }
}

}  // namespace
}  // namespace quenz::url::test
