/* The exported header compiled as strict C, and the interface called from C. */
#include <stdio.h>
#include <string.h>

#include "QUENZ_APP_STAMP.h"
#include "c_check.h"

/* Fills a record by hand and takes it through the interface from plain C, using the header's named
   codes where the C++ tests use numbers. Each CHECK runs whatever the earlier ones gave, and the
   exit status is 1 if failures is not zero. */
int main(void) {
    QUENZ_APP_STAMP_STAMP_st record;
    QUENZ_APP_STAMP_ENV_CONFIG_st config;
    QUENZ_APP_STAMP_ENV_st* env;
    char name[] = "seal";
    unsigned char bytes[] = {'G', 'I', 'F'};
    int type = -1;
    char* copy = NULL;
    unsigned int length = 0;

    CHECK(strcmp(QuenzAppStampGetVersion(), "1.0.0.0") == 0);
    /* Has to come before the first call that fails, since it checks the starting value of the last
       code. */
    CHECK(QuenzAppStampGetLastError() == QUENZ_APP_STAMP_OK);
    env = QuenzAppStampEnvInitialize(NULL);
    CHECK(env != NULL);
    memset(&config, 0, sizeof config);
    CHECK(QuenzAppStampEnvGetConfiguration(env, &config) == QUENZ_APP_STAMP_OK);
    CHECK(config.log_directory != NULL);
    CHECK(QuenzAppStampFreeMemory(config.log_directory) == QUENZ_APP_STAMP_OK);

    memset(&record, 0, sizeof record);
    record.type = QUENZ_APP_STAMP_TYPE_PICTURE;
    record.name = name;
    /* The length leaves out the NUL of the array. The copy that comes back is terminated, so
       strcmp can be used on it. */
    record.name_length = 4;
    record.data = bytes;
    record.data_size = sizeof bytes;
    CHECK(QuenzAppStampGetStampType(&record, &type) == QUENZ_APP_STAMP_OK && type == 1);
    CHECK(QuenzAppStampGetStampName(&record, &copy, &length) == QUENZ_APP_STAMP_OK);
    CHECK(copy != NULL && length == 4 && strcmp(copy, "seal") == 0);
    QuenzAppStampFreeMemory(copy);
    CHECK(QuenzAppStampAppendStamp(NULL, 0, 1, NULL, &record) == QUENZ_APP_STAMP_ERR_ARGUMENT);
    CHECK(strcmp(QuenzAppStampGetErrorMessage(QuenzAppStampGetLastError()), "入参无效") == 0);
    /* A call that returns a pointer has no room for a code: NULL says that it failed, and the last
       code, read next, says why. */
    CHECK(QuenzAppStampGetAllStamps(5, NULL, 0, QUENZ_APP_STAMP_DEVICE_ANY) == NULL);
    CHECK(QuenzAppStampGetLastError() == QUENZ_APP_STAMP_ERR_STAMP_TYPE);
    CHECK(QuenzAppStampEnvUninitialize(env) == QUENZ_APP_STAMP_OK);
    return failures == 0 ? 0 : 1;
}
