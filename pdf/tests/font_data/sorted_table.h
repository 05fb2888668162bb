// Checks shared by the table tests: strict byte-wise order of names.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

template <class Entry>
::testing::AssertionResult strictly_sorted_by_name(const Entry* table, uint32_t count) {
    for (uint32_t i = 1; i < count; ++i) {
        if (std::strcmp(table[i - 1].name, table[i].name) >= 0)
            return ::testing::AssertionFailure()
                   << "entry " << i << " (" << table[i].name << ") after " << table[i - 1].name;
    }
    return ::testing::AssertionSuccess();
}
