// TLS on the library's sockets: the one-time initialisation of OpenSSL and
// the key-device engine, and the TLS handshake, reads and writes within a
// budget of milliseconds.
//
// A TLS connection's descriptor stays non-blocking, and the contexts clear
// SSL_MODE_AUTO_RETRY: every OpenSSL call returns at once, and the waits
// between calls are the library's own (poll within the budget). Otherwise a
// read that meets only TLS 1.3 session tickets would block in OpenSSL long
// after its time-out. Every call that may write runs with SIGPIPE held
// back (sigpipe_guard.h), and leaves OpenSSL's error queue of the thread
// empty: the library reports codes only.
#ifndef QUENZ_URL_SSL_H
#define QUENZ_URL_SSL_H

#include <openssl/types.h>

namespace quenz::url {

// Once per process (later calls answer at once): OpenSSL's TLS library and
// error texts, the utility library's key list, the key-device engine in
// OpenSSL's engine list. 1, or 0 when OpenSSL cannot be initialised (a
// later call tries again).
int ssl_init();

// The TLS calls on the non-blocking descriptor fd of the SSL, each within
// *budget ms (negative: no limit), which is reduced by the time spent: 1,
// QUENZ_ERR_TIMEOUT when the budget ran out while OpenSSL waited for the
// peer, 0 on failure.
//
// The client's handshake.
int QUENZ_SSL_connectwithtimeout(int fd, SSL* ssl, int* budget);
// One read of up to size bytes: 1 with *got bytes, *got 0 when the peer
// closed the connection (with or without the TLS close alert).
int QUENZ_SSL_readwithtimeout(int fd, SSL* ssl, void* buffer, int size, int* got, int* budget);
// One write of up to size bytes: 1 with *written bytes (at least one). A
// write that ran out of time is continued by the next write, which must
// hand in at least the same bytes again.
int QUENZ_SSL_writewithtimeout(int fd, SSL* ssl, const void* data, int size, int* written, int* budget);
// Sends the TLS close alert when the socket takes it at once; does not wait
// for the peer's.
void QUENZ_SSL_shutdown(SSL* ssl);

}  // namespace quenz::url

#endif
