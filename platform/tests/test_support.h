// Helpers of the platform tests: temporary stores, environment overrides,
// running outside programs (the tool, the OpenSSL command line) as judges.
#ifndef QUENZ_PLATFORM_TEST_SUPPORT_H
#define QUENZ_PLATFORM_TEST_SUPPORT_H

#include <string>
#include <vector>

#include "scoped_env.h"
#include "temp_dir.h"

namespace quenz::test {

// Paths handed in by the build.
std::string std_store_root();  // the standard store directory (OUT of make_std_store.sh)
std::string std_store();       // its store: std_store_root() + "/store"
std::string token_tool();      // the quenz-token program

// A private copy of the standard store, made the library's store
// (QUENZ_SOFTTOKEN_DIR) for the object's life.
class store_copy {
public:
    store_copy();
    const std::string& store() const { return store_; }
    std::string device_dir(const std::string& serial) const { return store_ + "/devices/" + serial; }
    // The user PIN tries the device's record has left; -1 when unreadable.
    int retries_left(const std::string& serial) const;

private:
    temp_dir dir_;
    std::string store_;
    scoped_env env_;
};

struct run_result {
    int status = -1;  // exit status, -1 when it did not exit normally
    std::string out;  // standard output
};

// Runs a shell command; standard error is left to the test's log unless the
// command redirects it. Arguments must be quoted by the caller (quote()).
run_result run(const std::string& command);
std::string quote(const std::string& text);

// What goes before a child program's command so that a sanitizer build
// does not check the child's leaks (empty in other builds): GCC 12's
// LeakSanitizer dies now and then in a child as it exits ("Tracer caught
// signal 11"), after the child has done its work, depending on where its
// memory happens to lie. The libraries' own leaks are checked in process
// by the test programs that load them, and under valgrind.
std::string leaks_unchecked_in_child();

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
std::string trim(std::string s);
std::string hex(const unsigned char* data, size_t length);
std::string hex(const std::string& bytes);

// Every regular file below a directory.
std::vector<std::string> files_below(const std::string& dir);

}  // namespace quenz::test

#endif
