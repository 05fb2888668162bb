/*
 * Builds and lists the directory tree that holds the devices. init_store has to run before
 * create_device, which takes store.json as the sign of a prepared store. Enumeration turns
 * directories with a valid record into device handles, and both find_device and the choice of a
 * new device's position are built on it. Creation follows one pattern for devices and key pairs:
 * check and prepare everything in memory, make the directories, then write last the file that
 * makes the entry count.
 */
#include "soft_store.h"

#include <json/json.h>
#include <openssl/err.h>
#include <openssl/pem.h>

#include <algorithm>
#include <tuple>

#include "edge.h"
#include "pki_types.h"
#include "store_files.h"
#include "store_paths.h"

namespace quenz::pki {
namespace {

// Copies the text out, because the pointer from BIO_get_mem_data belongs to the BIO and dies with
// it. An empty BIO gives an empty string.
std::string bio_text(BIO* bio) {
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<size_t>(len > 0 ? len : 0));
}

}  // namespace

std::string current_store_root() {
    return platform::default_store_dir();
}

// Takes no device lock: create_device puts device.json in place with a rename, so a reader finds a
// whole record or none. An empty root gives an empty list.
std::vector<std::shared_ptr<soft_device>> enumerate_devices(const std::string& root, int type) {
    std::vector<std::pair<device_record, std::string>> found;
    if (!root.empty()) {
        for (const std::string& name : list_dir(root + "/devices")) {
            if (!valid_serial(name)) continue;
            const std::string dir = root + "/devices/" + name;
            std::string json;
            device_record r;
            if (!read_file(dir + "/device.json", &json) || !parse_device_record(json, &r)) continue;
            if (r.serial != name) continue;  // a copied or renamed directory is not that device
            if (type != QUENZ_PKI_DEVICE_TYPE_ALL && r.type != type) continue;
            found.emplace_back(std::move(r), dir);
        }
    }
    // Directory listings come in no fixed order. Sorting by order and then serial gives the same
    // sequence on every run, even when two devices have the same order value.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.order, a.first.serial) < std::tie(b.first.order, b.first.serial);
    });
    std::vector<std::shared_ptr<soft_device>> devices;
    devices.reserve(found.size());
    for (auto& f : found) devices.push_back(std::make_shared<soft_device>(root, f.second, f.first));
    return devices;
}

// The serial is compared with enumerated devices and never made into a path, so an ill-formed one
// simply finds nothing. Null also covers a directory whose record does not parse.
std::shared_ptr<soft_device> find_device(const std::string& root, const std::string& serial) {
    for (auto& d : enumerate_devices(root, QUENZ_PKI_DEVICE_TYPE_ALL))
        if (d->serial() == serial) return d;
    return nullptr;
}

void init_store(const std::string& root) {
    if (root.empty()) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    make_private_dir(root);
    make_private_dir(root + "/devices");
    make_private_dir(root + "/trust");
    // Written after the directories, so its presence means they were made. An existing file is
    // kept, which makes a repeated call harmless.
    if (!path_exists(root + "/store.json")) {
        const std::string text = "{\"version\": 1}\n";
        write_file_atomic(root + "/store.json", text.data(), text.size(), 0600);
    }
}

std::shared_ptr<soft_device> create_device(const std::string& root, const device_settings& s,
                                           const char* user_pin, size_t user_pin_length, const char* so_pin,
                                           size_t so_pin_length) {
    // Checked before anything touches the disk. Retries must be 1 to 100, and the same number
    // later fills both the user and the SO counters.
    if (!valid_serial(s.serial) || s.type < 0 || s.retries < 1 || s.retries > 100 || s.max_object_size < 0 ||
        s.max_objects < 0)
        fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    if (!path_exists(root + "/store.json")) fail(QUENZ_PKI_ERR_DEVICE);
    device_record r;
    r.serial = s.serial;
    r.label = s.label.empty() ? s.serial : s.label;
    r.type = s.type;
    r.order = s.order;
    // A negative order means "after the rest": existing orders 0 and 5 give 6, and an empty store
    // gives 0.
    if (r.order < 0) {
        int next = 0;
        for (auto& d : enumerate_devices(root, QUENZ_PKI_DEVICE_TYPE_ALL))
            next = std::max(next, d->record().order + 1);
        r.order = next;
    }
    r.user_pin = make_pin_record(user_pin, user_pin_length);
    if (so_pin != nullptr) r.so_pin = make_pin_record(so_pin, so_pin_length);
    r.max_retries = r.retries_left = s.retries;
    r.so_max_retries = r.so_retries_left = s.retries;
    // Three states: negative follows the type, so a hardware type needs the PIN and others do not;
    // 0 turns it off; a positive value turns it on for any type.
    r.sign_requires_pin =
        s.sign_requires_pin < 0 ? s.type == QUENZ_PKI_DEVICE_TYPE_HARDWARE : s.sign_requires_pin != 0;
    r.write_requires_pin = s.write_requires_pin;
    r.max_object_size = s.max_object_size;
    r.max_objects = s.max_objects;

    const std::string dir = root + "/devices/" + s.serial;
    make_private_dir(root + "/devices");
    // Any entry at this path blocks creation, even a directory without a device.json that
    // enumeration would skip.
    if (path_exists(dir)) fail(QUENZ_PKI_ERR_EXISTS);
    make_private_dir(dir);
    make_private_dir(dir + "/keys");
    make_private_dir(dir + "/data");
    const std::string text = format_device_record(r);
    // Last step: until this file is in place, enumerate_devices passes over the directory.
    write_file_atomic(dir + "/device.json", text.data(), text.size(), 0600);
    return std::make_shared<soft_device>(root, dir, r);
}

int add_keypair(soft_device& device, EVP_PKEY* key, const std::string& usage, const std::string& algorithm) {
    if (key == nullptr || (usage != "sign" && usage != "enc")) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    // The private PEM goes to a secure-memory BIO, the public one to an ordinary BIO. Encoding
    // comes before the lock, so a key that cannot be encoded fails without leaving a directory
    // behind.
    bio_ptr priv(BIO_new(BIO_s_secmem()));
    bio_ptr pub(BIO_new(BIO_s_mem()));
    if (!priv || !pub) fail(QUENZ_PKI_ERR_NO_MEMORY);
    if (PEM_write_bio_PrivateKey(priv.get(), key, nullptr, nullptr, 0, nullptr, nullptr) != 1 ||
        PEM_write_bio_PUBKEY(pub.get(), key) != 1) {
        ERR_clear_error();
        fail(QUENZ_PKI_ERR_FAILURE);
    }
    Json::Value meta(Json::objectValue);
    meta["usage"] = usage;
    meta["algorithm"] = algorithm;
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    const std::string meta_text = Json::writeString(w, meta) + "\n";

    device_lock lock(device, file_lock::mode::exclusive);
    if (!path_exists(device.dir() + "/device.json")) fail(QUENZ_PKI_ERR_DEVICE);
    // Counts every numbered directory, also one without key.pem, so a leftover from an interrupted
    // call is not reused. Directories 0, 1 and 4 give 5; other names yield -1 and never pass the
    // test.
    int next = 0;
    for (const std::string& name : list_dir(device.dir() + "/keys")) {
        long n = number_of(name);
        if (n >= next) next = static_cast<int>(n) + 1;
    }
    const std::string dir = device.key_dir(next);
    make_private_dir(dir);
    make_private_dir(dir + "/certs");
    std::string priv_text = bio_text(priv.get());
    write_file_atomic(dir + "/meta.json", meta_text.data(), meta_text.size(), 0600);
    const std::string pub_text = bio_text(pub.get());
    write_file_atomic(dir + "/pub.pem", pub_text.data(), pub_text.size(), 0600);
    // key.pem last: it is what makes the directory a key pair.
    write_file_atomic(dir + "/key.pem", priv_text.data(), priv_text.size(), 0600);
    OPENSSL_cleanse(priv_text.data(), priv_text.size());
    return next;
}

}  // namespace quenz::pki
