// The LDAP client from inside (the library's objects linked in): the texts
// of combined filters, the memory a result counts against the heap's own
// figures, and searches that run out of memory at each of their
// allocations in turn.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "QUENZ_Ldap_Filter.h"
#include "QUENZ_Ldap_Result.h"
#include "ldap_test_support.h"
#include "slapd_server.h"

namespace {

// quenz_malloc as the library's objects see it: the call `fail_at` counts
// down to (1 = the next one) answers NULL, as when memory runs out.
int fail_at = 0;

}  // namespace

extern "C" void* quenz_malloc(size_t size, const char* file, int line) {
    using real_t = void* (*)(size_t, const char*, int);
    static const auto real = reinterpret_cast<real_t>(dlsym(RTLD_NEXT, "quenz_malloc"));
    if (fail_at > 0 && --fail_at == 0) return nullptr;
    return real(size, file, line);
}

namespace quenz::url::test {
namespace {

std::string text_of(const QUENZ_LDAP_FILTER* filter) {
    return filter != nullptr && filter->text != nullptr ? filter->text : "<null>";
}

TEST(LdapFilterText, CombinedTexts) {
    const filter_ptr a = filter_of("(a=1)");
    const filter_ptr b = filter_of("(b=2)");
    const filter_ptr bare = filter_of("c=3");
    const filter_ptr chinese = filter_of("(cn=张三)");
    struct row {
        const char* what;
        filter_ptr filter;
        const char* text;
    };
    const row rows[] = {
        {"new", filter_of("(a=1)"), "(a=1)"},
        {"and", filter_ptr(quenz_ldap_filter_and(a.get(), b.get())), "(&(a=1)(b=2))"},
        {"and, the other way round", filter_ptr(quenz_ldap_filter_and(b.get(), a.get())), "(&(b=2)(a=1))"},
        {"or", filter_ptr(quenz_ldap_filter_or(a.get(), b.get())), "(|(a=1)(b=2))"},
        {"not", filter_ptr(quenz_ldap_filter_not(a.get())), "(!(a=1))"},
        {"a bare item", filter_ptr(quenz_ldap_filter_and(a.get(), bare.get())), "(&(a=1)(c=3))"},
        {"not of a bare item", filter_ptr(quenz_ldap_filter_not(bare.get())), "(!(c=3))"},
        {"UTF-8", filter_ptr(quenz_ldap_filter_or(chinese.get(), a.get())), "(|(cn=张三)(a=1))"},
    };
    for (const auto& r : rows) EXPECT_EQ(text_of(r.filter.get()), r.text) << r.what;
    // The operands stay as they were.
    EXPECT_EQ(text_of(a.get()), "(a=1)");
    EXPECT_EQ(text_of(bare.get()), "c=3");
}

// The bytes the heap has handed out and not got back, blocks with their
// headers.
std::size_t heap_in_use() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

// The memory a result may take is counted as the heap gives it out, every
// block with its header and rounding, in the shapes a server can choose:
// values of one byte (where the keeping costs a hundred times the value),
// of a hundred bytes, many entries of a few values, and values large
// enough to get blocks of their own.
TEST(LdapResultMemory, CountsWhatTheHeapGivesOut) {
    if (!heap_is_glibc_malloc()) GTEST_SKIP() << "the heap here is not glibc's malloc";
    const struct {
        const char* what;
        int entries;
        int values;  // in each entry
        size_t length;
    } rows[] = {
        {"values of one byte", 1, 200000, 1},
        {"values of a hundred bytes", 1, 20000, 100},
        {"entries of three values", 20000, 3, 20},
        {"values of 1 MiB", 2, 5, 1024 * 1024},
    };
    for (const auto& r : rows) {
        const std::string value(r.length, 'v');
        const std::string dn = "cn=an entry of the test,dc=test,dc=local";
        const std::size_t before = heap_in_use();
        const result_ptr result(ldap_result_new());
        for (int e = 0; e < r.entries; ++e) {
            ASSERT_NE(ldap_result_add_entry(result.get(), dn), nullptr) << r.what;
            for (int v = 0; v < r.values; ++v)
                ASSERT_TRUE(ldap_result_add_value(result.get(), "member", value));
        }
        const std::size_t given = heap_in_use() - before;
        const std::size_t counted = result->bytes;
        EXPECT_NEAR(static_cast<double>(counted), static_cast<double>(given), given / 50.0) << r.what;
    }
}

// Every allocation of a search, from the texts of its arguments to the last
// attribute value of its result, fails once in turn: each such search
// answers a failure with no result (nothing half-built, nothing leaked: the
// sanitizer and valgrind runs check that), the connection stays usable, and
// once no allocation fails the result is the complete one.
// Runs `call` (a search answering its code and result) with its first,
// second, ... allocation failing until one run needs no more: every failed
// run must answer a failure with no result and leave the connection
// usable; the complete run must find `expected`. The number of runs that
// failed for memory (QUENZ_LDAP_ERR_NOMEM, not a conversion of the utility
// library that ran out) goes to *out_of_memory.
template <class Call>
void fail_each_allocation(QUENZ_LDAP* ldap, const std::vector<ldapsearch_entry>& expected, Call call,
                          int* out_of_memory) {
    *out_of_memory = 0;
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 1000) << "the search never completed";
        QUENZ_LDAP_RESULT* raw = nullptr;
        fail_at = n;
        const int code = call(&raw);
        const bool failed = fail_at == 0;
        fail_at = 0;
        const result_ptr result(raw);
        if (!failed) {
            ASSERT_EQ(code, 1) << "allocation " << n;
            EXPECT_EQ(entries_of(result.get()), expected);
            return;
        }
        EXPECT_FALSE(result) << "allocation " << n;
        EXPECT_TRUE(code == QUENZ_LDAP_ERR_NOMEM || code == 0) << "allocation " << n << ": " << code;
        if (code == QUENZ_LDAP_ERR_NOMEM) ++*out_of_memory;
        ASSERT_EQ(search(ldap, kSuffix, 0).code, 1) << "allocation " << n;
    }
}

// Every allocation of a search, from the texts of its arguments to the last
// attribute value of its result, fails once in turn: nothing half built is
// handed out, nothing is leaked (the sanitizer and valgrind runs check
// that), and the connection stays usable.
TEST(LdapOutOfMemory, EveryAllocationOfASearchFailsCleanly) {
    const slapd_server server;
    const ldap_ptr ldap = anonymous(server);
    ASSERT_TRUE(ldap);
    const auto complete = search(ldap.get(), kSuffix, 2, "(|(cn=a*b)(ou=unit))", {"cn", "mail", "ou"});
    ASSERT_EQ(complete.code, 1);
    const auto expected = entries_of(complete.result.get());
    ASSERT_EQ(expected.size(), 2u);

    // The arguments are made before any allocation is made to fail.
    const ustring_ptr base = utf8(kSuffix);
    const filter_ptr filter = filter_of("(|(cn=a*b)(ou=unit))");
    const ustring_ptr cn = utf8("cn"), mail = utf8("mail"), ou = utf8("ou");
    QUENZ_USTRING* names[] = {cn.get(), mail.get(), ou.get()};
    int out_of_memory = 0;
    fail_each_allocation(
        ldap.get(), expected,
        [&](QUENZ_LDAP_RESULT** result) {
            return quenz_ldap_search(ldap.get(), base.get(), 2, filter.get(), names, 3, result);
        },
        &out_of_memory);
    // Two entries with five values: each entry, its DN, each value node with
    // its name and bytes, and the result with its array.
    EXPECT_GE(out_of_memory, 2 * 2 + 5 * 3 + 2);
}

TEST(LdapOutOfMemory, EveryAllocationOfAUrlSearchFailsCleanly) {
    const slapd_server server;
    const std::string url = server.url() + "dc=test,dc=local?cn,mail,ou?sub?(%7C(cn=a%2Ab)(ou=unit))";
    const std::unique_ptr<QUENZ_URI, free_with<quenz_uri_free>> uri(quenz_uri_new(url.c_str()));
    const ldap_ptr ldap(quenz_ldap_newfromurl(uri.get()));
    ASSERT_TRUE(ldap);
    const auto complete = search(ldap.get(), kSuffix, 2, "(|(cn=a*b)(ou=unit))", {"cn", "mail", "ou"});
    ASSERT_EQ(complete.code, 1);
    const auto expected = entries_of(complete.result.get());
    int out_of_memory = 0;
    fail_each_allocation(
        ldap.get(), expected,
        [&](QUENZ_LDAP_RESULT** result) { return quenz_ldap_getresult(ldap.get(), result); }, &out_of_memory);
    // The result's allocations and the URL's parts as well.
    EXPECT_GT(out_of_memory, 2 * 2 + 5 * 3 + 2);
}

}  // namespace
}  // namespace quenz::url::test
