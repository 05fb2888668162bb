// A directory server for a test: tools/slapd_fixture.sh starts slapd over
// a temporary database in a directory of its own and stops it again. The
// directory's entries and passwords are listed atop the script.
#ifndef QUENZ_URL_TESTS_SLAPD_SERVER_H
#define QUENZ_URL_TESTS_SLAPD_SERVER_H

#include <string>
#include <vector>

#include "temp_dir.h"

namespace quenz::url::test {

// The directory's names and passwords, as the fixture script makes them.
inline const std::string kSuffix = "dc=test,dc=local";
inline const std::string kReaderDn = "cn=reader,dc=test,dc=local";
inline const std::string kReaderPassword = "reader-secret-1";
inline const std::string kRootDn = "cn=admin,dc=test,dc=local";
inline const std::string kRootPassword = "root-secret-7";
inline const std::string kStarDn = "cn=a*b,dc=test,dc=local";
inline const std::string kUnitDn = "ou=unit,dc=test,dc=local";

struct slapd_options {
    int port = 0;       // 0: a free one
    int sizelimit = 0;  // 0: none set
};

class slapd_server {
public:
    // Starts slapd and waits until it answers; throws std::runtime_error
    // (with the script's output) when it does not come up.
    explicit slapd_server(const slapd_options& options = {});
    // Stops it through its pid file.
    ~slapd_server();
    slapd_server(const slapd_server&) = delete;
    slapd_server& operator=(const slapd_server&) = delete;

    int port() const { return port_; }
    std::string url() const { return "ldap://127.0.0.1:" + std::to_string(port_) + "/"; }
    // slapd's log (-d stats) so far.
    std::string log() const;
    // Waits until text shows in the log, up to 10 s; false when it does not.
    bool wait_for_log(const std::string& text) const;

private:
    quenz::test::temp_dir dir_;
    int port_ = 0;
};

// What ldapsearch (the command-line client of the same library) finds:
// its exit status and, for each entry in order, its DN and its attribute
// values as "name: value" lines.
struct ldapsearch_entry {
    std::string dn;
    std::vector<std::string> values;
};
inline bool operator==(const ldapsearch_entry& a, const ldapsearch_entry& b) {
    return a.dn == b.dn && a.values == b.values;
}
struct ldapsearch_answer {
    int status = -1;
    std::vector<ldapsearch_entry> entries;
};
// Runs `ldapsearch -x -LLL` on the server with the extra arguments (each
// passed as one word).
ldapsearch_answer ldapsearch(const slapd_server& server, const std::vector<std::string>& arguments);

}  // namespace quenz::url::test

#endif
