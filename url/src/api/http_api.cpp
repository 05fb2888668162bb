// The exported HTTP client functions: argument checks, then one call
// inside. The functions whose codes include QUENZ_ERR_NOMEM run in the
// edge that answers it for std::bad_alloc.
#include "QUENZ_Http.h"
#include "edge.h"

using namespace quenz::url;

extern "C" {

QUENZ_HTTP* quenz_http_new(void) {
    return edge_ptr(__func__, [&] { return http_new(); });
}

QUENZ_HTTP* quenz_http_newfromurl(QUENZ_URI* uri) {
    // The explicit return type lets the null answer and the new handle leave through one lambda.
    // The same form recurs below wherever a pointer is returned.
    return edge_ptr(__func__, [&]() -> QUENZ_HTTP* {
        if (uri == nullptr) return nullptr;
        return http_newfromurl(uri);
    });
}

void quenz_http_free(QUENZ_HTTP* http) {
    edge_void(__func__, [&] { http_free(http); });
}

int quenz_http_sethost(QUENZ_HTTP* http, const QUENZ_USTRING* host) {
    return edge(__func__, [&] {
        if (http == nullptr) return kFail;
        // Only the handle is tested here, so a null host is left for http_sethost to judge.
        return http_sethost(http, host);
    });
}

QUENZ_USTRING* quenz_http_gethost(QUENZ_HTTP* http) {
    return edge_ptr(__func__, [&]() -> QUENZ_USTRING* {
        if (http == nullptr) return nullptr;
        return http_gethost(http);
    });
}

int quenz_http_setport(QUENZ_HTTP* http, int port) {
    return edge(__func__, [&] {
        if (http == nullptr) return kFail;
        return http_setport(http, port);
    });
}

int quenz_http_getport(QUENZ_HTTP* http) {
    // Reads the field directly, with no call inside. A null handle gives kFail, which is 0, in
    // place of a port.
    return edge(__func__, [&] { return http == nullptr ? kFail : http->port; });
}

int quenz_http_setpath(QUENZ_HTTP* http, const QUENZ_USTRING* path) {
    return edge(__func__, [&] {
        if (http == nullptr) return kFail;
        return http_setpath(http, path);
    });
}

int quenz_http_setmethod(QUENZ_HTTP* http, int method) {
    // The integer argument is not range-checked here; what http_setmethod answers goes back to the
    // caller unchanged.
    return edge(__func__, [&] {
        if (http == nullptr) return kFail;
        return http_setmethod(http, method);
    });
}

int quenz_http_setrequestcharset(QUENZ_HTTP* http, const char* charset) {
    return edge_nomem(__func__, [&] {
        if (http == nullptr) return kFail;
        // One inner function serves both charsets and is told by its first argument which field to
        // set. That argument already dereferences http, so the null test has to come first.
        return http_setcharset(http->request_charset, charset);
    });
}

int quenz_http_setresponsecharset(QUENZ_HTTP* http, const char* charset) {
    return edge_nomem(__func__, [&] {
        if (http == nullptr) return kFail;
        // Differs from the request variant only in the field handed over; the two settings are
        // held separately in the handle.
        return http_setcharset(http->response_charset, charset);
    });
}

int quenz_http_setformrequest(QUENZ_HTTP* http, const QUENZ_USTRING* name, const QUENZ_USTRING* value) {
    // Name and value are passed on unchecked. When adding a function here, choose edge_nomem only
    // if its callers are meant to receive QUENZ_ERR_NOMEM as a code.
    return edge_nomem(__func__, [&] {
        if (http == nullptr) return kFail;
        return http_setformrequest(http, name, value);
    });
}

int quenz_http_setrequestheader(QUENZ_HTTP* http, const char* name, const char* value) {
    return edge_nomem(__func__, [&] {
        if (http == nullptr) return kFail;
        return http_setrequestheader(http, name, value);
    });
}

int quenz_http_setrequestlength(QUENZ_HTTP* http, int length) {
    return edge_nomem(__func__, [&] {
        if (http == nullptr) return kFail;
        return http_setrequestlength(http, length);
    });
}

int quenz_http_clearrequest(QUENZ_HTTP* http) {
    return edge_nomem(__func__, [&] {
        if (http == nullptr) return kFail;
        return http_clearrequest(http);
    });
}

int quenz_http_setpersistentconnection(QUENZ_HTTP* http, int keep) {
    return edge_nomem(__func__, [&] {
        if (http == nullptr) return kFail;
        return http_setpersistentconnection(http, keep);
    });
}

int quenz_http_setauthinfo(QUENZ_HTTP* http, int flags, const char* user, const char* password) {
    return edge_nomem(__func__, [&] {
        if (http == nullptr) return kFail;
        return http_setauthinfo(http, flags, user, password);
    });
}

int quenz_http_setproxy(QUENZ_HTTP* http, int mode, const QUENZ_USTRING* host, int port) {
    // Unlike its neighbours this one has no null test: a null http goes on to http_setproxy,
    // together with mode, host and port.
    return edge_nomem(__func__, [&] { return http_setproxy(http, mode, host, port); });
}

int quenz_http_setabsoluteURI(QUENZ_HTTP* http, int on) {
    return edge(__func__, [&] {
        if (http == nullptr) return kFail;
        return http_setabsoluteuri(http, on);
    });
}

int quenz_http_setssl(QUENZ_HTTP* http, QUENZ_SOCKET_SSLCTX* ctx) {
    return edge(__func__, [&] {
        // Both pointers are required, so passing a null ctx fails and cannot be used to take a
        // context away again.
        if (http == nullptr || ctx == nullptr) return kFail;
        return http_setssl(http, ctx);
    });
}

QUENZ_SOCKET_SSLCTX* quenz_http_getsslctx(QUENZ_HTTP* http) {
    return edge_ptr(__func__, [&]() -> QUENZ_SOCKET_SSLCTX* {
        if (http == nullptr) return nullptr;
        return http_getsslctx(http);
    });
}

int quenz_http_settimeout(QUENZ_HTTP* http, int seconds) {
    return edge(__func__, [&] {
        if (http == nullptr) return kFail;
        return http_settimeout(http, seconds);
    });
}

int quenz_http_connect(QUENZ_HTTP* http, int seconds) {
    return edge(__func__, [&] {
        // The test guards only the handle; the meaning of seconds, zero and negative values
        // included, is settled in http_connect.
        if (http == nullptr) return kFail;
        return http_connect(http, seconds);
    });
}

int quenz_http_disconnect(QUENZ_HTTP* http) {
    return edge(__func__, [&] {
        if (http == nullptr) return kFail;
        return http_disconnect(http);
    });
}

int quenz_http_requestdata_init(QUENZ_HTTP* http) {
    return edge_nomem(__func__, [&] {
        if (http == nullptr) return kFail;
        return http_requestdata_init(http);
    });
}

int quenz_http_requestdata_update(QUENZ_HTTP* http, const char* data, int length) {
    return edge_nomem(__func__, [&] {
        if (http == nullptr) return kFail;
        // Neither data nor length is examined here, so their agreement is a matter between the
        // caller and http_requestdata_update.
        return http_requestdata_update(http, data, length);
    });
}

QUENZ_CERT_st* quenz_http_getsslservercert(QUENZ_HTTP* http) {
    // The lambda repeats the certificate pointer type for the same reason as the other pointer
    // functions: the early nullptr has a type of its own.
    return edge_ptr(__func__, [&]() -> QUENZ_CERT_st* {
        if (http == nullptr) return nullptr;
        return http_getsslservercert(http);
    });
}

int quenz_http_requestdata_finish(QUENZ_HTTP* http) {
    return edge_nomem(__func__, [&] {
        if (http == nullptr) return kFail;
        return http_requestdata_finish(http);
    });
}

int quenz_http_getresponse(QUENZ_HTTP* http, void* buffer, int size, int* got) {
    return edge(__func__, [&] {
        if (http == nullptr) return kFail;
        // The return value is a result code; got is the separate place handed down for the inner
        // call, and it is not touched here when http is null.
        return http_getresponse(http, buffer, size, got);
    });
}

int quenz_http_getresponsestatus(QUENZ_HTTP* http, int* status) {
    return edge(__func__, [&] {
        if (http == nullptr) return kFail;
        // A null handle returns before status is passed on, so the caller's variable keeps its old
        // value in that case.
        return http_getresponsestatus(http, status);
    });
}

int quenz_http_getresponselength(QUENZ_HTTP* http, int* length) {
    return edge(__func__, [&] {
        if (http == nullptr) return kFail;
        return http_getresponselength(http, length);
    });
}

int quenz_http_getresponseheadercount(QUENZ_HTTP* http) {
    return edge(__func__, [&] {
        // Answers -1 and not kFail, since kFail is 0 and would look like a response with no
        // headers.
        if (http == nullptr) return -1;
        return http_getresponseheadercount(http);
    });
}

char* quenz_http_getresponseheadername(QUENZ_HTTP* http, int index) {
    return edge_ptr(__func__, [&]() -> char* {
        if (http == nullptr) return nullptr;
        // The index is not compared with the header count at this level;
        // http_getresponseheadername receives it as given, negative values included.
        return http_getresponseheadername(http, index);
    });
}

char* quenz_http_getresponseheadervalue(QUENZ_HTTP* http, int index) {
    return edge_ptr(__func__, [&]() -> char* {
        if (http == nullptr) return nullptr;
        return http_getresponseheadervalue(http, index);
    });
}

char* quenz_http_findresponseheadervalue(QUENZ_HTTP* http, const char* name) {
    return edge_ptr(__func__, [&]() -> char* {
        if (http == nullptr) return nullptr;
        // Only http is tested; a null name is passed on like any other.
        return http_findresponseheadervalue(http, name);
    });
}

}  // extern "C"
