// The LDAP client in namespaces of its own (tests/support/isolate.sh),
// where slapd may listen on the LDAP port 389 of 127.0.0.1 and a hosts file
// lists only the IDN form of a non-ASCII name.
#include <gtest/gtest.h>

#include <memory>

#include "ldap_test_support.h"
#include "slapd_server.h"

namespace quenz::url::test {
namespace {

// One slapd on the LDAP port serves the whole suite, and each test opens its own handle to it and
// only binds and reads, so the tests can run in any order.
class LdapOnPort389 : public ::testing::Test {
protected:
    // The port is fixed because the tests set none on their handles; a server on another port
    // would not be found.
    static void SetUpTestSuite() { server_ = new slapd_server(slapd_options{389, 0}); }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    static slapd_server* server_;
};
slapd_server* LdapOnPort389::server_ = nullptr;

TEST_F(LdapOnPort389, NewHandleConnectsTo389) {
    ldap_ptr ldap(quenz_ldap_new());
    ASSERT_EQ(quenz_ldap_sethost(ldap.get(), utf8("127.0.0.1").get()), 1);
    ASSERT_EQ(connect_as(ldap.get(), kReaderDn, kReaderPassword), 1);
    // Scope 0 reads the base alone, hence exactly one entry.
    const search_outcome s = search(ldap.get(), kSuffix, 0);
    EXPECT_EQ(s.code, 1);
    EXPECT_EQ(quenz_ldap_result_count(s.result.get()), 1);
}

TEST_F(LdapOnPort389, NonAsciiHostConnectsByItsIdnForm) {
    ldap_ptr ldap(quenz_ldap_new());
    ASSERT_EQ(quenz_ldap_sethost(ldap.get(), utf8("测试.example").get()), 1);
    ASSERT_EQ(connect_as(ldap.get(), "<null>", "<null>"), 1);
    // The IDN form serves the connect only; the handle still reports the name as it was set.
    EXPECT_EQ(text_of(quenz_ldap_gethost(ldap.get())), "测试.example");
    EXPECT_EQ(search(ldap.get(), kSuffix, 0).code, 1);
}

TEST_F(LdapOnPort389, UrlWithoutPortConnectsTo389) {
    using uri_ptr = std::unique_ptr<QUENZ_URI, free_with<quenz_uri_free>>;
    // The base is dc=test,dc=local and the one attribute is dc; with no scope given the search
    // covers the base alone, so one entry with the single value "dc: test" comes back.
    const uri_ptr uri(quenz_uri_new("ldap://127.0.0.1/dc=test,dc=local?dc"));
    ASSERT_TRUE(uri);
    // This call also connects, anonymously, so a null handle can mean an unreachable server.
    const ldap_ptr ldap(quenz_ldap_newfromurl(uri.get()));
    ASSERT_TRUE(ldap);
    EXPECT_EQ(quenz_ldap_getport(ldap.get()), 389);
    QUENZ_LDAP_RESULT* raw = nullptr;
    ASSERT_EQ(quenz_ldap_getresult(ldap.get(), &raw), 1);
    const result_ptr result(raw);
    const auto entries = entries_of(result.get());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].dn, kSuffix);
    EXPECT_EQ(entries[0].values, std::vector<std::string>{"dc: test"});

    const uri_ptr root(quenz_uri_new("ldap://127.0.0.1/"));
    const ldap_ptr bare(quenz_ldap_newfromurl(root.get()));
    ASSERT_TRUE(bare) << "no path: the root DSE";
}

}  // namespace
}  // namespace quenz::url::test
