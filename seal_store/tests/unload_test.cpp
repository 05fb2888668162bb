// Unloading the store gives the host its signal actions back. The program
// does not link the store: it loads it by path.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>

namespace {

void host_handler(int) {}

TEST(StampUnload, RestoresTheHostsActions) {
    struct sigaction host {};
    host.sa_handler = host_handler;
    sigemptyset(&host.sa_mask);
    ASSERT_EQ(sigaction(SIGABRT, &host, nullptr), 0);

    void* library = dlopen(QUENZ_APP_STAMP_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using init_t = void* (*)(const void*);
    auto init = reinterpret_cast<init_t>(dlsym(library, "QuenzAppStampEnvInitialize"));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(init(nullptr), nullptr);
    struct sigaction now {};
    sigaction(SIGABRT, nullptr, &now);
    EXPECT_NE(now.sa_handler, host_handler) << "the store's handler is in place";

    ASSERT_EQ(dlclose(library), 0);
    sigaction(SIGABRT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, host_handler) << "the host's handler is back";
}

}  // namespace
