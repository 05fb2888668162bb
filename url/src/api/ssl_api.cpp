// The exported TLS initialisation: one call inside.
#include "QUENZ_SSL.h"
#include "edge.h"

using namespace quenz::url;

extern "C" {

int quenz_ssl_init(void) {
    return edge(__func__, [] { return ssl_init(); });
}

}  // extern "C"
