// The LDAP client in namespaces of its own (tests/support/isolate.sh),
// where slapd may listen on the LDAP port 389 of 127.0.0.1 and a hosts file
// lists only the IDN form of a non-ASCII name.
#include <gtest/gtest.h>

#include <memory>

#include "ldap_test_support.h"
#include "slapd_server.h"

namespace quenz::url::test {
namespace {

class LdapOnPort389 : public ::testing::Test {
protected:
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
    const search_outcome s = search(ldap.get(), kSuffix, 0);
    EXPECT_EQ(s.code, 1);
    EXPECT_EQ(quenz_ldap_result_count(s.result.get()), 1);
}

TEST_F(LdapOnPort389, NonAsciiHostConnectsByItsIdnForm) {
    ldap_ptr ldap(quenz_ldap_new());
    ASSERT_EQ(quenz_ldap_sethost(ldap.get(), utf8("测试.example").get()), 1);
    ASSERT_EQ(connect_as(ldap.get(), "<null>", "<null>"), 1);
    EXPECT_EQ(text_of(quenz_ldap_gethost(ldap.get())), "测试.example");
    EXPECT_EQ(search(ldap.get(), kSuffix, 0).code, 1);
}

}  // namespace
}  // namespace quenz::url::test
