// A scratch configuration directory named by QUENZ_SEALCLIENT_INSTALL_PREFIX.
#ifndef CONFIG_TEST_SUPPORT_H
#define CONFIG_TEST_SUPPORT_H

#include <stdlib.h>

#include <fstream>
#include <string>

#include "temp_dir.h"

// Points QUENZ_SEALCLIENT_INSTALL_PREFIX at its own temp_dir for as long as the object lives; the
// destructor unsets the variable instead of restoring an earlier value, so two objects must not
// overlap.
class scratch_config {
public:
    scratch_config() : dir_("quenz_config") {
        setenv("QUENZ_SEALCLIENT_INSTALL_PREFIX", dir_.path().c_str(), 1);
    }
    ~scratch_config() { unsetenv("QUENZ_SEALCLIENT_INSTALL_PREFIX"); }
    void write(const std::string& json) const { std::ofstream(dir_ / "AppSealLogConfig.json") << json; }
    const std::string& dir() const { return dir_.path(); }

private:
    quenz::test::temp_dir dir_;
};

#endif
