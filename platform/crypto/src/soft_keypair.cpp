/*
 * Reads and extends one key pair directory under its device's locks. The object holds just the
 * shared device and a number and caches no file content, so a change made by another process shows
 * up at the next call. Readers take a shared device_lock, confirm the device is still there and
 * load the bytes; the key and certificate parsing is done after the lock is released. The mutex
 * inside device_lock is not recursive, which is why certificate_files leaves locking to its
 * callers and why private_key gets its authorization before it locks.
 */
#include "soft_keypair.h"

#include <json/json.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <memory>

#include "cert_attributes.h"
#include "edge.h"
#include "qv/base/json_reader.h"
#include "store_files.h"

namespace quenz::pki {
namespace {

// Holding the lock does not prove that the device exists, since file_lock creates .lock in
// whatever directory is left. The record file decides, so call this with the lock held.
void require_present(const soft_device& d) {
    if (!path_exists(d.dir() + "/device.json")) fail(QUENZ_PKI_ERR_DEVICE);
}

}  // namespace

soft_keypair::soft_keypair(std::shared_ptr<soft_device> device, int number)
    : device_(std::move(device)), number_(number) {}

std::string soft_keypair::usage() const {
    device_lock lock(*device_, file_lock::mode::shared);
    std::string text;
    // A device that is gone raises an error here, while a missing or unparsable meta.json on a
    // present device falls back to "sign".
    if (!read_file(dir() + "/meta.json", &text)) {
        require_present(*device_);
        return "sign";
    }
    Json::Value root;
    std::string errors;
    if (!qv::base::read_json(text, root, errors)) return "sign";
    const Json::Value& u = root["usage"];
    return u.isString() && u.asString() == "enc" ? "enc" : "sign";
}

evp_pkey_ptr soft_keypair::public_key() const {
    std::string pem;
    {
        device_lock lock(*device_, file_lock::mode::shared);
        require_present(*device_);
        if (!read_file(dir() + "/pub.pem", &pem)) fail(QUENZ_PKI_ERR_NOT_FOUND);
    }
    bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (!bio) fail(QUENZ_PKI_ERR_NO_MEMORY);
    evp_pkey_ptr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
    // Drops what a failed parse left in the thread's OpenSSL error queue, so a later OpenSSL call
    // is not blamed for it; the failure is reported through the null key instead.
    ERR_clear_error();
    if (!key) fail(QUENZ_PKI_ERR_MALFORMED);
    return key;
}

std::vector<std::string> soft_keypair::certificate_files() const {
    std::vector<std::pair<long, std::string>> numbered;
    for (const std::string& name : list_dir(dir() + "/certs")) {
        // At least five characters means one or more before ".der", and it keeps size() - 4 from
        // wrapping around on short names.
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".der") != 0) continue;
        long n = number_of(name.substr(0, name.size() - 4));
        if (n >= 0) numbered.emplace_back(n, dir() + "/certs/" + name);
    }
    // Sorted by number, not by name: 10.der comes after 2.der, where a text sort would put it
    // first. Callers rely on this order for certificate indexes.
    std::sort(numbered.begin(), numbered.end());
    std::vector<std::string> files;
    for (auto& p : numbered) files.push_back(std::move(p.second));
    return files;
}

std::vector<std::vector<uint8_t>> soft_keypair::certificates_der() const {
    device_lock lock(*device_, file_lock::mode::shared);
    require_present(*device_);
    std::vector<std::vector<uint8_t>> out;
    for (const std::string& f : certificate_files()) {
        std::string bytes;
        if (!read_file(f, &bytes)) fail(QUENZ_PKI_ERR_DEVICE);
        out.emplace_back(bytes.begin(), bytes.end());
    }
    return out;
}

int soft_keypair::certificate_count() const {
    device_lock lock(*device_, file_lock::mode::shared);
    require_present(*device_);
    return static_cast<int>(certificate_files().size());
}

QUENZ_CERT_st* soft_keypair::certificate(int index) const {
    std::string bytes;
    {
        device_lock lock(*device_, file_lock::mode::shared);
        require_present(*device_);
        const auto files = certificate_files();
        if (index < 0 || static_cast<size_t>(index) >= files.size()) fail(QUENZ_PKI_ERR_NOT_FOUND);
        if (!read_file(files[static_cast<size_t>(index)], &bytes)) fail(QUENZ_PKI_ERR_DEVICE);
    }
    QUENZ_CERT_st* cert = nullptr;
    const int rc =
        platform::cert_from_der(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &cert);
    if (rc != platform::kCertOk) fail(rc);
    cert->device_serial = device_->serial();
    return cert;
}

// Authorizes first, then reads and decodes key.pem. No lock may be held around authorize_key_use,
// because the callback given to it calls certificates_der, which takes the same device lock
// itself.
evp_pkey_ptr soft_keypair::private_key(const char* pin, const X509* for_certificate) const {
    // The certificate named in a PIN dialog: the one the key is used for,
    // else the key pair's first.
    device_->authorize_key_use(pin, [&]() -> std::string {
        if (for_certificate != nullptr) return name_rfc2253(X509_get_subject_name(for_certificate));
        try {
            const auto certificates = certificates_der();
            if (certificates.empty()) return std::string();
            const unsigned char* der = certificates.front().data();
            x509_ptr first(d2i_X509(nullptr, &der, static_cast<long>(certificates.front().size())));
            ERR_clear_error();
            return first ? name_rfc2253(X509_get_subject_name(first.get())) : std::string();
        } catch (const pki_error&) {
            // The subject is just text for the dialog, so an unreadable certificate costs the name
            // and does not stop the key use.
            return std::string();
        }
    });
    std::string pem;
    {
        device_lock lock(*device_, file_lock::mode::shared);
        require_present(*device_);
        if (!read_file(dir() + "/key.pem", &pem)) fail(QUENZ_PKI_ERR_NO_PRIVATE_KEY);
    }
    evp_pkey_ptr key;
    {
        bio_ptr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        if (bio) key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    }
    // Wiped before the null check, so this buffer is cleared on the malformed path too, where
    // fail() leaves the method.
    OPENSSL_cleanse(pem.data(), pem.size());
    ERR_clear_error();
    if (!key) fail(QUENZ_PKI_ERR_MALFORMED);
    return key;
}

void soft_keypair::add_certificate(const std::vector<uint8_t>& der) {
    device_lock lock(*device_, file_lock::mode::exclusive);
    require_present(*device_);
    make_private_dir(dir() + "/certs");
    // One past the highest number in use, so files 0 and 3 give 4. Gaps stay unfilled, which makes
    // the new certificate sort last. The exclusive lock keeps two callers from choosing the same
    // number.
    long next = 0;
    for (const std::string& name : list_dir(dir() + "/certs")) {
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".der") != 0) continue;
        long n = number_of(name.substr(0, name.size() - 4));
        if (n >= next) next = n + 1;
    }
    write_file_atomic(dir() + "/certs/" + std::to_string(next) + ".der", der.data(), der.size(), 0600);
}

}  // namespace quenz::pki
