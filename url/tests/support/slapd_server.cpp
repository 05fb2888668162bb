/*
 * Runs a directory server for one test and queries it, starting each outside program through the
 * shell. The constructor has the fixture script start the server and takes the port from its
 * output; the destructor has the script stop it, named by the same directory. In between, a test
 * reads the log file there or searches with ldapsearch, whose output is decoded line by line into
 * entries.
 */
#include "slapd_server.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quenz::url::test {

namespace {

// One word for the shell.
std::string quoted(const std::string& word) {
    // Inside single quotes the shell leaves all but the single quote literal, so that one closes
    // the string, adds an escaped quote and reopens it: a'b becomes 'a'\''b'.
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs a shell command; its exit status and standard output.
int run(const std::string& command, std::string* output) {
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) throw std::runtime_error("cannot run " + command);
    char buffer[4096];
    // Output is read to its end before pclose, so the command is not cut off while it still
    // writes.
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, n);
    const int status = ::pclose(pipe);
    // A command that did not exit normally gives -1, outside the exit statuses 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// RFC 4648 base64, as ldapsearch writes values that are not plain ASCII.
std::string base64_decode(const std::string& in) {
    static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // The low count bits of bits wait for output. "w6k=" gives 48, 58, 36: after 12 bits 0xC3 goes
    // out and 4 stay, after 6 more 0xA9 goes out, and the last 2 are dropped.
    unsigned bits = 0;
    int count = 0;
    for (const char c : in) {
        const auto at = alphabet.find(c);
        if (at == std::string::npos) continue;  // padding
        bits = (bits << 6) | static_cast<unsigned>(at);
        count += 6;
        if (count >= 8) {
            count -= 8;
            out += static_cast<char>((bits >> count) & 0xff);
        }
    }
    return out;
}

// An LDIF line "name: value", or "name:: base64" as "name: value".
std::string plain_line(const std::string& line) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || line.compare(colon, 3, ":: ") != 0) return line;
    return line.substr(0, colon) + ": " + base64_decode(line.substr(colon + 3));
}

}  // namespace

slapd_server::slapd_server(const slapd_options& options) : dir_("url-slapd") {
    std::string command = "bash " + quoted(URL_SLAPD_FIXTURE) + " start " + quoted(dir_.path());
    if (options.port > 0) command += " --port " + std::to_string(options.port);
    if (options.sizelimit > 0) command += " --sizelimit " + std::to_string(options.sizelimit);
    command += " 2>&1";
    std::string output;
    const int status = run(command, &output);
    // The last match counts, since the script's error text is mixed into the same output.
    const auto at = output.rfind("PORT ");
    if (status != 0 || at == std::string::npos) throw std::runtime_error("slapd did not start: " + output);
    port_ = std::stoi(output.substr(at + 5));
}

slapd_server::~slapd_server() {
    std::string ignored;
    try {
        // dir_ is destroyed only after this body, so the script can still use the directory.
        run("bash " + quoted(URL_SLAPD_FIXTURE) + " stop " + quoted(dir_.path()), &ignored);
    } catch (...) {
        // slapd ends with its lifetime under `timeout` all the same.
    }
}

std::string slapd_server::log() const {
    std::ifstream in(dir_ / "slapd.log", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool slapd_server::wait_for_log(const std::string& text) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The whole log is searched each time, so text from before the call counts too.
    while (log().find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

ldapsearch_answer ldapsearch(const slapd_server& server, const std::vector<std::string>& arguments) {
    // Unwrapped output keeps each value on one line, as the loop below needs.
    std::string command = "LDAPNOINIT=1 ldapsearch -x -LLL -o ldif-wrap=no -H " + quoted(server.url());
    for (const auto& a : arguments) command += " " + quoted(a);
    command += " 2>/dev/null";
    ldapsearch_answer answer;
    std::string output;
    answer.status = run(command, &output);
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        // Decoding comes first, so that a DN written as "dn:: " also opens an entry.
        line = plain_line(line);
        if (line.rfind("dn: ", 0) == 0) {
            answer.entries.push_back({line.substr(4), {}});
        } else if (!answer.entries.empty()) {
            answer.entries.back().values.push_back(line);
        }
    }
    return answer;
}

}  // namespace quenz::url::test
