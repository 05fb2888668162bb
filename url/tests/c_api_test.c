/* The exported header compiled as strict C, and the interface called from C:
 * every declared function links, and the sockets work from C. */
#include <stddef.h>
#include <string.h>

#include "c_check.h"
#include "quenz_url.h"

/* One pointer type for functions of many signatures. C lets a function pointer be converted to
   another function pointer type, but a call through the wrong type is undefined, so the table's
   entries serve as addresses and must not be called as they stand. */
typedef void (*exported_function)(void);

/* Taking each function's address makes the link fail for a name the
 * header declares and the library does not export. The table has external
 * linkage so that it stays in the program, and with it each reference: a
 * static one that only sizeof reads is left out by an optimising build
 * (the link checked nothing) and is an unneeded declaration to clang. */
const exported_function every_function[] = {
    (exported_function)quenz_ssl_init,
    (exported_function)quenz_socket_new,
    (exported_function)quenz_socket_free,
    (exported_function)quenz_socket_settimeout,
    (exported_function)quenz_socket_setssl,
    (exported_function)quenz_socket_connect,
    (exported_function)quenz_socket_reconnect,
    (exported_function)quenz_socket_disconnect,
    (exported_function)quenz_socket_read,
    (exported_function)quenz_socket_readn,
    (exported_function)quenz_socket_write,
    (exported_function)quenz_socket_writen,
    (exported_function)quenz_socket_setreadbuflen,
    (exported_function)quenz_socket_setwritebuflen,
    (exported_function)quenz_socket_getsslservercert,
    (exported_function)quenz_socket_sslctx_new,
    (exported_function)quenz_socket_sslctx_dup,
    (exported_function)quenz_socket_sslctx_free,
    (exported_function)quenz_socket_sslctx_setverifyparam,
    (exported_function)quenz_socket_sslctx_setverifytime,
    (exported_function)quenz_socket_sslctx_setclientcert,
    (exported_function)quenz_http_new,
    (exported_function)quenz_http_newfromurl,
    (exported_function)quenz_http_free,
    (exported_function)quenz_http_sethost,
    (exported_function)quenz_http_gethost,
    (exported_function)quenz_http_setport,
    (exported_function)quenz_http_getport,
    (exported_function)quenz_http_setpath,
    (exported_function)quenz_http_setmethod,
    (exported_function)quenz_http_setrequestcharset,
    (exported_function)quenz_http_setresponsecharset,
    (exported_function)quenz_http_setformrequest,
    (exported_function)quenz_http_setrequestheader,
    (exported_function)quenz_http_setrequestlength,
    (exported_function)quenz_http_clearrequest,
    (exported_function)quenz_http_setpersistentconnection,
    (exported_function)quenz_http_setauthinfo,
    (exported_function)quenz_http_setproxy,
    (exported_function)quenz_http_setabsoluteURI,
    (exported_function)quenz_http_setssl,
    (exported_function)quenz_http_getsslctx,
    (exported_function)quenz_http_settimeout,
    (exported_function)quenz_http_connect,
    (exported_function)quenz_http_disconnect,
    (exported_function)quenz_http_requestdata_init,
    (exported_function)quenz_http_requestdata_update,
    (exported_function)quenz_http_getsslservercert,
    (exported_function)quenz_http_requestdata_finish,
    (exported_function)quenz_http_getresponse,
    (exported_function)quenz_http_getresponsestatus,
    (exported_function)quenz_http_getresponselength,
    (exported_function)quenz_http_getresponseheadercount,
    (exported_function)quenz_http_getresponseheadername,
    (exported_function)quenz_http_getresponseheadervalue,
    (exported_function)quenz_http_findresponseheadervalue,
    (exported_function)quenz_uri_new,
    (exported_function)quenz_uri_newfromunicode,
    (exported_function)quenz_uri_free,
    (exported_function)quenz_uri_ref_resolution,
    (exported_function)quenz_uri_getstring,
    (exported_function)quenz_uri_getunicodestring,
    (exported_function)quenz_uri_getscheme,
    (exported_function)quenz_uri_gethost,
    (exported_function)quenz_uri_getport,
    (exported_function)quenz_uri_getpath,
    (exported_function)quenz_uri_getquery,
    (exported_function)quenz_uri_getfragment,
    (exported_function)quenz_uri_hasquery,
    (exported_function)quenz_uri_hasfragment,
    (exported_function)quenz_uri_isrelref,
    (exported_function)quenz_fileurl_new,
    (exported_function)quenz_fileurl_newfromurl,
    (exported_function)quenz_fileurl_open,
    (exported_function)quenz_fileurl_read,
    (exported_function)quenz_fileurl_getlength,
    (exported_function)quenz_fileurl_close,
    (exported_function)quenz_fileurl_free,
    (exported_function)quenz_ldap_new,
    (exported_function)quenz_ldap_newfromurl,
    (exported_function)quenz_ldap_free,
    (exported_function)quenz_ldap_sethost,
    (exported_function)quenz_ldap_gethost,
    (exported_function)quenz_ldap_setport,
    (exported_function)quenz_ldap_getport,
    (exported_function)quenz_ldap_connect,
    (exported_function)quenz_ldap_disconnect,
    (exported_function)quenz_ldap_setmaxentrynum,
    (exported_function)quenz_ldap_settimeout,
    (exported_function)quenz_ldap_setderefoption,
    (exported_function)quenz_ldap_search,
    (exported_function)quenz_ldap_getresult,
    (exported_function)quenz_ldap_filter_new,
    (exported_function)quenz_ldap_filter_and,
    (exported_function)quenz_ldap_filter_or,
    (exported_function)quenz_ldap_filter_not,
    (exported_function)quenz_ldap_filter_free,
    (exported_function)quenz_ldap_result_count,
    (exported_function)quenz_ldap_result_getitem,
    (exported_function)quenz_ldap_result_free,
    (exported_function)quenz_ldap_resultitem_getdn,
    (exported_function)quenz_ldap_resultitem_getattrcount,
    (exported_function)quenz_ldap_resultitem_getattr,
    (exported_function)quenz_ldap_resultitem_free,
    (exported_function)quenz_ldap_attribute_getname,
    (exported_function)quenz_ldap_attribute_getvalue,
    (exported_function)quenz_ldap_attribute_free,
};

/* Exercises the sockets without a peer: both connect calls are expected to be refused for their
   arguments, so the TCP socket stays unconnected through all the checks that follow. Those checks
   depend on that state, so a successful connect added above them would change what they mean. */
int main(void) {
    QUENZ_SOCKET* tcp = quenz_socket_new(QUENZ_SOCKET_TCP);
    QUENZ_SOCKET* udp = quenz_socket_new(QUENZ_SOCKET_UDP);
    QUENZ_USTRING* host = quenz_ustring_newascii("127.0.0.1", -1);
    char buffer[4];
    /* Starts at -1, which no byte count can be, so that a later check can tell an untouched value
       from a count of 0. */
    int got = -1;

    /* Ties the table to a fixed count: a function added to the table needs this number raised too,
       and an entry dropped by mistake fails here although the link still works. */
    CHECK(sizeof every_function / sizeof every_function[0] == 107);
    CHECK(tcp != NULL && udp != NULL && host != NULL);
    /* A kind the library does not know gives no socket, so there is nothing to free afterwards. */
    CHECK(quenz_socket_new(2) == NULL);
    CHECK(quenz_socket_settimeout(tcp, 250) == 1);
    /* A NULL handle must come back as the failure code 0 and not end the process. */
    CHECK(quenz_socket_settimeout(NULL, 250) == 0);
    CHECK(quenz_socket_connect(tcp, NULL, 80, 100) == 0);
    /* The host is valid here, so the refusal can only come from port 0; the call before it has a
       valid port and lacks the host. */
    CHECK(quenz_socket_connect(tcp, host, 0, 100) == 0);
    /* Reading without a connection fails and must leave the count alone: got still holds its
       starting -1, not 0, which a caller could take for a closed peer. */
    CHECK(quenz_socket_read(tcp, buffer, (int)sizeof buffer, &got) == 0 && got == -1);
    /* Asking for exactly zero bytes is already fulfilled, so it succeeds even on the unconnected
       socket where the plain read failed. */
    CHECK(quenz_socket_readn(tcp, buffer, 0) == 1);
    /* The buffer length is refused while there is no connection, although 4096 is an ordinary
       size. */
    CHECK(quenz_socket_setreadbuflen(tcp, 4096) == 0);
    /* With nothing to disconnect the result is the failure code, not a silent success. */
    CHECK(quenz_socket_disconnect(tcp) == 0);
    CHECK(quenz_socket_getsslservercert(tcp) == NULL);
    /* Callers compile these numbers into their own programs, so a changed value would break hosts
       that are not rebuilt; the checks pin them. */
    CHECK(QUENZ_ERR_TIMEOUT == 0x10005 && QUENZ_ERR_SERVER_CERT == 0x10007 && QUENZ_ERR_NOMEM == 0x10000);
    CHECK(QUENZ_LDAP_ERR_PARAM == 0x50000 && QUENZ_LDAP_ERR_TIMELIMIT == 0x5000c);
    /* Called twice in a row: the second call finds the work done and must still report success, so
       that independent parts of a host may each call it. */
    CHECK(quenz_ssl_init() == 1);
    CHECK(quenz_ssl_init() == 1);

    quenz_socket_free(tcp);
    quenz_socket_free(udp);
    /* Freeing NULL has no result to check; the test passes this point simply by not crashing. */
    quenz_socket_free(NULL);
    quenz_ustring_free(host);
    /* The exit code is what a test runner sees: 0 when no check failed, 1 for one failure or many. */
    return failures == 0 ? 0 : 1;
}
