// The resident memory of the test process, for tests that bound what one
// call may take whatever ran before it in the same process.
#ifndef QUENZ_TEST_RESIDENT_MEMORY_H
#define QUENZ_TEST_RESIDENT_MEMORY_H

namespace quenz::test {

// The peak since the last reset_resident_peak() (VmHWM), in KiB; -1 when
// the kernel does not tell.
long resident_peak_kib();
// The resident size now (VmRSS), in KiB; -1 when the kernel does not tell.
long resident_kib();
// Restarts the peak from the current size; false where the kernel offers
// no reset.
bool reset_resident_peak();

// The peak a stretch of code reached above the resident size it started
// with, in KiB.
class resident_growth {
public:
    resident_growth() : start_(reset_resident_peak() ? resident_kib() : -1) {}
    // -1 when it cannot be measured here.
    long peak_kib() const { return start_ < 0 ? -1 : resident_peak_kib() - start_; }

private:
    long start_;
};

}  // namespace quenz::test

#endif
