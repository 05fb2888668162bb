// TLS on the library's sockets: the one-time initialisation of OpenSSL and
// the key-device engine.
#ifndef QUENZ_URL_SSL_H
#define QUENZ_URL_SSL_H

namespace quenz::url {

// Once per process (later calls answer at once): OpenSSL's TLS library and
// error texts, the utility library's key list, the key-device engine in
// OpenSSL's engine list. 1, or 0 when OpenSSL cannot be initialised (a
// later call tries again).
int ssl_init();

}  // namespace quenz::url

#endif
