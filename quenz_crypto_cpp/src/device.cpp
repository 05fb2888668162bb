/*
 * Loads what a key device holds and reads and writes its data objects. load() fills the members
 * under the object's lock; in the full build the getters return what it left, while the
 * key-pair-only build asks the library for serial number and type. The data calls take the lock
 * once and leave the work to the private_ helpers, which expect it to be held. Replacing a data
 * object is a sequence of library calls, with the old content kept in backup_ so that a failure
 * can put it back.
 */
#include "quenz/crypto/device.h"

#include <algorithm>
#include <new>

#include "call_stack_tracer.h"
#include "library_memory.h"
#include "quenz/crypto/exception.h"
#include "qvlog.h"
#if !QUENZ_CRYPTO_KEYPAIR_ONLY
#include "QUENZ_APP_STAMP.h"
#endif

namespace quenz::crypto {

namespace {

using device_set_ptr = std::unique_ptr<QUENZ_PKI_DEVICE_SET_st, release_with<QuenzPKICryptoFreeDeviceSet>>;

#if !QUENZ_CRYPTO_KEYPAIR_ONLY
using stamp_set_ptr =
    std::unique_ptr<QUENZ_APP_STAMP_STAMP_HANDLE_SET_st, release_with<QuenzAppStampFreeStamps>>;

// The uuid copy of one seal, released when the step ends.
struct uuid_buffer {
    unsigned char* p = nullptr;
    uuid_buffer() = default;
    // A copy would release the same memory a second time.
    uuid_buffer(const uuid_buffer&) = delete;
    uuid_buffer& operator=(const uuid_buffer&) = delete;
    ~uuid_buffer() {
        if (p != nullptr) QuenzAppStampFreeMemory(p);
    }
};

// Keeps a null pointer from reaching the %s of the log calls.
const char* stamp_error_text(int code) {
    const char* text = QuenzAppStampGetErrorMessage(code);
    return text != nullptr ? text : "";
}
#endif

}  // namespace

device::device(QUENZ_PKI_DEVICE_HANDLE_st* handle, bool dup)
    : device(adopt_or_dup<QuenzPKICryptoFreeDevice, QuenzPKICryptoDupDevice>(handle, dup)) {}

device::device(std::shared_ptr<QUENZ_PKI_DEVICE_HANDLE_st> handle) : basic_object(std::move(handle)) {}

// Takes over the reference the library returns, since dup is false.
device::device() : device(QuenzPKICryptoGetPseudoDevice(), false) {}

device::~device() = default;

// A null set gives an empty list. In the full build a device whose load() stopped early is still
// listed, with what it had read by then.
std::vector<std::shared_ptr<device>> device::get_all_devices(int type, int flags) {
    std::vector<std::shared_ptr<device>> devices;
    // The set holds the library's listing; the devices taken from it stay
    // valid after it is released.
    device_set_ptr set(QuenzPKICryptoGetAllDevices(type, flags));
    if (set) {
        const int count = QuenzPKICryptoGetDeviceCount(set.get());
        for (int i = 0; i < count; ++i) {
            // The shared pointer must exist before load(), which hands the key pairs a weak
            // pointer to this device.
            auto d = std::make_shared<device>(
                adopt_handle<QuenzPKICryptoFreeDevice>(QuenzPKICryptoGetDevice(set.get(), i)));
            d->load();
            devices.push_back(std::move(d));
        }
    }
#if !QUENZ_CRYPTO_KEYPAIR_ONLY
    QVLOG_VERBOSE("device count : %d", static_cast<int>(devices.size()));
#endif
    return devices;
}

// Call with the lock held. The old list is dropped first, so a count of zero or less leaves it
// empty.
void device::private_load_keypairs() {
    keypairs_.clear();
    const int count = QuenzPKICryptoGetKeypairCount(handle());
    for (int i = 0; i < count; ++i) {
        auto owned = adopt_handle<QuenzPKICryptoFreeKeypair>(QuenzPKICryptoGetKeypair(handle(), i));
#if QUENZ_CRYPTO_KEYPAIR_ONLY
        // Throws std::bad_weak_ptr when no shared pointer owns the device; weak_from_this() in the
        // other build gives an empty parent instead. It runs inside the loop, so a device without
        // key pairs does not get here.
        std::weak_ptr<device> parent = shared_from_this();
#else
        std::weak_ptr<device> parent = weak_from_this();
#endif
        auto kp = std::make_shared<keypair>(std::move(parent), std::move(owned));
        kp->load();
        keypairs_.push_back(std::move(kp));
    }
}

#if QUENZ_CRYPTO_KEYPAIR_ONLY

void device::load() {
    scoped_lock lock(*this);
    private_load_keypairs();
}

std::string device::get_serial_number() const {
    scoped_lock lock(*this);
    pki_buffer<char> text;
    if (QuenzPKICryptoGetSerialNumber(handle(), text.out()) != QUENZ_PKI_OK || text.get() == nullptr)
        return std::string();
    return text.get();
}

int device::get_type() const {
    scoped_lock lock(*this);
    const int type = QuenzPKICryptoGetType(handle());
    // The exception reads the library's last error itself, so no other library call may come
    // between the failure and this line.
    if (type == -1) throw exception(__FILE__, __LINE__);
    return type;
}

#else

// The order matters: the serial number and type are the search key for the seals, so both must be
// read before the store is asked. Each failed step logs and returns, keeping what earlier steps
// loaded; key pairs come first and so survive a failure in any later step.
void device::load() {
    qvlog::call_stack_tracer trace("load");
    scoped_lock lock(*this);
    // Reset before the first library call, so an early return leaves an empty serial number, type
    // -1 and no seals rather than values from a former load.
    serial_number_.clear();
    type_ = -1;
    stamps_.clear();

    private_load_keypairs();
    QVLOG_VERBOSE("keypair count : %d", static_cast<int>(keypairs_.size()));

    {
        pki_buffer<char> text;
        const int rc = QuenzPKICryptoGetSerialNumber(handle(), text.out());
        if (rc != QUENZ_PKI_OK) {
            QVLOG_ERROR("QuenzPKICryptoGetSerialNumber fail, error(%d) : %s", rc, QuenzPKIGetErrorMsg(rc));
            return;
        }
        serial_number_ = text.get() != nullptr ? text.get() : "";
    }

    const int type = QuenzPKICryptoGetType(handle());
    if (type == -1) {
        const int code = QuenzPKIGetLastError();
        QVLOG_ERROR("QuenzPKICryptoGetType fail, error(%d) : %s", code, QuenzPKIGetErrorMsg(code));
        return;
    }
    type_ = type;

    // The seals of this device, by serial number and type.
    stamp_set_ptr set(QuenzAppStampGetAllStamps(-1, serial_number_.data(),
                                                static_cast<unsigned int>(serial_number_.size()), type_));
    if (!set) {
        const int code = QuenzAppStampGetLastError();
        QVLOG_ERROR("QuenzAppStampGetAllStamps fail, error(%d) : %s", code, stamp_error_text(code));
        return;
    }
    unsigned int count = 0;
    const int rc = QuenzAppStampGetStampCount(set.get(), &count);
    // The store signals success with 1, unlike the cryptographic library's QUENZ_PKI_OK, and here
    // the result itself is the error code to look up.
    if (rc != 1) {
        QVLOG_ERROR("QuenzAppStampGetStampCount fail, error(%d) : %s", rc, stamp_error_text(rc));
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        // Declared inside the loop so that each pass releases its own copy, on break as well.
        uuid_buffer uuid;
        unsigned int uuid_length = 0;
        QUENZ_APP_STAMP_STAMP_st* record = nullptr;
        QuenzAppStampGetStamp(set.get(), i, &uuid.p, &uuid_length, &record);
        // The record, not a return value, tells success. On a failure the loop ends and the seals
        // loaded so far stay listed.
        if (record == nullptr) {
            const int code = QuenzAppStampGetLastError();
            QVLOG_ERROR("QuenzAppStampGetStamp fail, error(%d) : %s", code, stamp_error_text(code));
            break;
        }
        // Owned from here on, so a throw while the uuid is copied or the stamp is built still
        // frees the record.
        auto owned = adopt_handle<QuenzAppStampFreeStamp>(record);
        std::string id;
        // Copied by length, so the uuid need not end in a zero byte.
        if (uuid.p != nullptr) id.assign(reinterpret_cast<const char*>(uuid.p), uuid_length);
        QVLOG_INFO("uuid : %.*s", static_cast<int>(id.size()), id.c_str());
        auto s = std::make_shared<stamp>(weak_from_this(), std::move(owned), std::move(id));
        s->load();
        stamps_.push_back(std::move(s));
    }
    QVLOG_VERBOSE("stamp count : %d", static_cast<int>(stamps_.size()));
}

std::string device::get_serial_number() const {
    scoped_lock lock(*this);
    return serial_number_;
}

int device::get_type() const {
    scoped_lock lock(*this);
    return type_;
}

const std::vector<std::shared_ptr<stamp>>& device::get_stamps() const {
    scoped_lock lock(*this);
    return stamps_;
}

// Answers false only for an empty password, without asking the library and with `retries`
// untouched. A password the library rejects throws, so callers must catch rather than test for
// false.
bool device::verify_pin(const std::string& password, int user_type, int* retries) {
    if (password.empty()) return false;
    // Gives the library a place to write when the caller passes no `retries`.
    int ignored = 0;
    const int rc = QuenzPKICryptoVerifyPwd(handle(), user_type, password.c_str(),
                                           retries != nullptr ? retries : &ignored);
    if (rc != QUENZ_PKI_OK) QUENZ_CRYPTO_THROW(rc);
    return true;
}

#endif

// The reference is to the member itself: a later load() clears and refills the same vector, so
// copy it to keep a listing.
const std::vector<std::shared_ptr<keypair>>& device::get_keypairs() const {
    scoped_lock lock(*this);
    return keypairs_;
}

// Holds the device's lock while each key pair takes its own. Code that needs both must lock in
// this order, device first.
bool device::has_certificate(const certificate& cert) const {
    scoped_lock lock(*this);
    for (const auto& kp : keypairs_)
        if (kp->handle() != nullptr && kp->has_certificate(cert)) return true;
    return false;
}

// ---- data objects ---------------------------------------------------------

int device::private_query_data(int id, bool& present) const {
    int length = 0;
    const int rc = QuenzPKICryptoGetDataLength(handle(), id, &length);
    // Not found is an answer, not an error. `present` tells a missing object from an empty one, as
    // both have length 0.
    if (rc == QUENZ_PKI_ERR_NOT_FOUND) {
        present = false;
        return 0;
    }
    if (rc != QUENZ_PKI_OK) QUENZ_CRYPTO_THROW(rc);
    present = true;
    return length;
}

int device::private_get_data_length(int id) const {
    bool present = false;
    return private_query_data(id, present);
}

// A missing object, an empty one and a failed allocation all give an empty string; library errors
// throw.
std::string device::private_get_data(int id) const {
    const int length = private_get_data_length(id);
    if (length <= 0) return std::string();
    // Allocated with new[], so the deleter must be the array form. The nothrow form yields null,
    // tested below, instead of std::bad_alloc.
    std::unique_ptr<unsigned char, void (*)(unsigned char*)> buffer(
        new (std::nothrow) unsigned char[length](), _delete_array);
    if (!buffer) return std::string();
    int read = 0;
    const int rc = QuenzPKICryptoReadData(handle(), id, buffer.get(), length, &read);
    if (rc != QUENZ_PKI_OK) QUENZ_CRYPTO_THROW(rc);
    // The library reads at most `length` bytes; never trust a count beyond
    // the buffer.
    read = std::clamp(read, 0, length);
    return std::string(reinterpret_cast<const char*>(buffer.get()), static_cast<size_t>(read));
}

// Asks first, so deleting a missing object does nothing instead of failing.
void device::private_delete_data(int id) {
    bool present = false;
    private_query_data(id, present);
    if (!present) return;
    const int rc = QuenzPKICryptoDeleteData(handle(), id);
    if (rc != QUENZ_PKI_OK) QUENZ_CRYPTO_THROW(rc);
}

// An object of the same length is overwritten in place; another length needs a new object.
// Replacing 10 bytes with 16 saves the 10, deletes, creates an object of 16 and writes. The return
// value is `length`; every failure throws.
int device::private_set_data(int id, const void* bytes, int length) {
    bool present = false;
    const int current = private_query_data(id, present);
    const bool existed = present;
    // Saved before anything is changed: if this read throws, the old object is still untouched.
    // `existed` keeps the first answer, because `present` turns false after the delete below.
    backup_ = current > 0 ? private_get_data(id) : std::string();

    if (present && current != length) {
        private_delete_data(id);
        present = false;
    }
    int rc = QUENZ_PKI_OK;
    if (!present) rc = QuenzPKICryptoCreateData(handle(), id, QUENZ_PKI_DATA_DESCRIPTOR, length);
    if (rc == QUENZ_PKI_OK) {
        rc = QuenzPKICryptoWriteData(handle(), id, bytes, length);
        if (rc == QUENZ_PKI_OK) {
            backup_.clear();
            return length;
        }
        // Drops the partly written object; the restore then checks what is really left, so this
        // result is not needed.
        QuenzPKICryptoDeleteData(handle(), id);
    }
    // Throws on every path, so no return follows.
    private_restore_data(id, existed, rc);
}

// Puts the old object back, then throws: `code` if the restore worked, or the restore's own error
// if creating or writing failed. After a failed write of 16 bytes over an old 10, it creates an
// object of 10, writes the backup and throws `code`.
void device::private_restore_data(int id, bool existed, int code) {
    std::string backup;
    // Takes the copy out, so backup_ is empty again whichever throw ends this method.
    backup.swap(backup_);
    int length = 0;
    // Asked afresh, as an earlier delete may have failed. Any error here counts as not present.
    const bool present = QuenzPKICryptoGetDataLength(handle(), id, &length) == QUENZ_PKI_OK;
    if (!existed) {
        // Nothing to put back: leave no half-made object behind.
        if (present) QuenzPKICryptoDeleteData(handle(), id);
        QUENZ_CRYPTO_THROW(code);
    }
    const int size = static_cast<int>(backup.size());
    if (present && length != size) {
        QuenzPKICryptoDeleteData(handle(), id);
    }
    if (!present || length != size) {
        const int rc = QuenzPKICryptoCreateData(handle(), id, QUENZ_PKI_DATA_DESCRIPTOR, size);
        if (rc != QUENZ_PKI_OK) QUENZ_CRYPTO_THROW(rc);
    }
    // An old object of length 0 is only created again; there is nothing to write.
    if (size > 0) {
        const int rc = QuenzPKICryptoWriteData(handle(), id, backup.data(), size);
        if (rc != QUENZ_PKI_OK) {
            QuenzPKICryptoDeleteData(handle(), id);
            QUENZ_CRYPTO_THROW(rc);
        }
    }
    QUENZ_CRYPTO_THROW(code);
}

int device::get_data_length(int id) const {
    scoped_lock lock(*this);
    return private_get_data_length(id);
}

// An existing but empty object counts as no data; a failed query still throws.
bool device::has_data(int id) const {
    return get_data_length(id) != 0;
}

std::string device::get_data(int id) const {
    scoped_lock lock(*this);
    return private_get_data(id);
}

void device::delete_data(int id) {
    scoped_lock lock(*this);
    private_delete_data(id);
}

int device::set_data(int id, const void* bytes, int length) {
    // One lock spans the whole replacement, backup_ included, so calls that take this lock cannot
    // see the object half replaced.
    scoped_lock lock(*this);
    return private_set_data(id, bytes, length);
}

}  // namespace quenz::crypto
