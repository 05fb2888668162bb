// The check of a TLS server's certificate. It runs as the OpenSSL context's
// certificate verification callback, inside the handshake and before the
// client shows its own certificate, so a server that fails it never learns
// who the client is. The socket being connected is the SSL's application
// data; a rejection is noted there and ends the connect with
// QUENZ_ERR_SERVER_CERT.
#ifndef QUENZ_URL_SSL_SERVER_CHECK_H
#define QUENZ_URL_SSL_SERVER_CHECK_H

#include <openssl/x509.h>

#include <string>

#include "quenz_url.h"

namespace quenz::url {

// Installed with SSL_CTX_set_cert_verify_callback; arg is the context
// handle. 1 accepts the server, 0 rejects it.
int server_check_callback(X509_STORE_CTX* store, void* arg);

// The check of modes 1 to 5 for the server certificate `leaf` that came
// with `chain` (the certificates the server sent, leaf included), for the
// host as it was resolved: 1 accept, 0 reject.
int check_server(const QUENZ_SOCKET_SSLCTX* ctx, const char* ascii_host, X509* leaf, STACK_OF(X509) * chain);

// A verification time as the cryptographic library takes it:
// "YYYYMMDDhhmmssZ", or with a fraction of a second "YYYYMMDDhhmmss.fZ"
// (the nanoseconds as nine digits without their trailing zeros).
std::string verify_time_text(const QUENZ_TIME* time);

// The certificate as a QUENZ_CERT_st (a DER round trip); NULL on failure.
QUENZ_CERT_st* X5092Cert(X509* x509);

// The host is an IPv4 or IPv6 address, not a name.
bool is_ip_literal(const char* host);

}  // namespace quenz::url

#endif
