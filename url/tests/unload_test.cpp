// Loading and unloading the library as a host that opens it by name. It
// unloads like any library until quenz_ssl_init has given OpenSSL
// callbacks into it; from then on it stays, so the host's later RSA keys
// and engine look-ups never reach unloaded code.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <openssl/engine.h>
#include <openssl/rsa.h>

namespace {

bool loaded() {
    void* handle = dlopen(URL_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

}  // namespace

// Declared first: the valgrind run goes through the tests in one process.
TEST(Unload, WithoutTlsTheLibraryUnloads) {
    void* handle = dlopen(URL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    EXPECT_TRUE(loaded());
    EXPECT_EQ(dlclose(handle), 0);
    EXPECT_FALSE(loaded());
}

TEST(Unload, AfterSslInitTheLibraryStaysForOpenSsl) {
    void* handle = dlopen(URL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    const auto init = reinterpret_cast<int (*)()>(dlsym(handle, "quenz_ssl_init"));
    ASSERT_NE(init, nullptr);
    ASSERT_EQ(init(), 1);
    EXPECT_EQ(dlclose(handle), 0);
    EXPECT_TRUE(loaded());

    // OpenSSL calls the library's ex-data callback for every RSA key the
    // host frees, and reads the engine's id from it.
    RSA* key = RSA_new();
    ASSERT_NE(key, nullptr);
    RSA_free(key);
    ENGINE* engine = ENGINE_by_id("quenz_crypto_engine");
    ASSERT_NE(engine, nullptr);
    EXPECT_STREQ(ENGINE_get_name(engine), "quenz crypto engine support");
    ENGINE_free(engine);
}
