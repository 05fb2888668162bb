// What the end-to-end test fixtures start from: a copy of the standard
// store with the certificates of its RSA and SM2 keys, a working directory,
// and (for the verify side) the stand-in's clock held at one signing time.
#ifndef QUENZ_APP_SEAL_TESTS_SEAL_E2E_FIXTURE_H
#define QUENZ_APP_SEAL_TESTS_SEAL_E2E_FIXTURE_H

#include <gtest/gtest.h>

#include <string>

#include "quenz_stub_control.h"
#include "seal_e2e_support.h"
#include "test_support.h"

namespace seal_test {

constexpr char kSigningTime[] = "20240307011502Z";

class store_test : public ::testing::Test {
protected:
    void SetUp() override {
        rsa_ = store_certificate(store_.store(), "QZ-RSA-0002");
        sm2_ = store_certificate(store_.store(), "QZ-SM2-0001");
        ASSERT_FALSE(rsa_.empty());
    }

    std::string path(const std::string& name) const { return dir_.path() + "/" + name; }
    std::string write(const std::string& name, const std::string& bytes) const {
        quenz::test::write_file(path(name), bytes);
        return path(name);
    }

    quenz::test::store_copy store_;
    quenz::test::temp_dir dir_;
    std::string rsa_, sm2_;
};

// The stand-in's clock reads kSigningTime (QUENZ_STUB_NOW) for the
// fixture's life: the signing times of its seals are known in advance.
class signing_time_test : public store_test {
protected:
    void SetUp() override {
        store_test::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_FALSE(sm2_.empty());
        QuenzStubSetNow(-1, 0);  // the clock of QUENZ_STUB_NOW
    }
    void TearDown() override { QuenzStubSetNow(-1, 0); }

    quenz::test::scoped_env now_{"QUENZ_STUB_NOW", kSigningTime};
};

}  // namespace seal_test

#endif
