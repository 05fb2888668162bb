// A scratch configuration directory named by QUENZ_SEALCLIENT_INSTALL_PREFIX.
#ifndef CONFIG_TEST_SUPPORT_H
#define CONFIG_TEST_SUPPORT_H

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

class scratch_config {
public:
    scratch_config() {
        char templ[] = "/tmp/quenz_config_XXXXXX";
        const char* made = mkdtemp(templ);
        dir_ = made != nullptr ? made : "";
        setenv("QUENZ_SEALCLIENT_INSTALL_PREFIX", dir_.c_str(), 1);
    }
    ~scratch_config() {
        unsetenv("QUENZ_SEALCLIENT_INSTALL_PREFIX");
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    void write(const std::string& json) const { std::ofstream(dir_ + "/AppSealLogConfig.json") << json; }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

#endif
