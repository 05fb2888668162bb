// Random numbers of the service (the QR code's id), from the standard
// library's random device.
#ifndef MOBILEKEY_COMMON_RANDOM_HELPER_H
#define MOBILEKEY_COMMON_RANDOM_HELPER_H

#include <stdint.h>

#include <random>

class RandomHelper {
public:
    // a + (r modulo (b - a + 1)) in unsigned 64-bit arithmetic, r one
    // 32-bit value of the random device. A range of all 2^64 values (the
    // modulus wraps to 0) gives a + r.
    static uint64_t GenerateNumber(uint64_t a, uint64_t b);

    // Tests: where r comes from (null: the random device again). The
    // source is called under the helper's lock.
    using Source = uint32_t (*)();
    static void SetSourceForTesting(Source source);

private:
    // Made during static initialisation, never released.
    static std::random_device* m_Rd;
};

#endif
