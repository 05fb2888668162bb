// The exported LDAP client functions. The LDAP client is not built yet: every
// function answers its failure value (0 or NULL) and the free functions accept
// any pointer and do nothing.
#include "edge.h"

using namespace quenz::url;

extern "C" {

QUENZ_LDAP* quenz_ldap_new(void) {
    return nullptr;
}

QUENZ_LDAP* quenz_ldap_newfromurl(const QUENZ_URI* uri) {
    return nullptr;
}

void quenz_ldap_free(QUENZ_LDAP* ldap) {}

int quenz_ldap_sethost(QUENZ_LDAP* ldap, const QUENZ_USTRING* host) {
    return kFail;
}

QUENZ_USTRING* quenz_ldap_gethost(QUENZ_LDAP* ldap) {
    return nullptr;
}

int quenz_ldap_setport(QUENZ_LDAP* ldap, int port) {
    return kFail;
}

int quenz_ldap_getport(QUENZ_LDAP* ldap) {
    return kFail;
}

int quenz_ldap_connect(QUENZ_LDAP* ldap, const QUENZ_USTRING* dn, const QUENZ_USTRING* password) {
    return kFail;
}

int quenz_ldap_disconnect(QUENZ_LDAP* ldap) {
    return kFail;
}

int quenz_ldap_setmaxentrynum(QUENZ_LDAP* ldap, int count) {
    return kFail;
}

int quenz_ldap_settimeout(QUENZ_LDAP* ldap, int seconds) {
    return kFail;
}

int quenz_ldap_setderefoption(QUENZ_LDAP* ldap, int deref) {
    return kFail;
}

int quenz_ldap_search(QUENZ_LDAP* ldap, const QUENZ_USTRING* base, int scope, const QUENZ_LDAP_FILTER* filter,
                      QUENZ_USTRING** attributes, int count, QUENZ_LDAP_RESULT** result) {
    return kFail;
}

int quenz_ldap_getresult(QUENZ_LDAP* ldap, QUENZ_LDAP_RESULT** result) {
    return kFail;
}

QUENZ_LDAP_FILTER* quenz_ldap_filter_new(const QUENZ_USTRING* text) {
    return nullptr;
}

QUENZ_LDAP_FILTER* quenz_ldap_filter_and(const QUENZ_LDAP_FILTER* a, const QUENZ_LDAP_FILTER* b) {
    return nullptr;
}

QUENZ_LDAP_FILTER* quenz_ldap_filter_or(const QUENZ_LDAP_FILTER* a, const QUENZ_LDAP_FILTER* b) {
    return nullptr;
}

QUENZ_LDAP_FILTER* quenz_ldap_filter_not(const QUENZ_LDAP_FILTER* filter) {
    return nullptr;
}

void quenz_ldap_filter_free(QUENZ_LDAP_FILTER* filter) {}

int quenz_ldap_result_count(const QUENZ_LDAP_RESULT* result) {
    return kFail;
}

QUENZ_LDAP_RESULTITEM* quenz_ldap_result_getitem(QUENZ_LDAP_RESULT* result, int index) {
    return nullptr;
}

void quenz_ldap_result_free(QUENZ_LDAP_RESULT* result) {}

QUENZ_USTRING* quenz_ldap_resultitem_getdn(QUENZ_LDAP_RESULTITEM* item) {
    return nullptr;
}

int quenz_ldap_resultitem_getattrcount(QUENZ_LDAP_RESULTITEM* item) {
    return kFail;
}

QUENZ_LDAP_ATTRIBUTE* quenz_ldap_resultitem_getattr(QUENZ_LDAP_RESULTITEM* item, int index) {
    return nullptr;
}

void quenz_ldap_resultitem_free(QUENZ_LDAP_RESULTITEM* item) {}

QUENZ_USTRING* quenz_ldap_attribute_getname(QUENZ_LDAP_ATTRIBUTE* attribute) {
    return nullptr;
}

int quenz_ldap_attribute_getvalue(QUENZ_LDAP_ATTRIBUTE* attribute, void* buffer, int* length) {
    return kFail;
}

void quenz_ldap_attribute_free(QUENZ_LDAP_ATTRIBUTE* attribute) {}

}  // extern "C"
