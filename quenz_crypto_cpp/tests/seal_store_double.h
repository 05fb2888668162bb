// A test double of the seal image store's read calls, for what the real
// store cannot be made to do: seals are registered per device by the test,
// each call can be made to fail, and it counts what it hands out, so tests
// see every record, set and buffer given back exactly once. Linked into a
// program, its definitions take the place of the store's.
#ifndef QUENZ_CRYPTO_TESTS_SEAL_STORE_DOUBLE_H
#define QUENZ_CRYPTO_TESTS_SEAL_STORE_DOUBLE_H

#include <string>

namespace seal_store_double {

struct seal {
    std::string device_serial;
    int device_type = 1;
    int type = 1;  // 0 seal structure, 1 picture
    std::string name;
    std::string bytes;
    std::string uuid;  // 32 characters in the real store
    bool has_name = true;
    bool has_bytes = true;
};

// Forgets every seal and failure; counters back to 0.
void reset();
void add(const seal& s);

// Makes a call fail with `code` until reset(). For QuenzAppStampGetStamp
// only the entry at `index` fails.
enum class call {
    get_all_stamps,
    get_stamp_count,
    get_stamp,
    get_stamp_type,
    get_stamp_name,
    get_stamp_data
};
void fail(call c, int code, unsigned index = 0);

struct counters {
    long sets_made = 0, sets_freed = 0;
    long records_made = 0, records_freed = 0;
    long buffers_made = 0, buffers_freed = 0;
    long bad_frees = 0;  // NULL, unknown or already freed
    long get_all_stamps_calls = 0;
};
counters count();

}  // namespace seal_store_double

#endif
