/* The logger's header compiles as C with strict warnings and is callable
 * from C. */
#include <stdio.h>

#include "qvlog.h"

int main(void) {
    const unsigned char bytes[2] = {0x12, 0xEF};
    if (!qvlog_init()) return 1;
    qvlog_set_format(QVLOG_LEVEL_INFO, QVLOG_FORMAT_FUNCTION);
    qvlog_set_level(QVLOG_LEVEL_INFO);
    QVLOG_INFO("from C: %d", 7);
    QVLOG_VERBOSE("no arguments, not written");
    qvlog_write_hex(QVLOG_LEVEL_INFO, "hex:", bytes, sizeof bytes);
    qvlog_deinit();
    return 0;
}
