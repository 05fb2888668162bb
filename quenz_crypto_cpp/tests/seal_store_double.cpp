/*
 * Implements the QuenzAppStamp functions in memory, so that tests can choose the seals, make
 * chosen calls fail and check that everything handed out is freed. A test calls reset, then add
 * and fail; QuenzAppStampGetAllStamps copies the matching seals into a set, QuenzAppStampGetStamp
 * makes a record from a set, and the getters answer from the seal kept for that record. Sets,
 * records and buffers are tracked by address until freed, and a free of an unknown address is
 * counted, not carried out. One mutex guards this state, while the last error code is kept per
 * thread.
 */
#include "seal_store_double.h"

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "QUENZ_APP_STAMP.h"

namespace seal_store_double {

namespace {

// A set of the double: the seals it lists, behind the store's opaque
// handle type.
struct double_set {
    std::vector<seal> seals;
};

double_set* set_of(QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* handle) {
    return reinterpret_cast<double_set*>(handle);
}

// Holds at most one planned failure per call: a second fail for the same call replaces the first.
// The live containers decide whether a free is valid.
struct state_t {
    std::mutex mutex;
    std::vector<seal> seals;
    std::map<call, std::pair<int, unsigned>> failures;
    std::set<void*> live_sets, live_buffers;
    // The records handed out (the store's public layout, left empty: the
    // getters answer from the seal kept here).
    std::map<const QUENZ_APP_STAMP_STAMP_st*, seal> live_records;
    counters c;
};

state_t& state() {
    static state_t s;
    return s;
}

// Per thread, so a failure in one thread does not change what another reads from
// QuenzAppStampGetLastError. It starts at 1, the success code.
thread_local int g_error_code = 1;

// Notes the code for QuenzAppStampGetLastError and returns it, so that a function can leave with
// return done(code) and the two cannot differ.
int done(int code) {
    g_error_code = code;
    return code;
}

// Whether `c` must fail, with the code in `code`.
bool failure(call c, int& code, unsigned index = 0) {
    auto& s = state();
    auto it = s.failures.find(c);
    if (it == s.failures.end()) return false;
    // The index matters for get_stamp alone: after fail(call::get_stamp, -3, 1), index 1 fails
    // while 0 and 2 succeed. A planned failure is not used up; it holds until it is replaced or
    // reset. The caller holds the lock.
    if (c == call::get_stamp && it->second.second != index) return false;
    code = it->second.first;
    return true;
}

// The seal of a record the double handed out; NULL for any other pointer.
// The caller holds the lock.
const seal* seal_of(const QUENZ_APP_STAMP_STAMP_st* record) {
    auto it = state().live_records.find(record);
    return it != state().live_records.end() ? &it->second : nullptr;
}

template <class T>
T* new_buffer(const std::string& bytes, bool terminate) {
    // The terminator is extra and not part of the size reported: a name of 5 bytes takes 6. With
    // no bytes and no terminator this is still a non-null buffer that is tracked and has to be
    // freed. The caller holds the lock, since the live set and the counter change here.
    T* p = new T[bytes.size() + (terminate ? 1 : 0)];
    std::memcpy(p, bytes.data(), bytes.size());
    if (terminate) p[bytes.size()] = 0;
    state().live_buffers.insert(p);
    ++state().c.buffers_made;
    return p;
}

}  // namespace

// Forgets objects still handed out, so freeing one of them after a reset counts as a bad free.
void reset() {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.seals.clear();
    s.failures.clear();
    s.live_sets.clear();
    s.live_records.clear();
    s.live_buffers.clear();
    s.c = counters();
}

void add(const seal& x) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().seals.push_back(x);
}

void fail(call c, int code, unsigned index) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().failures[c] = {code, index};
}

counters count() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().c;
}

}  // namespace seal_store_double

using namespace seal_store_double;

extern "C" {

QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* QuenzAppStampGetAllStamps(int type, const char* device_sn,
                                                               unsigned int device_sn_length,
                                                               int device_type) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.c.get_all_stamps_calls;
    // The type runs from -1 to 1, with -1 matching both others. The call has already been counted,
    // so refused calls show up in the counter too.
    if (type < -1 || type > 1) {
        done(-4);
        return nullptr;
    }
    int code = 0;
    if (failure(call::get_all_stamps, code)) {
        done(code);
        return nullptr;
    }
    // Takes exactly the given length, so the serial needs no terminator. A null serial becomes an
    // empty one and matches only seals whose own serial is empty.
    const std::string serial(device_sn != nullptr ? device_sn : "",
                             device_sn != nullptr ? device_sn_length : 0);
    auto* set = new double_set;
    // Seals are copied, so a later add does not change this set. With no match the caller still
    // gets a valid set, with count 0, which must be freed.
    for (const seal& x : s.seals)
        if (x.device_serial == serial && (device_type == -1 || x.device_type == device_type) &&
            (type == -1 || x.type == type))
            set->seals.push_back(x);
    s.live_sets.insert(set);
    ++s.c.sets_made;
    done(1);
    return reinterpret_cast<QUENZ_APP_STAMP_STAMP_HANDLE_SET_st*>(set);
}

int QuenzAppStampGetStampCount(QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* handle, unsigned int* count) {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (handle == nullptr) return done(-1);
    if (count == nullptr) return done(-2);
    // Planned failures come after the argument checks, so a wrong argument reports its own code,
    // and the output stays untouched.
    if (int code = 0; failure(call::get_stamp_count, code)) return done(code);
    *count = static_cast<unsigned int>(set_of(handle)->seals.size());
    return done(1);
}

int QuenzAppStampGetStamp(QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* handle, unsigned int index,
                          unsigned char** output_uuid, unsigned int* output_uuid_size,
                          QUENZ_APP_STAMP_STAMP_st** output_stamp) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (handle == nullptr) return done(-1);
    // The range is checked before the output pointers: for a set of 2 seals, index 2 gives -5 even
    // if those are null.
    if (index >= set_of(handle)->seals.size()) return done(-5);
    if (output_uuid == nullptr || output_uuid_size == nullptr || output_stamp == nullptr) return done(-2);
    // Nothing has been allocated yet, so a planned failure leaves the caller nothing to free.
    if (int code = 0; failure(call::get_stamp, code, index)) return done(code);
    const seal& x = set_of(handle)->seals[index];
    *output_uuid = new_buffer<unsigned char>(x.uuid, false);
    *output_uuid_size = static_cast<unsigned int>(x.uuid.size());
    auto* record = new QUENZ_APP_STAMP_STAMP_st{};
    // The record's address is the key under which the getters find the seal. The seal is a copy,
    // so the record stays usable after its set is freed. The caller owes two frees, one for the
    // uuid buffer and one for the record.
    s.live_records[record] = x;
    ++s.c.records_made;
    *output_stamp = record;
    return done(1);
}

int QuenzAppStampFreeStamps(QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* handle) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // Erasing both tests and removes the address, so a second free finds nothing, counts as bad
    // and never reaches the delete.
    if (handle == nullptr || s.live_sets.erase(handle) == 0) {
        ++s.c.bad_frees;
        return done(-1);
    }
    delete set_of(handle);
    ++s.c.sets_freed;
    return done(1);
}

int QuenzAppStampFreeStamp(QUENZ_APP_STAMP_STAMP_st* handle) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (handle == nullptr || s.live_records.erase(handle) == 0) {
        ++s.c.bad_frees;
        return done(-1);
    }
    delete handle;
    ++s.c.records_freed;
    return done(1);
}

int QuenzAppStampGetStampType(QUENZ_APP_STAMP_STAMP_st* handle, int* type) {
    std::lock_guard<std::mutex> lock(state().mutex);
    const seal* x = seal_of(handle);
    if (x == nullptr) return done(-1);
    if (type == nullptr) return done(-2);
    if (int code = 0; failure(call::get_stamp_type, code)) return done(code);
    *type = x->type;
    return done(1);
}

int QuenzAppStampGetStampName(QUENZ_APP_STAMP_STAMP_st* handle, char** output_string,
                              unsigned int* output_size) {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (seal_of(handle) == nullptr) return done(-1);
    if (output_string == nullptr || output_size == nullptr) return done(-2);
    if (int code = 0; failure(call::get_stamp_name, code)) return done(code);
    const seal& x = *seal_of(handle);
    *output_size = static_cast<unsigned int>(x.name.size());
    // The size is written even when no buffer is made: a seal with has_name false and the name
    // "abc" reports success and size 3 and leaves the pointer as it was. Callers must therefore
    // set it to null beforehand.
    if (x.has_name && !x.name.empty()) *output_string = new_buffer<char>(x.name, true);
    return done(1);
}

int QuenzAppStampGetStampData(QUENZ_APP_STAMP_STAMP_st* handle, unsigned char** output_bytes,
                              unsigned long* output_size) {
    std::lock_guard<std::mutex> lock(state().mutex);
    if (seal_of(handle) == nullptr) return done(-1);
    if (output_bytes == nullptr || output_size == nullptr) return done(-2);
    if (int code = 0; failure(call::get_stamp_data, code)) return done(code);
    const seal& x = *seal_of(handle);
    *output_size = x.bytes.size();
    // Follows the same rule as the name, but without a terminator, so the size is the sole limit
    // of the data.
    if (x.has_bytes && !x.bytes.empty()) *output_bytes = new_buffer<unsigned char>(x.bytes, false);
    return done(1);
}

int QuenzAppStampFreeMemory(void* mem) {
    auto& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    // A null pointer counts as a bad free here too, and the code is -2, where the set and record
    // frees give -1.
    if (mem == nullptr || s.live_buffers.erase(mem) == 0) {
        ++s.c.bad_frees;
        return done(-2);
    }
    // Every buffer is an array of bytes.
    delete[] static_cast<unsigned char*>(mem);
    ++s.c.buffers_freed;
    return done(1);
}

int QuenzAppStampGetLastError(void) {
    return g_error_code;
}

const char* QuenzAppStampGetErrorMessage(int errcode) {
    // The double itself produces 1, -1, -2, -4 and -5; other codes arise only through fail. The
    // texts are literals, so passing one to QuenzAppStampFreeMemory would count as a bad free.
    switch (errcode) {
        case 1:
            return "成功";
        case 0:
            return "失败";
        case -1:
            return "无效句柄";
        case -2:
            return "入参无效";
        case -3:
            return "内存不足";
        case -4:
            return "不支持的印章类型";
        case -5:
            return "超出范围";
        case -6:
            return "签章环境未初始化";
        default:
            return "未知错误";
    }
}

}  // extern "C"
