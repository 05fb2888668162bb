/*
 * Network client library (libquenz_url): sockets with time limits, TLS
 * client contexts whose client keys may stay on key devices, an HTTP/1.1
 * client, URIs and file URLs, and an LDAP client.
 *
 * IN THIS BUILD
 *   The sockets (TCP and UDP), TLS contexts and TLS sockets with client keys
 *   on key devices, quenz_ssl_init, URIs, file URLs, the HTTP client and
 *   the LDAP client work: every function of this header.
 *
 * RESULT CODES
 *   Functions that answer an int code answer
 *          1  success
 *          0  any other failure: a bad argument (NULL handle, negative size,
 *             port of 0 or less, socket already connected or not connected),
 *             a failed name resolution or system call, a protocol error, a
 *             peer that refused
 *    0x10000  QUENZ_ERR_NOMEM: out of memory (HTTP settings, name/value
 *             lists)
 *    0x10005  QUENZ_ERR_TIMEOUT: the time budget of a connect, read, write or
 *             TLS handshake is used up
 *    0x10007  QUENZ_ERR_SERVER_CERT: the TLS server certificate was rejected
 *    0x50000 .. 0x5000c  QUENZ_LDAP_ERR_*: LDAP results
 *   Functions that make an object answer it, or NULL on any failure. Number
 *   getters answer the number, or -1 where stated. The library keeps no
 *   last error and writes no log: the code is the whole report.
 *
 * WHO FREES WHAT
 *   Every handle is released with its own free function; free functions
 *   accept NULL. Texts the library hands out are released as follows:
 *   Unicode strings (QUENZ_USTRING, libquenz_util) with quenz_ustring_free,
 *   byte texts (char*) with quenz_free, certificates (QUENZ_CERT_st) with
 *   quenz_cert_free. Arguments stay the caller's: the library keeps copies.
 *
 * TIME LIMITS
 *   Milliseconds at the socket interface, seconds at the HTTP interface. A
 *   limit of 0 means the default of 90 seconds; a negative limit means no
 *   limit (the call blocks). A connect shares one budget between name
 *   resolution (counted when the resolver returns), every address the name
 *   resolves to (tried in turn), the TCP connect and the TLS handshake.
 *   readn and writen share one budget of the socket's time-out across all
 *   their waits. The HTTP time-out bounds each write and each read of the
 *   body, and the response head as a whole: from the request's last byte
 *   to the end of the head (interim heads included), however the server
 *   spreads its bytes. A signal that interrupts a wait does not end it: the
 *   wait goes on with the time left.
 *
 * PROCESS
 *   The library never changes signal dispositions, and the host never gets
 *   SIGPIPE from it: a peer that closes makes a write answer 0. (Around
 *   TLS and LDAP calls SIGPIPE is blocked in the calling thread, and one
 *   the call raised is taken back; one already pending stays the host's.)
 *   OpenSSL's error queue of the calling thread is left empty. Sockets are made
 *   close-on-exec and are waited on with poll, so descriptors above 1023
 *   work. quenz_socket_sslctx_new runs quenz_ssl_init when it has not run
 *   yet; once it has run, the library stays loaded until the process ends
 *   (OpenSSL then holds callbacks into it).
 *
 * THREADS
 *   A handle is used by one thread at a time. TLS contexts are reference
 *   counted atomically and may be shared by sockets of several threads once
 *   their settings are made. The process-wide HTTP proxy is locked.
 *   quenz_ssl_init may be called from any thread, any number of times.
 */
#ifndef QUENZ_URL_H
#define QUENZ_URL_H

#include <stdint.h>

#include "quenz_util.h"

#if defined(__GNUC__)
#define QUENZ_URL_API __attribute__((visibility("default")))
#else
#define QUENZ_URL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define QUENZ_ERR_NOMEM 0x10000
#define QUENZ_ERR_TIMEOUT 0x10005
#define QUENZ_ERR_SERVER_CERT 0x10007

#define QUENZ_LDAP_ERR_PARAM 0x50000
#define QUENZ_LDAP_ERR_NO_SUCH_OBJECT 0x50002
#define QUENZ_LDAP_ERR_NOMEM 0x50003
#define QUENZ_LDAP_ERR_BUFFER_TOO_SMALL 0x50004
#define QUENZ_LDAP_ERR_SIZELIMIT 0x50005
#define QUENZ_LDAP_ERR_TIMEOUT 0x50006
#define QUENZ_LDAP_ERR_INVALID_CREDENTIALS 0x50007
#define QUENZ_LDAP_ERR_FILTER 0x50008
#define QUENZ_LDAP_ERR_UNAVAILABLE 0x5000b
#define QUENZ_LDAP_ERR_TIMELIMIT 0x5000c

/* Socket types (quenz_socket_new). */
#define QUENZ_SOCKET_TCP 0
#define QUENZ_SOCKET_UDP 1

typedef struct QUENZ_SOCKET_st QUENZ_SOCKET;
typedef struct QUENZ_SOCKET_SSLCTX_st QUENZ_SOCKET_SSLCTX;
typedef struct QUENZ_HTTP_st QUENZ_HTTP;
typedef struct QUENZ_URI_st QUENZ_URI;
typedef struct QUENZ_FILEURL_st QUENZ_FILEURL;
typedef struct QUENZ_LDAP_st QUENZ_LDAP;
typedef struct QUENZ_LDAP_FILTER_st QUENZ_LDAP_FILTER;
typedef struct QUENZ_LDAP_RESULT_st QUENZ_LDAP_RESULT;
typedef struct QUENZ_LDAP_RESULTITEM_st QUENZ_LDAP_RESULTITEM;
typedef struct QUENZ_LDAP_ATTRIBUTE_st QUENZ_LDAP_ATTRIBUTE;

/* ---- TLS initialisation ----------------------------------------------------
 * Once per process: OpenSSL's TLS library and error texts, the utility
 * library's key list, and the key-device engine "quenz_crypto_engine" added
 * to OpenSSL's engine list. Later calls answer 1 at once. 1, or 0 when
 * OpenSSL cannot be initialised. */
QUENZ_URL_API int quenz_ssl_init(void);

/* ---- Sockets ---------------------------------------------------------------
 * A TCP or UDP client socket to one host and port. A new socket is not
 * connected and has the time-out of 90000 ms. */

/* QUENZ_SOCKET_TCP or QUENZ_SOCKET_UDP; NULL for another type. */
QUENZ_URL_API QUENZ_SOCKET* quenz_socket_new(int type);
/* Closes the connection when there is one and releases the socket. */
QUENZ_URL_API void quenz_socket_free(QUENZ_SOCKET* socket);
/* The time-out of every later read and write: 0 gives 90000, a negative
 * value none (-1), else ms. 1 (0 for NULL). */
QUENZ_URL_API int quenz_socket_settimeout(QUENZ_SOCKET* socket, int ms);
/* Wraps the later connections of a TCP socket in TLS from the context (a
 * reference is taken; an earlier context is released). 1; 0 for NULL
 * arguments, a UDP socket or a connected socket (which keeps what it has). */
QUENZ_URL_API int quenz_socket_setssl(QUENZ_SOCKET* socket, QUENZ_SOCKET_SSLCTX* ctx);
/* Connects to host (an IDN host name is resolved in its ASCII form) and
 * port within ms (see TIME LIMITS); every address of the name is tried in
 * turn. With TLS the handshake follows within the same budget, on a new
 * TLS connection each time; the host's ASCII form goes out as the server
 * name (SNI) unless it is an IP address, and the server is checked as its
 * context says (TLS CONTEXTS) during the handshake, before the client
 * certificate is sent. 1 connected; 0 failure (nothing is left open and the
 * socket can be connected again; a failed TLS handshake included);
 * QUENZ_ERR_TIMEOUT; QUENZ_ERR_SERVER_CERT: the server was rejected, the
 * connection is closed. 0 for a NULL socket or host, a port of 0 or less,
 * or a socket already connected. */
QUENZ_URL_API int quenz_socket_connect(QUENZ_SOCKET* socket, const QUENZ_USTRING* host, int port, int ms);
/* Closes the connection when there is one and connects again to the host
 * and port of the last connect, within ms. Codes as quenz_socket_connect. */
QUENZ_URL_API int quenz_socket_reconnect(QUENZ_SOCKET* socket, int ms);
/* Closes the connection (with TLS after sending the close alert, without
 * waiting for the peer's): 1; 0 when not connected or close failed. */
QUENZ_URL_API int quenz_socket_disconnect(QUENZ_SOCKET* socket);
/* One read of up to size (> 0) bytes within the socket's time-out: 1 with
 * *got bytes, *got 0 when the peer closed (with TLS: with or without the
 * close alert); QUENZ_ERR_TIMEOUT when nothing came (the socket stays
 * connected; TLS records without data, such as session tickets, do not
 * stretch the wait); 0 on failure. */
QUENZ_URL_API int quenz_socket_read(QUENZ_SOCKET* socket, void* buffer, int size, int* got);
/* Reads exactly n bytes within one budget of the socket's time-out: 1; 0
 * when the peer closes first or on failure; QUENZ_ERR_TIMEOUT. n of 0 gives
 * 1, a negative n 0. */
QUENZ_URL_API int quenz_socket_readn(QUENZ_SOCKET* socket, void* buffer, int n);
/* One write of up to size (> 0) bytes within the socket's time-out: 1 with
 * *written bytes; 0 when the peer closed or on failure; QUENZ_ERR_TIMEOUT.
 * With TLS, a write that ran out of time is completed by the next write,
 * which must hand in at least the same bytes again. */
QUENZ_URL_API int quenz_socket_write(QUENZ_SOCKET* socket, const void* data, int size, int* written);
/* Writes all n bytes within one budget of the socket's time-out: 1; 0 when
 * the peer closes or on failure; QUENZ_ERR_TIMEOUT. n of 0 gives 1, a
 * negative n 0. */
QUENZ_URL_API int quenz_socket_writen(QUENZ_SOCKET* socket, const void* data, int n);
/* The kernel's receive / send buffer size (bytes > 0) of a connected
 * socket: 1, else 0. */
QUENZ_URL_API int quenz_socket_setreadbuflen(QUENZ_SOCKET* socket, int bytes);
QUENZ_URL_API int quenz_socket_setwritebuflen(QUENZ_SOCKET* socket, int bytes);
/* The certificate of the server of the socket's last TLS connection, also
 * after a disconnect (release with quenz_cert_free); NULL without TLS, before
 * the first connect and after a failed one. */
QUENZ_URL_API QUENZ_CERT_st* quenz_socket_getsslservercert(QUENZ_SOCKET* socket);

/* ---- TLS contexts ----------------------------------------------------------
 * Reference counted: a new context holds one reference; sockets and HTTP
 * handles take their own. Settings take effect at the next connect of a
 * socket; make them before the context is shared between threads.
 *
 * Protocols TLS 1.2 and 1.3, OpenSSL security level 2 or higher, cipher
 * suites (TLS 1.2) "HIGH" when the environment variable QUENZ_URL_TLS_HIGH
 * is set (to any value), else "AES:3DES:!aNULL:!MD5" (at level 2 neither
 * admits an anonymous or a 3DES suite).
 *
 * Server check. A new context verifies the server with OpenSSL against the
 * system trust store (OpenSSL's default paths, read once at the context's
 * first connect, so SSL_CERT_FILE and SSL_CERT_DIR apply), for the host
 * name or IP address connected to, with serverAuth. quenz_socket_sslctx_setverifyparam changes
 * that to one of these modes:
 *   0  no check of any kind: every server is accepted;
 *   1  the chain to one of the trusted certificates;
 *   2  the certificate must be issued for the host, an extended key usage
 *      must allow serverAuth, and the chain;
 *   3  as 2, but a host check that cannot decide does not reject (only a
 *      certificate for another host does);
 *   4  as 3, the chain with strict checks and the CRL of the server's
 *      certificate;
 *   5  as 3, the chain with strict checks and the CRLs of every certificate
 *      in it.
 * In modes 1 to 5 a server whose certificate equals a trusted one is
 * accepted without the chain; the chain runs through the caller's
 * intermediates and those the server sent, at the verification time when
 * one is set, with the CRLs of the cryptographic library's trust directory.
 * A rejected server ends the connect with QUENZ_ERR_SERVER_CERT before the
 * client certificate is sent. */

QUENZ_URL_API QUENZ_SOCKET_SSLCTX* quenz_socket_sslctx_new(void);
/* Adds a reference; answers ctx (NULL for NULL). */
QUENZ_URL_API QUENZ_SOCKET_SSLCTX* quenz_socket_sslctx_dup(QUENZ_SOCKET_SSLCTX* ctx);
/* Drops a reference; the last one releases the context. */
QUENZ_URL_API void quenz_socket_sslctx_free(QUENZ_SOCKET_SSLCTX* ctx);
/* The server check (see above): mode 0 to 5, intermediate and trusted
 * certificates (copied). Mode 0: 1, the lists stay. Modes 1 to 5: 1 with
 * both lists replaced (cas may be NULL with ca_count 0); with no trusted
 * certificate 0, the mode is stored all the same and the lists stay, so a
 * mode without trusted certificates rejects every server. 0, nothing
 * changed, for a NULL ctx, a mode outside 0 to 5, a negative count, or a
 * NULL array or element within a count. */
QUENZ_URL_API int quenz_socket_sslctx_setverifyparam(QUENZ_SOCKET_SSLCTX* ctx, int mode, QUENZ_CERT_st** cas,
                                                     int ca_count, QUENZ_CERT_st** trusted,
                                                     int trusted_count);
/* The time the server chain of modes 1 to 5 is verified at (copied); NULL
 * for "now". 1; 0 for a NULL ctx. */
QUENZ_URL_API int quenz_socket_sslctx_setverifytime(QUENZ_SOCKET_SSLCTX* ctx, const QUENZ_TIME* time);
/* The client certificate, whose private key stays on the key device that
 * holds it (password: its PIN, or NULL). The certificate must allow
 * signing (a key usage with digitalSignature or nonRepudiation, or none)
 * and have an RSA key pair on a device. The device signs PKCS#1 v1.5 only,
 * so the context then speaks TLS 1.2 at most and signs with RSA and
 * SHA-256, SHA-384 or SHA-512; servers that ask only for RSA-PSS fail the
 * handshake. 1; 0 for NULL arguments or a certificate without a usable
 * device key. The key pair is released with the context's last reference. */
QUENZ_URL_API int quenz_socket_sslctx_setclientcert(QUENZ_SOCKET_SSLCTX* ctx, QUENZ_CERT_st* cert,
                                                    const char* password);

/* ---- HTTP client: handle, settings, request ------------------------------
 * One server (host, port, optional TLS) and one request at a time: connect,
 * requestdata_init (request line, headers, form body), requestdata_update
 * (more body), requestdata_finish (response head), getresponse (body), then
 * another request on a kept connection, or disconnect.
 *
 * The request goes out byte for byte as "GET " or "POST ", the path (in the
 * request charset; "/" when empty; blanks and control bytes as %XX, bytes
 * above 0x7F raw), "?" and the form parameters for GET, " HTTP/1.1", then
 * "Host" (with ":port" unless it is the scheme's default), the handle's
 * headers in order, "Cookie" when the handle has one, an empty line and
 * the form body for POST. IPv6 literals are bracketed. Through a proxy the
 * request line carries the absolute URI ("http://host:port/path"); an
 * https request through a proxy talks TLS to the proxy itself (there is no
 * CONNECT tunnel), so only proxies that end TLS themselves serve it.
 *
 * Nothing is sent and the answer is 0 when the path, a header name or
 * value, the credentials or the cookie hold CR, LF or NUL; header names
 * must be tokens (RFC 9110). Settings answer 0 for a NULL handle or a
 * missing argument; QUENZ_ERR_NOMEM where lists or texts run out of
 * memory. */

/* A handle with the headers "User-Agent: QUENZ-HTTP-CLIENT/1.0", then
 * "Proxy-Connection: close" when a process-wide proxy is set, then
 * "Connection: close"; GET, port -1 (80, or 443 with TLS), 90 s time-outs. */
QUENZ_URL_API QUENZ_HTTP* quenz_http_new(void);
/* A handle for an absolute http or https URI with a host: host, port, the
 * path as written (escapes stay), user information percent-decoded (it
 * answers a 401), the request charset guessed for the text, and the query
 * as form parameters: split at "&", each at its first "=", then "+" read
 * as a blank and every name and value percent-decoded in the charset
 * guessed for the query. For https the handle gets a new TLS context,
 * which verifies the server against the system trust store (change it
 * through quenz_http_getsslctx). The URI is left as it was. NULL
 * otherwise. */
QUENZ_URL_API QUENZ_HTTP* quenz_http_newfromurl(QUENZ_URI* uri);
QUENZ_URL_API void quenz_http_free(QUENZ_HTTP* http);
/* Only while disconnected. */
QUENZ_URL_API int quenz_http_sethost(QUENZ_HTTP* http, const QUENZ_USTRING* host);
/* A copy of the host (quenz_ustring_free); NULL when none is set. */
QUENZ_URL_API QUENZ_USTRING* quenz_http_gethost(QUENZ_HTTP* http);
/* port > 0. */
QUENZ_URL_API int quenz_http_setport(QUENZ_HTTP* http, int port);
/* The port, -1 for the scheme's default, 0 for NULL. */
QUENZ_URL_API int quenz_http_getport(QUENZ_HTTP* http);
QUENZ_URL_API int quenz_http_setpath(QUENZ_HTTP* http, const QUENZ_USTRING* path);
/* 0 GET, 1 POST. */
QUENZ_URL_API int quenz_http_setmethod(QUENZ_HTTP* http, int method);
/* The charset of the path and the form parameters on the wire ("UTF-8"). */
QUENZ_URL_API int quenz_http_setrequestcharset(QUENZ_HTTP* http, const char* charset);
QUENZ_URL_API int quenz_http_setresponsecharset(QUENZ_HTTP* http, const char* charset);
/* Appends a form parameter; value may be NULL (""). Form encoding keeps
 * letters, digits and !$'()*,-._, turns a blank into "+" and every other
 * byte into "%XX". */
QUENZ_URL_API int quenz_http_setformrequest(QUENZ_HTTP* http, const QUENZ_USTRING* name,
                                            const QUENZ_USTRING* value);
/* "Host" is refused; "User-Agent" and "Connection" replace the header
 * there is; any other name is appended (duplicates are kept). */
QUENZ_URL_API int quenz_http_setrequestheader(QUENZ_HTTP* http, const char* name, const char* value);
/* Sets "Content-Length" (length >= 0). */
QUENZ_URL_API int quenz_http_setrequestlength(QUENZ_HTTP* http, int length);
/* Drops the form parameters and headers; "User-Agent" is put back, no
 * "Connection". */
QUENZ_URL_API int quenz_http_clearrequest(QUENZ_HTTP* http);
/* "Connection" (and, when proxied, "Proxy-Connection"): "Keep-Alive" or
 * "close". */
QUENZ_URL_API int quenz_http_setpersistentconnection(QUENZ_HTTP* http, int keep);
/* Credentials (user without ":"). flags bit 0: Basic credentials go with
 * the first request; otherwise the connection is kept and they answer one
 * 401 with a Basic challenge (see quenz_http_requestdata_finish). */
QUENZ_URL_API int quenz_http_setauthinfo(QUENZ_HTTP* http, int flags, const char* user, const char* password);
/* mode 1: the process-wide proxy (http may be NULL); mode 2: this handle's
 * proxy, which comes first. A NULL host clears the proxy. Every later
 * connect goes to the proxy. */
QUENZ_URL_API int quenz_http_setproxy(QUENZ_HTTP* http, int mode, const QUENZ_USTRING* host, int port);
/* The absolute URI in the request line; it cannot be switched off while
 * proxied (the flag stays on and the answer is 0). */
QUENZ_URL_API int quenz_http_setabsoluteURI(QUENZ_HTTP* http, int on);
/* TLS from ctx (a reference is taken) for the next connects; 0 for NULL. */
QUENZ_URL_API int quenz_http_setssl(QUENZ_HTTP* http, QUENZ_SOCKET_SSLCTX* ctx);
/* The TLS context with a reference added (quenz_socket_sslctx_free). */
QUENZ_URL_API QUENZ_SOCKET_SSLCTX* quenz_http_getsslctx(QUENZ_HTTP* http);
/* Time-out in seconds (0: 90 s, negative: none) of each write, of each
 * read of the body, and of the response head as a whole (see
 * quenz_http_requestdata_finish); applied at once when connected. */
QUENZ_URL_API int quenz_http_settimeout(QUENZ_HTTP* http, int seconds);
/* Connects to the proxy, else to the host (seconds as for settimeout):
 * 1, 0, QUENZ_ERR_TIMEOUT or QUENZ_ERR_SERVER_CERT; 0 when connected. */
QUENZ_URL_API int quenz_http_connect(QUENZ_HTTP* http, int seconds);
/* 1, or 0 when not connected. */
QUENZ_URL_API int quenz_http_disconnect(QUENZ_HTTP* http);
/* Sends the request line, the headers and a form body (one write); the
 * response of the last request is forgotten. 0 when not connected. */
QUENZ_URL_API int quenz_http_requestdata_init(QUENZ_HTTP* http);
/* Sends more body bytes: length 0 gives 1, negative 0. */
QUENZ_URL_API int quenz_http_requestdata_update(QUENZ_HTTP* http, const char* data, int length);
/* The certificate of the TLS server connected to (quenz_cert_free); NULL
 * without TLS or connection. */
QUENZ_URL_API QUENZ_CERT_st* quenz_http_getsslservercert(QUENZ_HTTP* http);

/* ---- HTTP client: response -------------------------------------------------
 * The head is read into a 2048-byte buffer: a longer line, a malformed
 * status line (status -1), a close before the empty line, a CR inside a
 * line or a zero byte give 0; a line that begins with a blank or tab
 * continues the one before (folding, joined by one blank). Lines may end
 * in CR LF or LF. After any failure the handle can still be disconnected
 * and freed. */

/* Reads and handles the response head: 1, 0, the socket's codes,
 * QUENZ_ERR_NOMEM. QUENZ_ERR_TIMEOUT when the head has not fully arrived
 * within the handle's time-out, counted from the call (the request's last
 * byte) to the head's empty line, interim heads included; a retry after a
 * 401 and each redirect are new requests with a time-out of their own.
 * - Interim responses (1xx but 101) are skipped, except a 100 answering an
 *   "Expect: 100-continue" request: then the answer is 1 with status 100,
 *   the caller sends the body and calls this again for the final head.
 * - A 401 with a Basic challenge, when credentials are set: answered once
 *   with them on a new connection, the body sent with
 *   quenz_http_requestdata_update replayed; a second 401, or another
 *   challenge, is the answer.
 * - A GET answered with 301 or 302 follows the Location, resolved against
 *   the request URI, up to five times (the sixth is the answer); the handle
 *   then describes the last connection and response. An https target
 *   keeps a reference to the handle's TLS context (its checks hold for
 *   every server of the chain); an http handle redirected to https gets a
 *   new, verifying context. Cookie and credentials go along only when
 *   scheme, host and port stay the same (so never from https to http).
 *   Request headers set by the caller do not.
 * - The first "Set-Cookie" becomes the handle's cookie, cut before its
 *   first attribute (Expires, Path, Domain, Secure, Max-Age, HttpOnly,
 *   SameSite), and goes with every later request of the handle. */
QUENZ_URL_API int quenz_http_requestdata_finish(QUENZ_HTTP* http);
/* Body bytes: 1 with *got, *got 0 at the end of the body; each call waits
 * up to the handle's time-out for bytes (QUENZ_ERR_TIMEOUT). The body is
 * chunked when the last transfer coding is "chunked" (case ignored), else
 * as long as "Content-Length", else up to the close; 1xx, 204 and 304 have
 * none. 0 for a close before the end, a chunk size that is not 1 to 8
 * hexadecimal digits up to INT_MAX, or a byte after the last chunk; 0
 * before the head is complete. size 0 gives 1 and *got 0. */
QUENZ_URL_API int quenz_http_getresponse(QUENZ_HTTP* http, void* buffer, int size, int* got);
/* 1 with the status once a head is complete. */
QUENZ_URL_API int quenz_http_getresponsestatus(QUENZ_HTTP* http, int* status);
/* The first "Content-Length" when it is decimal digits up to INT_MAX. */
QUENZ_URL_API int quenz_http_getresponselength(QUENZ_HTTP* http, int* length);
/* -1 before the head is complete. */
QUENZ_URL_API int quenz_http_getresponseheadercount(QUENZ_HTTP* http);
/* Copies (quenz_free) of the name or value at index, arrival order; values
 * without the blanks around them. */
QUENZ_URL_API char* quenz_http_getresponseheadername(QUENZ_HTTP* http, int index);
QUENZ_URL_API char* quenz_http_getresponseheadervalue(QUENZ_HTTP* http, int index);
/* A copy (quenz_free) of the first header value with that name (case
 * ignored). */
QUENZ_URL_API char* quenz_http_findresponseheadervalue(QUENZ_HTTP* http, const char* name);

/* ---- URIs ------------------------------------------------------------------
 * A parsed URI or relative reference, immutable. Components are kept as
 * written (still percent-encoded); scheme and host are read in the charset
 * guessed for their bytes (UTF-8 when they are valid UTF-8, GBK for GBK
 * pairs, a charset named inside the text when the bytes read in it, else
 * UTF-8).
 *
 * A text is invalid (NULL) when it begins with ":", has a scheme that is
 * not a letter followed by letters, digits, "+", "-" or ".", a "//" after
 * the authority (or after the first segment of a reference), a "%%", a
 * port that is not 1 to 9 digits up to 65535, or brackets that do not
 * enclose the whole host. A ":" after a "/", "?" or "#" is no scheme's. */

QUENZ_URL_API QUENZ_URI* quenz_uri_new(const char* text);
/* The text in charset (NULL: UTF-8), then parsed. */
QUENZ_URL_API QUENZ_URI* quenz_uri_newfromunicode(const QUENZ_USTRING* text, const char* charset);
QUENZ_URL_API void quenz_uri_free(QUENZ_URI* uri);
/* reference resolved against an absolute base (RFC 3986 section 5.2); its
 * text is rebuilt, with IPv6 literals in brackets. NULL for a relative
 * base. */
QUENZ_URL_API QUENZ_URI* quenz_uri_ref_resolution(const QUENZ_URI* base, const QUENZ_URI* reference);
/* A copy (quenz_free) of the whole URI text. */
QUENZ_URL_API char* quenz_uri_getstring(const QUENZ_URI* uri);
/* The whole text percent-decoded, as the component getters below. */
QUENZ_URL_API QUENZ_USTRING* quenz_uri_getunicodestring(const QUENZ_URI* uri, const char* charset);
/* Copies of scheme and host (hosts without brackets); NULL when absent. */
QUENZ_URL_API QUENZ_USTRING* quenz_uri_getscheme(const QUENZ_URI* uri);
QUENZ_URL_API QUENZ_USTRING* quenz_uri_gethost(const QUENZ_URI* uri);
/* The port, or -1. */
QUENZ_URL_API int quenz_uri_getport(const QUENZ_URI* uri);
/* Components percent-decoded in charset (NULL: UTF-8), each "%XX" once
 * ("%2541" gives "%41", "%2F" gives "/"); NULL when absent, when the bytes
 * do not read in the charset, or when an escape gives a zero byte. The path
 * is always present (maybe empty). */
QUENZ_URL_API QUENZ_USTRING* quenz_uri_getpath(const QUENZ_URI* uri, const char* charset);
QUENZ_URL_API QUENZ_USTRING* quenz_uri_getquery(const QUENZ_URI* uri, const char* charset);
QUENZ_URL_API QUENZ_USTRING* quenz_uri_getfragment(const QUENZ_URI* uri, const char* charset);
/* 1 when the component is present, even empty. */
QUENZ_URL_API int quenz_uri_hasquery(const QUENZ_URI* uri);
QUENZ_URL_API int quenz_uri_hasfragment(const QUENZ_URI* uri);
/* 1 when the URI has no scheme. */
QUENZ_URL_API int quenz_uri_isrelref(const QUENZ_URI* uri);

/* ---- Local files ------------------------------------------------------------ */

/* A handle for an existing path that is not a directory; not yet open. */
QUENZ_URL_API QUENZ_FILEURL* quenz_fileurl_new(const QUENZ_USTRING* path);
/* A handle for a file URI naming a local file: no host, "localhost" or
 * "127.0.0.1", and an absolute path, percent-decoded ("file:///etc/hosts"
 * is "/etc/hosts"). NULL for any other host or URI. */
QUENZ_URL_API QUENZ_FILEURL* quenz_fileurl_newfromurl(const QUENZ_URI* uri);
/* Opens read-only (close-on-exec): 1; 0 when open already or on failure. */
QUENZ_URL_API int quenz_fileurl_open(QUENZ_FILEURL* file);
/* One read: 1 with *got, *got 0 at the end of the file; 0 when not open.
 * size 0 gives 1 and *got 0. */
QUENZ_URL_API int quenz_fileurl_read(QUENZ_FILEURL* file, void* buffer, int size, int* got);
/* The file's size; a NULL length gives 1 without a value. */
QUENZ_URL_API int quenz_fileurl_getlength(QUENZ_FILEURL* file, int64_t* length);
/* 1; 0 when not open. The handle may be opened again. */
QUENZ_URL_API int quenz_fileurl_close(QUENZ_FILEURL* file);
/* Closes the file when open and releases the handle. */
QUENZ_URL_API void quenz_fileurl_free(QUENZ_FILEURL* file);

/* ---- LDAP client ------------------------------------------------------------
 * A synchronous LDAP version 3 client (OpenLDAP's libldap): a simple bind
 * with a DN and password, or anonymous; searches by base, scope, filter and
 * attribute list, or as an LDAP URL (RFC 4516) describes; results walked
 * as entries and attribute values. Texts cross as Unicode strings and go
 * to the server as UTF-8.
 *
 * No TLS: neither LDAPS nor StartTLS. A simple bind sends its password in
 * the clear; bind with a password only on a network you trust.
 *
 * LDAP codes (besides 1 and 0, which is any other failure):
 *   QUENZ_LDAP_ERR_PARAM              a NULL handle or argument, a scope
 *       above 2, a port of 0 or less, no host, no connection, a host that
 *       cannot go into an LDAP URL, a DN without a password
 *   QUENZ_LDAP_ERR_NO_SUCH_OBJECT     the search base does not exist
 *   QUENZ_LDAP_ERR_NOMEM              out of memory
 *   QUENZ_LDAP_ERR_BUFFER_TOO_SMALL   the value does not fit (its length is
 *       written back)
 *   QUENZ_LDAP_ERR_SIZELIMIT          a size limit cut the search, the
 *       server's or the handle's (quenz_ldap_setmaxentrynum, and the memory
 *       a result may take): the entries kept come with it
 *   QUENZ_LDAP_ERR_TIMEOUT            the search's client-side time-out
 *   QUENZ_LDAP_ERR_INVALID_CREDENTIALS  wrong DN or password
 *   QUENZ_LDAP_ERR_FILTER             a malformed filter
 *   QUENZ_LDAP_ERR_UNAVAILABLE        the server is busy or unavailable
 *   QUENZ_LDAP_ERR_TIMELIMIT          the server's time limit cut the
 *       search: the entries received come with it
 *
 * Bounds against a server that answers without end: a search keeps at most
 * the handle's maximum entry number of entries, 10,000 when none is set
 * (quenz_ldap_setmaxentrynum); one entry more ends it with SIZELIMIT and
 * the entries read so far, as a server's own size limit does. A result
 * takes at most 64 MiB of memory while the search builds it, each value
 * counted with what keeping it costs (a value of one byte about 120
 * bytes): an entry that does not fit whole ends the search the same way,
 * with the entries before it and nothing of it.
 * No LDAP message longer than 16 MiB (LBER_SB_OPT_SET_MAX_INCOMING) is read
 * on any connection of a handle, referrals' included: a longer one ends
 * the call waiting for it with 0, as a lost connection does, before its
 * content is read or stored. The time limit (quenz_ldap_settimeout) bounds
 * a search whole, the waits for the server and the reading of its entries
 * alike.
 *
 * Results live apart from their handle. Entries and attribute values are
 * reference counted: quenz_ldap_result_getitem and
 * quenz_ldap_resultitem_getattr add a reference the caller drops with
 * quenz_ldap_resultitem_free / quenz_ldap_attribute_free; an entry or value
 * stays readable while the caller holds it, also after its result or entry
 * is freed. The counts are not atomic: share a result between threads only
 * under a lock of your own. libldap reads its configuration (ldap.conf,
 * .ldaprc, LDAP* environment variables) as for any of its clients;
 * LDAPNOINIT=1 switches that off. */

/* A handle with port 389 and no host, not connected. */
QUENZ_URL_API QUENZ_LDAP* quenz_ldap_new(void);
/* For a URI whose scheme is "ldap" (in any case): a handle with its host
 * and port (389 when it has none), connected anonymously, that keeps a copy
 * of the URI for quenz_ldap_getresult. NULL for another scheme ("ldaps"
 * included) or when the connect fails. */
QUENZ_URL_API QUENZ_LDAP* quenz_ldap_newfromurl(const QUENZ_URI* uri);
/* Unbinds when connected and releases the handle. */
QUENZ_URL_API void quenz_ldap_free(QUENZ_LDAP* ldap);
/* The server's host name or address (an IPv6 address without brackets; a
 * non-ASCII name is looked up in its IDN form). 1; 0 when it cannot be
 * converted; PARAM for NULL arguments. A connection made stays. */
QUENZ_URL_API int quenz_ldap_sethost(QUENZ_LDAP* ldap, const QUENZ_USTRING* host);
/* A copy of the host, or NULL when none is set. */
QUENZ_URL_API QUENZ_USTRING* quenz_ldap_gethost(QUENZ_LDAP* ldap);
/* port > 0: 1; else PARAM (nothing changed). */
QUENZ_URL_API int quenz_ldap_setport(QUENZ_LDAP* ldap, int port);
/* The port, or -1 for NULL. */
QUENZ_URL_API int quenz_ldap_getport(QUENZ_LDAP* ldap);
/* Connects to ldap://host:port and binds: with dn and password (simple
 * bind), or anonymously when dn is NULL or empty. A connection the handle
 * had is closed first. The connect and the bind together take at most the
 * time limit set by quenz_ldap_settimeout on an earlier connection, else 90
 * seconds. 1 bound; INVALID_CREDENTIALS; UNAVAILABLE; PARAM without host,
 * for a host with "/", "?", "#", "@", "%", "[", "]", blanks or control
 * characters, and for a DN with an empty or NULL password (an
 * "unauthenticated bind", which servers that allow it answer with success
 * without checking anything: refused before anything is sent); 0 for any
 * other failure (no answer in time included). After a failure the handle
 * is not connected. */
QUENZ_URL_API int quenz_ldap_connect(QUENZ_LDAP* ldap, const QUENZ_USTRING* dn,
                                     const QUENZ_USTRING* password);
/* Unbinds and closes: 1; 0 when libldap reported an error (the connection
 * is closed all the same); PARAM when not connected. */
QUENZ_URL_API int quenz_ldap_disconnect(QUENZ_LDAP* ldap);
/* The handle's maximum entry number: searches ask the server for at most
 * count entries, keep that many and end with SIZELIMIT when there are more
 * (0: the default of 10,000; the server's own limit applies as well).
 * Applies until the connection ends. 1; PARAM when not connected or for a
 * negative count; 0 when libldap refuses. */
QUENZ_URL_API int quenz_ldap_setmaxentrynum(QUENZ_LDAP* ldap, int count);
/* The time limit in seconds (below 1: none): the server's limit for each
 * search (TIMELIMIT when it runs out) and the client's bound on the whole
 * search, waiting for the answer and reading its entries (TIMEOUT, with no
 * result). The handle keeps it for its later connections, whose connect
 * and bind it bounds as well. Without it a search waits for its answer as
 * long as it takes. 1; 0 when libldap refuses; PARAM when not connected. */
QUENZ_URL_API int quenz_ldap_settimeout(QUENZ_LDAP* ldap, int seconds);
/* Alias dereferencing of searches: 0 never, 1 while searching, 2 when
 * finding the base, 3 always; and referral chasing on. 1; 0 when libldap
 * refuses; PARAM when not connected or for another value. */
QUENZ_URL_API int quenz_ldap_setderefoption(QUENZ_LDAP* ldap, int deref);
/* Searches below base with scope 0 (the base alone), 1 (one level) or 2
 * (the subtree), the filter (NULL or empty: every entry) and the first count
 * names of attributes (NULL: every user attribute; "1.1": none). *result
 * gets the entries (release with quenz_ldap_result_free), or NULL: 1
 * complete (also with no entry); SIZELIMIT or TIMELIMIT with the entries
 * received; NO_SUCH_OBJECT; FILTER; TIMEOUT; NOMEM; PARAM; 0 for any other
 * failure. A failure while the result is built discards it whole. */
QUENZ_URL_API int quenz_ldap_search(QUENZ_LDAP* ldap, const QUENZ_USTRING* base, int scope,
                                    const QUENZ_LDAP_FILTER* filter, QUENZ_USTRING** attributes, int count,
                                    QUENZ_LDAP_RESULT** result);
/* The search the URL of quenz_ldap_newfromurl describes
 * (ldap://host:port/base?attributes?scope?filter?extensions, each part
 * percent-decoded): base DN (empty when absent), attribute names separated
 * by "," (none: every user attribute), scope "base", "one" or "sub" in
 * lower case (absent or empty: base), filter (absent or empty:
 * "(objectClass=*)"). An unknown scope word, or an extension marked
 * critical with "!" (none is supported), makes it fail with 0; other
 * extensions are ignored. Codes as quenz_ldap_search; PARAM for a handle
 * without URL or connection. */
QUENZ_URL_API int quenz_ldap_getresult(QUENZ_LDAP* ldap, QUENZ_LDAP_RESULT** result);
/* A filter with the text (RFC 4515); NULL for NULL. */
QUENZ_URL_API QUENZ_LDAP_FILTER* quenz_ldap_filter_new(const QUENZ_USTRING* text);
/* New filters: "(&" a b ")", "(|" a b ")", "(!" filter ")". An operand
 * that does not begin with "(" is put in parentheses. The arguments stay
 * the caller's. NULL when an operand is NULL or has an empty text. */
QUENZ_URL_API QUENZ_LDAP_FILTER* quenz_ldap_filter_and(const QUENZ_LDAP_FILTER* a,
                                                       const QUENZ_LDAP_FILTER* b);
QUENZ_URL_API QUENZ_LDAP_FILTER* quenz_ldap_filter_or(const QUENZ_LDAP_FILTER* a, const QUENZ_LDAP_FILTER* b);
QUENZ_URL_API QUENZ_LDAP_FILTER* quenz_ldap_filter_not(const QUENZ_LDAP_FILTER* filter);
QUENZ_URL_API void quenz_ldap_filter_free(QUENZ_LDAP_FILTER* filter);
/* Number of entries, or -1 for NULL. */
QUENZ_URL_API int quenz_ldap_result_count(const QUENZ_LDAP_RESULT* result);
/* The entry at index (0 to count-1) with a reference added
 * (quenz_ldap_resultitem_free); NULL out of range. */
QUENZ_URL_API QUENZ_LDAP_RESULTITEM* quenz_ldap_result_getitem(QUENZ_LDAP_RESULT* result, int index);
/* Drops the result's reference to each entry and releases the result. */
QUENZ_URL_API void quenz_ldap_result_free(QUENZ_LDAP_RESULT* result);
/* The entry's DN. */
QUENZ_URL_API QUENZ_USTRING* quenz_ldap_resultitem_getdn(QUENZ_LDAP_RESULTITEM* item);
/* Number of attribute values (one node per value, in the server's order),
 * or -1 for NULL. */
QUENZ_URL_API int quenz_ldap_resultitem_getattrcount(QUENZ_LDAP_RESULTITEM* item);
/* The value node at index with a reference added (quenz_ldap_attribute_free);
 * NULL out of range. */
QUENZ_URL_API QUENZ_LDAP_ATTRIBUTE* quenz_ldap_resultitem_getattr(QUENZ_LDAP_RESULTITEM* item, int index);
/* Drops a reference; the last one releases the entry and its references
 * to its values. */
QUENZ_URL_API void quenz_ldap_resultitem_free(QUENZ_LDAP_RESULTITEM* item);
/* The name of the node's attribute. */
QUENZ_URL_API QUENZ_USTRING* quenz_ldap_attribute_getname(QUENZ_LDAP_ATTRIBUTE* attribute);
/* The value's bytes. A NULL buffer: *length = the value's length, 1. A
 * buffer of *length bytes: the value copied, *length = its length, 1; when
 * it does not fit, nothing is copied, *length = the length needed,
 * BUFFER_TOO_SMALL. 0 for an empty value; PARAM for NULL attribute or
 * length. */
QUENZ_URL_API int quenz_ldap_attribute_getvalue(QUENZ_LDAP_ATTRIBUTE* attribute, void* buffer, int* length);
/* Drops a reference; the last one releases the node. */
QUENZ_URL_API void quenz_ldap_attribute_free(QUENZ_LDAP_ATTRIBUTE* attribute);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QUENZ_URL_H */
