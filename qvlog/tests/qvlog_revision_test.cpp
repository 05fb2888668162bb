// The page renderer's revision of the logger starts at FATAL only.
#include <gtest/gtest.h>

#include "qvlog.h"

TEST(LoggerEarlierRevision, StartsAtFatalOnly) {
    EXPECT_TRUE(qvlog_is_level_writable(QVLOG_LEVEL_FATAL));
    EXPECT_FALSE(qvlog_is_level_writable(QVLOG_LEVEL_ERROR));
    qvlog_set_level(QVLOG_LEVEL_DEBUG);
    EXPECT_TRUE(qvlog_is_level_writable(QVLOG_LEVEL_DEBUG));
    EXPECT_FALSE(qvlog_is_level_writable(QVLOG_LEVEL_VERBOSE));
}
