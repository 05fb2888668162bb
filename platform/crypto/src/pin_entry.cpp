#include "pin_entry.h"

#include <errno.h>
#include <openssl/crypto.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace quenz::pki {
namespace {

using clock_type = std::chrono::steady_clock;

// Assuan lines are at most 1000 bytes, the newline included.
constexpr size_t kMaxLine = 1000;
// How long the program may take over anything but the user's answer.
constexpr int kCommandTimeoutMs = 30000;
// The dialog closes itself after this long (SETTIMEOUT); we wait a little
// longer for its answer before giving up on the program.
constexpr int kDialogTimeoutSeconds = 300;
constexpr int kAnswerTimeoutMs = (kDialogTimeoutSeconds + 15) * 1000;

// libgpg-error codes the programs answer with (the low 16 bits of ERR).
constexpr unsigned kGpgErrTimeout = 62;
constexpr unsigned kGpgErrCanceled = 99;
constexpr unsigned kGpgErrFullyCanceled = 198;

bool is_display_set() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// The length of the UTF-8 sequence a lead byte starts (1 for anything that
// is not a valid lead byte, so a broken text still moves on).
size_t sequence_length(unsigned char lead) {
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
    if (lead >= 0xC2) return 2;
    return 1;
}

// `command` followed by a blank and `text` escaped for the protocol ('%',
// CR, LF and other control bytes as %XX), cut at a whole character so the
// line fits.
std::string command_line(const char* command, const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string line = command;
    if (text.empty()) return line;
    line += ' ';
    for (size_t at = 0; at < text.size();) {
        const auto lead = static_cast<unsigned char>(text[at]);
        const size_t n = std::min(sequence_length(lead), text.size() - at);
        std::string piece;
        for (size_t i = 0; i < n; ++i) {
            const auto c = static_cast<unsigned char>(text[at + i]);
            if (c < 0x20 || c == '%' || c == 0x7F) {
                piece += '%';
                piece += kHex[c >> 4];
                piece += kHex[c & 0x0F];
            } else {
                piece += static_cast<char>(c);
            }
        }
        if (line.size() + piece.size() + 1 > kMaxLine) break;  // room for the newline
        line += piece;
        at += n;
    }
    return line;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text of an ERR line after its code, unescaped (it carries no secret).
std::string error_text_of(const char* rest, size_t length) {
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        if (rest[i] == '%' && i + 2 < length && hex_digit(rest[i + 1]) >= 0 && hex_digit(rest[i + 2]) >= 0) {
            text += static_cast<char>(hex_digit(rest[i + 1]) * 16 + hex_digit(rest[i + 2]));
            i += 2;
        } else {
            text += rest[i];
        }
    }
    return text;
}

// The file to run for `program`: itself when it names a path, else the
// first executable of that name on the PATH (as execvp looks). Looked up
// here rather than left to the spawn, so a missing program is told apart
// from one that fails however the process is started.
bool resolve_program(const std::string& program, std::string* path, int* error) {
    if (program.find('/') != std::string::npos) {
        *path = program;
        if (access(program.c_str(), X_OK) == 0) return true;
        *error = errno;
        return false;
    }
    const char* search = std::getenv("PATH");
    const std::string directories = search != nullptr ? search : "/usr/local/bin:/usr/bin:/bin";
    *error = ENOENT;
    for (size_t start = 0; start <= directories.size();) {
        size_t end = directories.find(':', start);
        if (end == std::string::npos) end = directories.size();
        const std::string directory = end > start ? directories.substr(start, end - start) : ".";
        const std::string candidate = directory + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) {
            *path = candidate;
            return true;
        }
        if (errno == EACCES) *error = EACCES;
        start = end + 1;
    }
    return false;
}

int remaining_ms(clock_type::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

bool entered_pin::append(char c) {
    if (size_ >= kPinMaxLength) return false;
    bytes_[size_++] = c;
    return true;
}

void entered_pin::clear() {
    OPENSSL_cleanse(bytes_, sizeof bytes_);
    size_ = 0;
}

std::string pin_entry_program() {
    if (!is_display_set()) return std::string();
    const char* chosen = std::getenv("QUENZ_PINENTRY");
    return chosen != nullptr && *chosen != '\0' ? std::string(chosen) : std::string("pinentry");
}

pin_entry::pin_entry(std::string program) : program_(std::move(program)) {}

pin_entry::~pin_entry() {
    stop();
}

bool pin_entry::start(std::string* reason) {
    std::string path;
    int missing = 0;
    if (!resolve_program(program_, &path, &missing)) {
        *reason = "PIN entry failed: cannot start " + program_ + ": " + std::strerror(missing);
        return false;
    }
    int sockets[2] = {-1, -1};
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
        *reason = std::string("PIN entry failed: no socket pair: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    // The socket is the program's standard input and output; nothing else of
    // this process (documents, keys, the host's own descriptors) goes along.
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, sockets[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // A host that blocks or ignores signals must not pass that on.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char* argv[] = {program_.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(sockets[1]);
    if (rc != 0) {
        close(sockets[0]);
        *reason = "PIN entry failed: cannot start " + program_ + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    socket_ = sockets[0];

    // The greeting, then the locale, so the program's own texts (its
    // buttons) speak the user's language; a program that does not know an
    // option is not a failure.
    if (!read_line(kCommandTimeoutMs, reason)) return false;
    const bool greeted = line_length_ >= 2 && std::memcmp(line_, "OK", 2) == 0;
    OPENSSL_cleanse(line_, sizeof line_);
    if (!greeted) {
        *reason = "PIN entry failed: " + program_ + " does not speak the PIN entry protocol";
        return false;
    }
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        if (value == nullptr || *value == '\0') continue;
        transact(command_line("OPTION", std::string("lc-ctype=") + value), kCommandTimeoutMs, nullptr,
                 reason);
        break;
    }
    return pid_ > 0;
}

void pin_entry::stop() {
    if (socket_ >= 0) {
        std::string ignored;
        if (send_line("BYE", &ignored)) {
            // Its OK, then the end of the stream; a program that keeps
            // talking is not waited for long.
            const auto deadline = clock_type::now() + std::chrono::seconds(2);
            while (read_line(remaining_ms(deadline), &ignored)) OPENSSL_cleanse(line_, sizeof line_);
        }
        close(socket_);
        socket_ = -1;
    }
    if (pid_ > 0) {
        int status = 0;
        const auto deadline = clock_type::now() + std::chrono::seconds(2);
        pid_t done = 0;
        while ((done = waitpid(pid_, &status, WNOHANG)) == 0 && clock_type::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (done == 0) {
            kill(pid_, SIGKILL);
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
        }
        pid_ = -1;
    }
    OPENSSL_cleanse(buffer_, sizeof buffer_);
    OPENSSL_cleanse(line_, sizeof line_);
    buffered_ = 0;
    line_length_ = 0;
}

bool pin_entry::send_line(const std::string& line, std::string* reason) {
    if (socket_ < 0) return false;
    std::string text = line + "\n";
    size_t sent = 0;
    while (sent < text.size()) {
        // MSG_NOSIGNAL: a program that died must not take the host with it.
        const ssize_t n = send(socket_, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *reason = "PIN entry failed: " + program_ + " stopped listening: " + std::strerror(errno);
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool pin_entry::read_line(int timeout_ms, std::string* reason) {
    const auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        const auto* end = static_cast<const char*>(std::memchr(buffer_, '\n', buffered_));
        if (end != nullptr) {
            const size_t length = static_cast<size_t>(end - buffer_);
            size_t kept = length;
            if (kept > 0 && buffer_[kept - 1] == '\r') --kept;
            if (kept >= sizeof line_) {
                *reason = "PIN entry failed: " + program_ + " sent a line too long";
                return false;
            }
            std::memcpy(line_, buffer_, kept);
            line_[kept] = '\0';
            line_length_ = kept;
            const size_t rest = buffered_ - length - 1;
            std::memmove(buffer_, end + 1, rest);
            OPENSSL_cleanse(buffer_ + rest, sizeof buffer_ - rest);
            buffered_ = rest;
            return true;
        }
        if (buffered_ == sizeof buffer_) {
            *reason = "PIN entry failed: " + program_ + " sent a line too long";
            return false;
        }
        pollfd wanted{socket_, POLLIN, 0};
        const int ready = poll(&wanted, 1, remaining_ms(deadline));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            *reason = "PIN entry failed: " + program_ + " did not answer";
            return false;
        }
        if (ready < 0) {
            *reason = std::string("PIN entry failed: ") + std::strerror(errno);
            return false;
        }
        const ssize_t n = recv(socket_, buffer_ + buffered_, sizeof buffer_ - buffered_, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *reason = "PIN entry failed: " + program_ + " ended without an answer";
            return false;
        }
        buffered_ += static_cast<size_t>(n);
    }
}

pin_entry::answer pin_entry::transact(const std::string& line, int timeout_ms, entered_pin* pin,
                                      std::string* reason) {
    if (!send_line(line, reason)) {
        stop();
        return answer::failed;
    }
    for (;;) {
        if (!read_line(timeout_ms, reason)) {
            // The conversation is out of step or the program is gone: it ends.
            stop();
            return answer::failed;
        }
        const char* text = line_;
        const size_t length = line_length_;
        if (length >= 2 && std::memcmp(text, "OK", 2) == 0 && (length == 2 || text[2] == ' ')) {
            OPENSSL_cleanse(line_, sizeof line_);
            return answer::entered;
        }
        if (length >= 3 && std::memcmp(text, "ERR", 3) == 0 && (length == 3 || text[3] == ' ')) {
            const unsigned long code = std::strtoul(text + 3, nullptr, 10);
            const char* description = text + 3;
            while (*description == ' ') ++description;
            while (*description >= '0' && *description <= '9') ++description;
            while (*description == ' ') ++description;
            const std::string said =
                error_text_of(description, length - static_cast<size_t>(description - text));
            OPENSSL_cleanse(line_, sizeof line_);
            const unsigned kind = static_cast<unsigned>(code & 0xFFFFu);
            if (kind == kGpgErrCanceled || kind == kGpgErrFullyCanceled) {
                *reason = "PIN entry cancelled";
                return answer::cancelled;
            }
            *reason = kind == kGpgErrTimeout ? std::string("PIN entry timed out")
                                             : "PIN entry failed: " + program_ + ": " + said;
            return answer::failed;
        }
        if (length >= 2 && text[0] == 'D' && text[1] == ' ') {
            bool fits = true;
            for (size_t i = 2; i < length && pin != nullptr; ++i) {
                char c = text[i];
                if (c == '%' && i + 2 < length && hex_digit(text[i + 1]) >= 0 &&
                    hex_digit(text[i + 2]) >= 0) {
                    c = static_cast<char>(hex_digit(text[i + 1]) * 16 + hex_digit(text[i + 2]));
                    i += 2;
                }
                fits = fits && pin->append(c);
            }
            OPENSSL_cleanse(line_, sizeof line_);
            if (!fits) {
                pin->clear();
                *reason = "PIN entry failed: the PIN is longer than any key device takes";
                // Its OK still follows; the conversation ends here.
                stop();
                return answer::failed;
            }
            continue;
        }
        const bool inquiry = length >= 7 && std::memcmp(text, "INQUIRE", 7) == 0;
        OPENSSL_cleanse(line_, sizeof line_);
        // We answer no inquiry (a quality bar, say); status lines and
        // comments are not for us.
        if (inquiry && !send_line("CAN", reason)) {
            stop();
            return answer::failed;
        }
    }
}

pin_entry::answer pin_entry::ask(const pin_question& question, entered_pin* pin, std::string* reason) {
    pin->clear();
    if (socket_ < 0 && !start(reason)) {
        stop();
        return answer::failed;
    }
    // Texts and buttons: a program that does not know one of these commands
    // still asks; only an error in the description or the question counts.
    struct step {
        std::string line;
        bool required;
    };
    const step steps[] = {
        {command_line("SETTITLE", question.title), false},
        {command_line("SETDESC", question.description), true},
        {command_line("SETPROMPT", question.prompt), true},
        {command_line("SETOK", "确定"), false},
        {command_line("SETCANCEL", "取消"), false},
        {command_line("SETTIMEOUT", std::to_string(kDialogTimeoutSeconds)), false},
    };
    for (const step& s : steps) {
        const answer a = transact(s.line, kCommandTimeoutMs, nullptr, reason);
        if (a == answer::entered) continue;
        if (pid_ < 0 || s.required) return a == answer::cancelled ? a : answer::failed;
    }
    const answer a = transact("GETPIN", kAnswerTimeoutMs, pin, reason);
    if (a != answer::entered) {
        pin->clear();
        return a;
    }
    if (pin->empty()) {
        *reason = "PIN entry cancelled: no PIN was entered";
        return answer::cancelled;
    }
    return answer::entered;
}

}  // namespace quenz::pki
