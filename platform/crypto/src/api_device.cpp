// Key devices, key pairs and public keys.
#include <mutex>
#include <set>

#include "api_export.h"
#include "edge.h"
#include "gm_sm2.h"
#include "handles.h"
#include "pubkey_blob.h"
#include "soft_store.h"

using namespace quenz::pki;

namespace {

// Lists key devices and gives callers reference-counted handles to devices, key pairs and public
// keys. QuenzPKICryptoGetAllDevices builds a set holding one handle per device and enters it in a
// mutex-guarded registry, and later calls accept a set only while it is registered there. A device
// taken from a set gets its own reference, so it outlasts the set and must be freed separately.
// From a device the path leads by index to a key pair, and from there to its certificates and
// public key. The pseudo device is a handle with an empty device pointer, so each function that
// reaches into the device tests for that first.
constexpr char kPseudoSerial[] = "PSEUDO";

// Device sets still held at unload are released then: callers that never
// free their sets (the enumeration of the wrappers) do not leak across a
// process's life.
struct set_registry {
    // Guards live; every access to the set of pointers takes it.
    std::mutex mutex;
    // The registered sets, by address. A set enters once it is complete and leaves before it is
    // destroyed, so being listed here is what makes a pointer valid.
    std::set<QUENZ_PKI_DEVICE_SET_st*> live;
};
set_registry& sets() {
    static auto* r = new set_registry;  // outlives the reaper below
    return *r;
}

// Gives back the set's reference on each device and frees the set. The set must already be out of
// the registry or never have entered it, and callers do not hold the registry mutex here.
void destroy_set(QUENZ_PKI_DEVICE_SET_st* set) {
    for (auto* d : set->devices) unref(d);
    set->magic = 0;
    delete set;
}

// Its one static instance runs this destructor at unload or process exit and releases the sets
// that were not freed.
struct set_reaper {
    ~set_reaper() {
        std::set<QUENZ_PKI_DEVICE_SET_st*> left;
        {
            std::lock_guard<std::mutex> lock(sets().mutex);
            // Swapping empties the registry in one step, and the sets are then destroyed after the
            // lock is released. A pointer freed after this point is no longer listed and gets
            // INVALID_HANDLE.
            left.swap(sets().live);
        }
        for (auto* s : left) destroy_set(s);
    }
} g_set_reaper;

// Looks the address up without dereferencing it, so a pointer to an already freed set is refused
// without reading its memory. The lock covers only the lookup, so a caller must not free a set
// while another call is still using it.
QUENZ_PKI_DEVICE_SET_st& live_set(QUENZ_PKI_DEVICE_SET_st* set) {
    std::lock_guard<std::mutex> lock(sets().mutex);
    if (set == nullptr || sets().live.count(set) == 0) fail(QUENZ_PKI_ERR_INVALID_HANDLE);
    return *set;
}

}  // namespace

QUENZ_PKI_DEVICE_SET_st* QuenzPKICryptoGetAllDevices(int type, int flags) {
    return handle_call(__func__, [&] {
        (void)flags;  // no flag is defined; callers pass 0
        auto devices = enumerate_devices(current_store_root(), type);
        auto* set = new QUENZ_PKI_DEVICE_SET_st;
        // Registration comes last, so a half-filled set is not visible to live_set. If wrapping
        // the third of four devices throws, the two handles already in the set are released with
        // it; a failing insert is undone the same way.
        try {
            for (auto& d : devices) set->devices.push_back(new_device_handle(d));
            std::lock_guard<std::mutex> lock(sets().mutex);
            sets().live.insert(set);
        } catch (...) {
            destroy_set(set);
            throw;
        }
        return set;
    });
}

int QuenzPKICryptoGetDeviceCount(QUENZ_PKI_DEVICE_SET_st* set) {
    return value_call(__func__, 0, true, [&] { return static_cast<int>(live_set(set).devices.size()); });
}

QUENZ_PKI_DEVICE_HANDLE_st* QuenzPKICryptoGetDevice(QUENZ_PKI_DEVICE_SET_st* set, int index) {
    return handle_call(__func__, [&] {
        QUENZ_PKI_DEVICE_SET_st& s = live_set(set);
        // The index counts from zero: in a set of two devices 0 and 1 pass, and 2 or -1 is an
        // invalid argument. The sign is tested before the cast because size_t has no negative
        // values.
        if (index < 0 || static_cast<size_t>(index) >= s.devices.size()) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // The caller gets a reference of its own and must give it back with
        // QuenzPKICryptoFreeDevice, whether or not the set has been freed by then.
        return ref(s.devices[static_cast<size_t>(index)]);
    });
}

int QuenzPKICryptoFreeDeviceSet(QUENZ_PKI_DEVICE_SET_st* set) {
    return int_call(__func__, [&] {
        // Freeing NULL succeeds and does nothing.
        if (set == nullptr) return QUENZ_PKI_OK;
        {
            std::lock_guard<std::mutex> lock(sets().mutex);
            // The erase is both the check and the claim: if the same pointer is freed twice, only
            // the first call erases an entry, and the second gets 0 and INVALID_HANDLE instead of
            // destroying the set again.
            if (sets().live.erase(set) == 0) fail(QUENZ_PKI_ERR_INVALID_HANDLE);
        }
        destroy_set(set);
        return QUENZ_PKI_OK;
    });
}

QUENZ_PKI_DEVICE_HANDLE_st* QuenzPKICryptoGetPseudoDevice(void) {
    // Each call makes a new handle around no device, which the caller releases like any other
    // device handle.
    return handle_call(__func__, [&] { return new_device_handle(nullptr); });
}

QUENZ_PKI_DEVICE_HANDLE_st* QuenzPKICryptoDupDevice(QUENZ_PKI_DEVICE_HANDLE_st* device) {
    // Adds a reference to the same handle and copies nothing, so each duplicate needs its own
    // QuenzPKICryptoFreeDevice.
    return handle_call(__func__, [&] { return ref(&live(device)); });
}

int QuenzPKICryptoFreeDevice(QUENZ_PKI_DEVICE_HANDLE_st* device) {
    return unref_handle(__func__, device);
}

int QuenzPKICryptoGetSerialNumber(QUENZ_PKI_DEVICE_HANDLE_st* device, char** text) {
    preset(text);
    return int_call(__func__, [&] {
        QUENZ_PKI_DEVICE_HANDLE_st& d = live(device);
        if (text == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        if (!d.device) {
            *text = lib_text(kPseudoSerial);
            return QUENZ_PKI_OK;
        }
        d.device->record();  // a removed device answers -6
        *text = lib_text(d.device->serial());
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoGetType(QUENZ_PKI_DEVICE_HANDLE_st* device) {
    return value_call(__func__, -1, false, [&] {
        QUENZ_PKI_DEVICE_HANDLE_st& d = live(device);
        if (!d.device) return QUENZ_PKI_DEVICE_TYPE_PSEUDO;
        // The result is dropped: the call is made because it fails for a device that has been
        // removed, as in QuenzPKICryptoGetSerialNumber. Without it a removed device would still
        // report its type.
        d.device->record();
        return d.device->type();
    });
}

int QuenzPKICryptoGetKeypairCount(QUENZ_PKI_DEVICE_HANDLE_st* device) {
    return value_call(__func__, 0, true, [&] {
        QUENZ_PKI_DEVICE_HANDLE_st& d = live(device);
        // The pseudo device has no key pairs; in keeping with this count, QuenzPKICryptoGetKeypair
        // refuses every index for it.
        if (!d.device) return 0;
        return static_cast<int>(d.device->key_numbers().size());
    });
}

QUENZ_PrivKey_Handle_st* QuenzPKICryptoGetKeypair(QUENZ_PKI_DEVICE_HANDLE_st* device, int index) {
    return handle_call(__func__, [&] {
        QUENZ_PKI_DEVICE_HANDLE_st& d = live(device);
        if (!d.device) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // The index is a position in this list, not a key number: with key numbers 2 and 5, index
        // 1 opens key 5. The list is fetched again on each call, so an index from an earlier count
        // may no longer fit once keys have changed.
        const auto numbers = d.device->key_numbers();
        if (index < 0 || static_cast<size_t>(index) >= numbers.size()) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        return new_keypair_handle(
            std::make_shared<soft_keypair>(d.device, numbers[static_cast<size_t>(index)]));
    });
}

QUENZ_PrivKey_Handle_st* QuenzPKICryptoDupKeypair(QUENZ_PrivKey_Handle_st* keypair) {
    return handle_call(__func__, [&] { return ref(&live(keypair)); });
}

int QuenzPKICryptoFreeKeypair(QUENZ_PrivKey_Handle_st* keypair) {
    return unref_handle(__func__, keypair);
}

int QuenzPKICryptoGetCertificateCount(QUENZ_PrivKey_Handle_st* keypair) {
    return value_call(__func__, 0, true, [&] { return live(keypair).keypair->certificate_count(); });
}

int QuenzPKICryptoGetCertificate(QUENZ_PrivKey_Handle_st* keypair, int index, QUENZ_CERT_st** out) {
    preset(out);
    return int_call(__func__, [&] {
        QUENZ_PrivKey_Handle_st& kp = live(keypair);
        if (out == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // Only a negative index is refused here; the upper bound is left to certificate().
        if (index < 0) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        *out = kp.keypair->certificate(index);
        return QUENZ_PKI_OK;
    });
}

QUENZ_PKI_PUBLICKEY_HANDLE_st* QuenzPKICryptoGetPublicKeyFromKeypair(QUENZ_PrivKey_Handle_st* keypair) {
    return handle_call(__func__, [&] { return new_public_key_handle(live(keypair).keypair->public_key()); });
}

QUENZ_PKI_PUBLICKEY_HANDLE_st* QuenzPKICryptoDupPublicKey(QUENZ_PKI_PUBLICKEY_HANDLE_st* key) {
    return handle_call(__func__, [&] { return ref(&live(key)); });
}

int QuenzPKICryptoFreePublicKey(QUENZ_PKI_PUBLICKEY_HANDLE_st* key) {
    return unref_handle(__func__, key);
}

int QuenzPKICryptoGetPublicKeyAlgorithm(QUENZ_PKI_PUBLICKEY_HANDLE_st* key) {
    return value_call(__func__, 0, true, [&] {
        EVP_PKEY* k = live(key).key;
        if (quenz::platform::is_rsa_key(k)) return QUENZ_PKI_PUBKEY_RSA;
        if (quenz::platform::is_ec_key(k)) return QUENZ_PKI_PUBKEY_ECC;
        // fail does not return, so the lambda needs no return value for a key that is neither RSA
        // nor EC.
        fail(QUENZ_PKI_ERR_UNSUPPORTED);
    });
}

int QuenzPKICryptoGetPublicKeyECCCurve(QUENZ_PKI_PUBLICKEY_HANDLE_st* key) {
    return value_call(__func__, 0, true, [&] { return curve_of(live(key).key); });
}

int QuenzPKICryptoPublicKeyEqual(QUENZ_PKI_PUBLICKEY_HANDLE_st* a, QUENZ_PKI_PUBLICKEY_HANDLE_st* b) {
    // Compares the keys inside the handles, not the handle addresses, so two separate handles can
    // be equal.
    return value_call(__func__, 0, true, [&] { return same_public_key(live(a).key, live(b).key) ? 1 : 0; });
}

int QuenzPKICryptoExportPublicKey(QUENZ_PKI_PUBLICKEY_HANDLE_st* key, unsigned char** out,
                                  unsigned int* length, int format) {
    preset(out, length);
    return int_call(__func__, [&] {
        EVP_PKEY* k = live(key).key;
        if (format != QUENZ_PKI_PUBKEY_EXPORT_BLOB) fail(QUENZ_PKI_ERR_UNSUPPORTED);
        put_bytes(out, length, export_public_key(k));
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoRSAPubKeyToDER(const unsigned char* blob, unsigned int length, unsigned char** der,
                                 unsigned int* der_length) {
    preset(der, der_length);
    return int_call(__func__, [&] {
        if (blob == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        put_bytes(der, der_length, rsa_blob_to_spki(blob, length));
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoDecodeECCPubKey(const unsigned char* blob, unsigned int length, int* curve,
                                  unsigned char** x, unsigned int* x_length, unsigned char** y,
                                  unsigned int* y_length) {
    preset(curve, x, x_length, y, y_length);
    return int_call(__func__, [&] {
        if (blob == nullptr || curve == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        std::vector<uint8_t> vx, vy;
        // Decoding goes into locals, so a malformed blob leaves the outputs at their preset
        // values. The curve id waits here until both coordinates are handed out, and *curve is
        // written last.
        int id = 0;
        decode_ecc_blob(blob, length, &id, &vx, &vy);
        put_bytes(x, x_length, vx);
        // x already belongs to the caller at this point. If y cannot be handed out, x is freed and
        // cleared again, so a failed call leaves no buffer that the caller would have to release.
        try {
            put_bytes(y, y_length, vy);
        } catch (...) {
            std::free(*x);
            *x = nullptr;
            *x_length = 0;
            throw;
        }
        *curve = id;
        return QUENZ_PKI_OK;
    });
}
