// Seal structures for the tool: a seal listing signer certificates (or
// their digests), with a picture, signed by a maker.
#ifndef QUENZ_TOKEN_SEAL_MAKER_H
#define QUENZ_TOKEN_SEAL_MAKER_H

#include <string>
#include <vector>

#include "cert_builder.h"
#include "ses_structures.h"

namespace quenz::token {

struct seal_request {
    platform::ses::seal_spec spec;    // the lists and the picture are filled in below
    std::string digest_name = "SM3";  // name of the digests of list type 2, stored as given
    std::string picture;              // picture file bytes
    std::vector<x509_ptr> signer_certificates;
    evp_pkey_ptr maker_key;
    x509_ptr maker_certificate;
};

// The seal's DER. The picture type, when not given, comes from the
// picture's first bytes ("gif", "bmp", "png", "jpg"). Throws usage_error or
// command_error.
std::string make_seal_bytes(seal_request& r);

}  // namespace quenz::token

#endif
