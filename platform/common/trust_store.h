// Trust anchors and CRLs read from a trust directory.
#ifndef QUENZ_PLATFORM_TRUST_STORE_H
#define QUENZ_PLATFORM_TRUST_STORE_H

#include <string>
#include <vector>

#include "ossl_ptr.h"

namespace quenz::platform {

struct trust_material {
    std::vector<x509_ptr> certificates;  // SM2 identity attached where SM2-signed
    std::vector<x509_crl_ptr> crls;
};

// Reads every "*.pem", "*.crt" and "*.cer" file (PEM with one or more
// certificates, or one DER certificate) and every "*.crl" file (PEM or DER)
// of `dir`, in name order. A missing directory gives empty material and
// true; an unreadable or malformed file gives false with a message naming
// it.
bool load_trust_dir(const std::string& dir, trust_material* out, std::string* error);

// An X509_STORE holding the material's certificates as trust anchors and
// its CRLs; null when memory runs out.
x509_store_ptr make_x509_store(const trust_material& material);

}  // namespace quenz::platform

#endif
