/*
 * Turns a directory of certificate and CRL files into owned OpenSSL objects, and those into an
 * X509_STORE to verify against. The first file that fails ends the loading with false, while
 * objects from the files before it stay in the output. The store takes its own references to what
 * is added, so the material and the store can be freed in either order.
 */
#include "trust_store.h"

#include <dirent.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "gm_sm2.h"

namespace quenz::platform {
namespace {

bool ends_with(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return s.size() > n && s.compare(s.size() - n, n, suffix) == 0;
}

bool read_file(const std::string& path, std::string* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The marker may stand anywhere, so a PEM file with explanatory text before its first block is
// still recognised.
bool is_pem(const std::string& bytes) {
    return bytes.find("-----BEGIN ") != std::string::npos;
}

bool load_certificates(const std::string& bytes, std::vector<x509_ptr>* out) {
    if (is_pem(bytes)) {
        bio_ptr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        if (!bio) return false;
        size_t before = out->size();
        for (;;) {
            x509_ptr x(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
            if (!x) break;
            if (!attach_sm2_id(x.get())) return false;
            out->push_back(std::move(x));
        }
        ERR_clear_error();  // the end of the file reads as an error
        // The output gathers certificates across files, so success means that this file made it
        // grow, not that it is non-empty.
        return out->size() > before;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
    x509_ptr x(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
    ERR_clear_error();
    // d2i_X509 moves p past what it consumed. Unless p lands exactly on the end, bytes follow the
    // certificate and the file is refused.
    if (!x || p != reinterpret_cast<const unsigned char*>(bytes.data()) + bytes.size()) return false;
    if (!attach_sm2_id(x.get())) return false;
    out->push_back(std::move(x));
    return true;
}

bool load_crl(const std::string& bytes, std::vector<x509_crl_ptr>* out) {
    x509_crl_ptr crl;
    if (is_pem(bytes)) {
        bio_ptr bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
        if (bio) crl.reset(PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr));
    } else {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
        crl.reset(d2i_X509_CRL(nullptr, &p, static_cast<long>(bytes.size())));
    }
    // The result is told by the return value alone; the thread's OpenSSL error queue is emptied so
    // that a later call does not find a stale entry.
    ERR_clear_error();
    if (!crl) return false;
    out->push_back(std::move(crl));
    return true;
}

}  // namespace

bool load_trust_dir(const std::string& dir, trust_material* out, std::string* error) {
    out->certificates.clear();
    out->crls.clear();
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        if (errno == ENOENT) return true;
        if (error) *error = "cannot open trust directory " + dir + ": " + std::strerror(errno);
        return false;
    }
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        std::string name = e->d_name;
        if (name.empty() || name[0] == '.') continue;
        if (ends_with(name, ".pem") || ends_with(name, ".crt") || ends_with(name, ".cer") ||
            ends_with(name, ".crl"))
            names.push_back(name);
    }
    closedir(d);
    // readdir promises no order. Sorting fixes the order of the material, and also which of
    // several bad files gets named in the message.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = dir + "/" + name;
        std::string bytes;
        if (!read_file(path, &bytes)) {
            if (error) *error = "cannot read " + path;
            return false;
        }
        const bool ok = ends_with(name, ".crl") ? load_crl(bytes, &out->crls)
                                                : load_certificates(bytes, &out->certificates);
        if (!ok) {
            if (error) *error = "not a certificate or CRL file: " + path;
            return false;
        }
    }
    return true;
}

x509_store_ptr make_x509_store(const trust_material& material) {
    x509_store_ptr store(X509_STORE_new());
    if (!store) return store;
    for (const auto& c : material.certificates)
        if (X509_STORE_add_cert(store.get(), c.get()) != 1) ERR_clear_error();  // duplicates
    // Adding CRLs does not make OpenSSL consult them: a verifier has to set X509_V_FLAG_CRL_CHECK
    // as well.
    for (const auto& c : material.crls)
        if (X509_STORE_add_crl(store.get(), c.get()) != 1) ERR_clear_error();
    return store;
}

}  // namespace quenz::platform
