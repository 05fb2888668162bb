/* The utility library's headers compile as C with strict warnings and are
 * callable from C. */
#include <string.h>

#include "quenz_stub_control.h"
#include "quenz_util.h"

int main(void) {
    char* text = NULL;
    int length = 0;
    QUENZ_USTRING* s = quenz_ustring_newutf8("\xE4\xB8\xAD\xE6\x96\x87", -1);
    QUENZ_TIME* t;
    int ok;
    if (s == NULL) return 1;
    ok = quenz_ustring_tombs(s, "gb2312", &text, &length) == 1 && length == 4 &&
         memcmp(text, "\xD6\xD0\xCE\xC4", 4) == 0;
    quenz_free(text);
    quenz_ustring_free(s);
    /* Certificate objects from C: refusals need no certificate. */
    ok = ok && quenz_cert_new("x", 1, 0) == NULL && quenz_cert_cmp(NULL, NULL) != 0 &&
         quenz_cert_getexts(NULL) == NULL && quenz_bitset_isset(NULL, 0) == 0 &&
         quenz_privkey_list_init() == 1;
    quenz_cert_free(NULL);
    quenz_data_blob_free(NULL);
    QuenzStubSetNow(0, 0);
    t = quenz_time_nowutctime();
    ok = ok && quenz_time_getyear(t) == 1970;
    quenz_time_free(t);
    return ok ? 0 : 1;
}
