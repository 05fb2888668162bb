// The exported HTTP client functions. The HTTP client is not built yet: every
// function answers its failure value (0 or NULL) and the free functions accept
// any pointer and do nothing.
#include "edge.h"

using namespace quenz::url;

extern "C" {

QUENZ_HTTP* quenz_http_new(void) {
    return nullptr;
}

QUENZ_HTTP* quenz_http_newfromurl(QUENZ_URI* uri) {
    return nullptr;
}

void quenz_http_free(QUENZ_HTTP* http) {}

int quenz_http_sethost(QUENZ_HTTP* http, const QUENZ_USTRING* host) {
    return kFail;
}

QUENZ_USTRING* quenz_http_gethost(QUENZ_HTTP* http) {
    return nullptr;
}

int quenz_http_setport(QUENZ_HTTP* http, int port) {
    return kFail;
}

int quenz_http_getport(QUENZ_HTTP* http) {
    return kFail;
}

int quenz_http_setpath(QUENZ_HTTP* http, const QUENZ_USTRING* path) {
    return kFail;
}

int quenz_http_setmethod(QUENZ_HTTP* http, int method) {
    return kFail;
}

int quenz_http_setrequestcharset(QUENZ_HTTP* http, const char* charset) {
    return kFail;
}

int quenz_http_setresponsecharset(QUENZ_HTTP* http, const char* charset) {
    return kFail;
}

int quenz_http_setformrequest(QUENZ_HTTP* http, const QUENZ_USTRING* name, const QUENZ_USTRING* value) {
    return kFail;
}

int quenz_http_setrequestheader(QUENZ_HTTP* http, const char* name, const char* value) {
    return kFail;
}

int quenz_http_setrequestlength(QUENZ_HTTP* http, int length) {
    return kFail;
}

int quenz_http_clearrequest(QUENZ_HTTP* http) {
    return kFail;
}

int quenz_http_setpersistentconnection(QUENZ_HTTP* http, int keep) {
    return kFail;
}

int quenz_http_setauthinfo(QUENZ_HTTP* http, int flags, const char* user, const char* password) {
    return kFail;
}

int quenz_http_setproxy(QUENZ_HTTP* http, int mode, const QUENZ_USTRING* host, int port) {
    return kFail;
}

int quenz_http_setabsoluteURI(QUENZ_HTTP* http, int on) {
    return kFail;
}

int quenz_http_setssl(QUENZ_HTTP* http, QUENZ_SOCKET_SSLCTX* ctx) {
    return kFail;
}

QUENZ_SOCKET_SSLCTX* quenz_http_getsslctx(QUENZ_HTTP* http) {
    return nullptr;
}

int quenz_http_settimeout(QUENZ_HTTP* http, int seconds) {
    return kFail;
}

int quenz_http_connect(QUENZ_HTTP* http, int seconds) {
    return kFail;
}

int quenz_http_disconnect(QUENZ_HTTP* http) {
    return kFail;
}

int quenz_http_requestdata_init(QUENZ_HTTP* http) {
    return kFail;
}

int quenz_http_requestdata_update(QUENZ_HTTP* http, const char* data, int length) {
    return kFail;
}

QUENZ_CERT_st* quenz_http_getsslservercert(QUENZ_HTTP* http) {
    return nullptr;
}

int quenz_http_requestdata_finish(QUENZ_HTTP* http) {
    return kFail;
}

int quenz_http_getresponse(QUENZ_HTTP* http, void* buffer, int size, int* got) {
    return kFail;
}

int quenz_http_getresponsestatus(QUENZ_HTTP* http, int* status) {
    return kFail;
}

int quenz_http_getresponselength(QUENZ_HTTP* http, int* length) {
    return kFail;
}

int quenz_http_getresponseheadercount(QUENZ_HTTP* http) {
    return kFail;
}

char* quenz_http_getresponseheadername(QUENZ_HTTP* http, int index) {
    return nullptr;
}

char* quenz_http_getresponseheadervalue(QUENZ_HTTP* http, int index) {
    return nullptr;
}

char* quenz_http_findresponseheadervalue(QUENZ_HTTP* http, const char* name) {
    return nullptr;
}

}  // extern "C"
