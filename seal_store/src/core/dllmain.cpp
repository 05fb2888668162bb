// Unloading the store gives the host its signal actions back: the crash
// handler that QuenzAppStampEnvInitialize installed must not outlive the
// code it runs.
#include "crash_handler.h"

namespace {

__attribute__((destructor)) void so_unload() {
    quenz::app::stamp::uninstall_crash_handler();
}

}  // namespace
