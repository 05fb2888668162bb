// Data objects and PINs of key devices.
#include <cstring>

#include "api_export.h"
#include "edge.h"
#include "handles.h"

using namespace quenz::pki;

namespace {

// Serves the data objects and PIN check of a key device by passing each call to the soft_device
// behind its handle. The handle is checked with live first; creating, writing, deleting and PIN
// checks then go through data_device, which refuses the pseudo device. The length and read calls
// test for it themselves because they give another answer. Everything runs in a lambda under
// int_call, and fail does not return, so a failed check stops the call before the device is
// touched.
soft_device& data_device(QUENZ_PKI_DEVICE_HANDLE_st* device) {
    QUENZ_PKI_DEVICE_HANDLE_st& d = live(device);
    if (!d.device) fail(QUENZ_PKI_ERR_UNSUPPORTED);  // the pseudo device keeps no data
    return *d.device;
}

}  // namespace

int QuenzPKICryptoGetDataLength(QUENZ_PKI_DEVICE_HANDLE_st* device, int id, int* length) {
    preset(length);
    return int_call(__func__, [&] {
        QUENZ_PKI_DEVICE_HANDLE_st& d = live(device);
        if (length == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // Asking the pseudo device for data is a lookup that finds nothing, so it answers
        // NOT_FOUND here and in the read call, not the UNSUPPORTED that data_device gives for
        // changes.
        if (!d.device) fail(QUENZ_PKI_ERR_NOT_FOUND);
        *length = d.device->data_length(id);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoReadData(QUENZ_PKI_DEVICE_HANDLE_st* device, int id, unsigned char* buffer, int length,
                           int* read) {
    preset(read);
    return int_call(__func__, [&] {
        QUENZ_PKI_DEVICE_HANDLE_st& d = live(device);
        if (read == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        if (!d.device) fail(QUENZ_PKI_ERR_NOT_FOUND);
        *read = d.device->read_data(id, buffer, length);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoCreateData(QUENZ_PKI_DEVICE_HANDLE_st* device, int id, const char* descriptor, int length) {
    return int_call(__func__, [&] {
        soft_device& d = data_device(device);
        if (descriptor == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // The descriptor is text: it ends at its first NUL. The id and length are passed on
        // unchecked, so their limits are create_data's to enforce.
        d.create_data(id, std::string(descriptor, std::strlen(descriptor)), length);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoWriteData(QUENZ_PKI_DEVICE_HANDLE_st* device, int id, const void* bytes, int length) {
    return int_call(__func__, [&] {
        data_device(device).write_data(id, bytes, length);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoDeleteData(QUENZ_PKI_DEVICE_HANDLE_st* device, int id) {
    return int_call(__func__, [&] {
        data_device(device).delete_data(id);
        return QUENZ_PKI_OK;
    });
}

int QuenzPKICryptoVerifyPwd(QUENZ_PKI_DEVICE_HANDLE_st* device, int user_type, const char* pin,
                            int* retries) {
    return int_call(__func__, [&] {
        soft_device& d = data_device(device);
        // An empty PIN is refused here and does not reach verify_pin. retries is not preset, so
        // these early failures leave the caller's value as it was.
        if (pin == nullptr || *pin == '\0' || retries == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
        // The result of verify_pin is the result of the call; there is no fixed OK as in the other
        // functions here.
        return d.verify_pin(user_type, pin, std::strlen(pin), retries);
    });
}
