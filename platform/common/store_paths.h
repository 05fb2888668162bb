// Where the software key devices and the trust anchors live.
#ifndef QUENZ_PLATFORM_STORE_PATHS_H
#define QUENZ_PLATFORM_STORE_PATHS_H

#include <string>

namespace quenz::platform {

// QUENZ_SOFTTOKEN_DIR, else $XDG_DATA_HOME/quenz/softtoken, else
// $HOME/.local/share/quenz/softtoken; empty when none of them is set.
std::string default_store_dir();

// QUENZ_TRUST_DIR, else <store>/trust; empty when neither is known.
std::string default_trust_dir();

}  // namespace quenz::platform

#endif
