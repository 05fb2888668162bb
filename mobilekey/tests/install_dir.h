// An installation directory of the test's own, named by
// QUENZ_MOBILEKEY_INSTALL_PREFIX while the object lives, for the service's
// settings file.
#ifndef MOBILEKEY_TEST_INSTALL_DIR_H
#define MOBILEKEY_TEST_INSTALL_DIR_H

#include <sys/stat.h>

#include <fstream>
#include <string>

#include "Configuration/ConfigurationReader.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace mobilekey_test {

class install_dir {
public:
    install_dir() : dir_("mk_install"), prefix_("QUENZ_MOBILEKEY_INSTALL_PREFIX", dir_.path().c_str()) {}
    install_dir(const install_dir&) = delete;
    install_dir& operator=(const install_dir&) = delete;

    std::string file() const { return dir_ / "QuenzMobileKey.json"; }
    // Writes the settings file (mode 0600, as it should be) and, unless
    // told not to, reloads it.
    void write(const std::string& json, mode_t mode = 0600, bool reload = true) const {
        std::ofstream(file(), std::ios::trunc) << json;
        chmod(file().c_str(), mode);
        if (reload) ConfigurationReader::Instance()->Reload();
    }
    const std::string& path() const { return dir_.path(); }
    std::string operator/(const std::string& name) const { return dir_ / name; }

private:
    quenz::test::temp_dir dir_;
    // After dir_: the variable names it, and goes back before it is removed.
    quenz::test::scoped_env prefix_;
};

}  // namespace mobilekey_test

#endif
