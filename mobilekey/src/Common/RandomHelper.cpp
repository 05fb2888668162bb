/*
 * Draws one 32-bit value under a lock and maps it into the requested range outside the lock.
 */
#include "Common/RandomHelper.h"

#include <mutex>

namespace {

// std::random_device makes no promise for calls from several threads.
std::mutex g_random_mutex;
RandomHelper::Source g_source = nullptr;

}  // namespace

std::random_device* RandomHelper::m_Rd = new std::random_device();

uint64_t RandomHelper::GenerateNumber(uint64_t a, uint64_t b) {
    uint32_t r;
    {
        std::lock_guard<std::mutex> lock(g_random_mutex);
        r = g_source != nullptr ? g_source() : static_cast<uint32_t>((*m_Rd)());
    }
    // For a = 10, b = 19 the modulus is 10, so r = 27 gives 17; a modulus of 0 must not reach the
    // division.
    const uint64_t modulus = b - a + 1;
    return modulus == 0 ? a + r : a + (r % modulus);
}

void RandomHelper::SetSourceForTesting(Source source) {
    std::lock_guard<std::mutex> lock(g_random_mutex);
    g_source = source;
}
