// A directory of a test's own, so that tests running side by side (other
// work trees, other CTest jobs) never share a name.
#ifndef QUENZ_TEST_TEMP_DIR_H
#define QUENZ_TEST_TEMP_DIR_H

#include <string>

namespace quenz::test {

// A new, empty directory under $TMPDIR (else /tmp), named `prefix`, a dash
// and six random characters (no dot: a log file without one of its own
// takes the last dot of its path for the counter); removed with everything in it when the object goes,
// also where a test took permissions away. Throws std::runtime_error when
// it cannot be made.
class temp_dir {
public:
    explicit temp_dir(const std::string& prefix = "quenz-test");
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return path_; }
    // The path of `name` inside the directory.
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace quenz::test

#endif
