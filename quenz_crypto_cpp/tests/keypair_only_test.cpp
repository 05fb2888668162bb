// The key-pair-only build (seal engine, seal image store): devices with key
// pairs only, serial number and type asked of the library on every call,
// nothing logged while loading. Real stand-in, fresh store copy per test.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "quenz/crypto/device.h"
#include "quenz/crypto/exception.h"
#include "wrapper_test_support.h"

// Stops the compilation when the macro is zero, because the expectations below hold for this build
// alone.
static_assert(QUENZ_CRYPTO_KEYPAIR_ONLY, "this program tests the key-pair-only build");

namespace {

using quenz::crypto::device;

class KeypairOnlyTest : public wrapper_test::fresh_store {};

TEST_F(KeypairOnlyTest, ListsDevicesWithTheirKeyPairsSilently) {
    wrapper_test::log_capture log;
    auto devices = device::get_all_devices(-1, 0);
    // An ASSERT, since the loop indexes the four expected counts by device position and must not
    // run past them.
    ASSERT_EQ(devices.size(), 4u);
    const size_t keypairs[] = {2, 2, 1, 2};
    for (size_t i = 0; i < devices.size(); ++i) {
        ASSERT_EQ(devices[i]->get_keypairs().size(), keypairs[i]);
        for (const auto& kp : devices[i]->get_keypairs()) {
            EXPECT_EQ(kp->get_parent().lock(), devices[i]);
            EXPECT_EQ(kp->get_certificates().size(), 1u);
        }
    }
    EXPECT_EQ(log.all(), "") << "the key-pair-only build logs nothing while listing";
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoGetSerialNumber"), 0) << "nothing but key pairs is loaded";
    // Checked while the devices are still alive: the listing has to free its device set itself,
    // without waiting for the devices to go.
    EXPECT_EQ(handle_census::live_device_sets(), 0);
    // The devices and their key pairs hold library handles, so the live count can reach zero only
    // after this.
    devices.clear();
    EXPECT_EQ(handle_census::live_handles(), 0);
    EXPECT_EQ(handle_census::bad_releases(), 0);
}

TEST_F(KeypairOnlyTest, SerialNumberAndTypeAreAskedOnEveryCall) {
    auto d = wrapper_test::unloaded_device("QZ-HW-0003");
    d->load();
    // Leaves the calls made by load out of the counts, so the 2 and the 1 below come from the
    // getters alone.
    handle_census::reset();
    EXPECT_EQ(d->get_serial_number(), "QZ-HW-0003");
    EXPECT_EQ(d->get_serial_number(), "QZ-HW-0003");
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoGetSerialNumber"), 2);
    EXPECT_EQ(d->get_type(), 2);
    EXPECT_EQ(handle_census::calls("QuenzPKICryptoGetType"), 1);

    QuenzStubSetFault("QuenzPKICryptoGetSerialNumber", 0, QUENZ_PKI_ERR_DEVICE);
    EXPECT_EQ(d->get_serial_number(), "") << "a failed read is an empty serial number";
    QuenzStubSetFault("QuenzPKICryptoGetType", 0, QUENZ_PKI_ERR_DEVICE);
    try {
        d->get_type();
        ADD_FAILURE() << "a failed type read throws";
    } catch (const quenz::crypto::exception& e) {
        const std::string expected = std::string(QuenzPKIGetErrorMsg(QUENZ_PKI_ERR_DEVICE)) + "(" +
                                     std::to_string(QUENZ_PKI_ERR_DEVICE) + ")";
        // rfind with position 0 matches only at the start, so what() may carry more text after the
        // message and code, whereas get_error_message must equal them exactly.
        EXPECT_EQ(std::string(e.what()).rfind(expected, 0), 0u) << e.what();
        EXPECT_EQ(quenz::crypto::exception::get_error_message(), expected)
            << "the seal engine's argument-less form";
    }
}

TEST_F(KeypairOnlyTest, KeyPairsNeedADeviceInSharedOwnership) {
    auto shared = wrapper_test::unloaded_device("QZ-SM2-0001");
    // This device lives on the stack, so no shared_ptr owns it and no weak parent link to it can
    // be formed.
    device plain(shared->handle(), true);
    EXPECT_THROW(plain.load(), std::bad_weak_ptr) << "key pairs get the device itself as parent";
    device pseudo;
    EXPECT_NO_THROW(pseudo.load()) << "a device without key pairs needs no parent link";
    EXPECT_TRUE(pseudo.get_keypairs().empty());
}

TEST_F(KeypairOnlyTest, DataObjectsAndCertificateSearch) {
    auto devices = device::get_all_devices(-1, 0);
    ASSERT_EQ(devices.size(), 4u);
    // Takes the certificate from the store's files rather than from a loaded key pair. The listing
    // order matters here: QZ-RSA-0002 is expected at position 1, so devices[0] serves as the
    // negative case.
    const std::string der = quenz::test::read_file(device_dir("QZ-RSA-0002") + "/keys/1/certs/0.der");
    const quenz::crypto::certificate tls(der.data(), der.size());
    EXPECT_FALSE(devices[0]->has_certificate(tls));
    EXPECT_TRUE(devices[1]->has_certificate(tls));
    // The returned 4 is the number of bytes given.
    EXPECT_EQ(devices[0]->set_data(9100, "seal", 4), 4);
    EXPECT_EQ(devices[0]->get_data(9100), "seal");
    // The four bytes contain no zero, so the census, which copies the descriptor as a C string,
    // keeps them whole.
    EXPECT_EQ(handle_census::last_create_descriptor(), "\x04\x01\x03\x07");
}

}  // namespace
