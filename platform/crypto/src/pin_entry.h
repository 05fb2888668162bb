// Asking the user for a PIN through the desktop's PIN entry program
// (pinentry-qt, pinentry-gnome3, pinentry-curses, or the program named by
// QUENZ_PINENTRY), spoken to over its Assuan protocol on a socket pair that
// is the program's standard input and output.
//
// The PIN crosses that socket once, from the program to us; it is never put
// into an argument, the environment, a file or a log, and every buffer it
// passes through here is wiped.
#ifndef QUENZ_CRYPTO_PIN_ENTRY_H
#define QUENZ_CRYPTO_PIN_ENTRY_H

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "device_record.h"

namespace quenz::pki {

// A PIN as the user typed it: a fixed buffer wiped when it goes or is
// cleared, never copied into growing storage.
class entered_pin {
public:
    entered_pin() = default;
    ~entered_pin() { clear(); }
    entered_pin(const entered_pin&) = delete;
    entered_pin& operator=(const entered_pin&) = delete;

    const char* data() const { return bytes_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // false when the PIN would be longer than any the devices take.
    bool append(char c);
    void clear();

private:
    char bytes_[kPinMaxLength + 1] = {};
    size_t size_ = 0;
};

// The texts of one question. Description and prompt may hold any UTF-8;
// they are escaped for the protocol.
struct pin_question {
    std::string title;
    std::string description;
    std::string prompt;
};

// The program to ask with: QUENZ_PINENTRY when set and not empty, else
// "pinentry" (looked up on the PATH); empty when no display is available
// (neither DISPLAY nor WAYLAND_DISPLAY set), as no dialog could be shown.
std::string pin_entry_program();

// One conversation with a PIN entry program: started by the first question,
// ended (BYE, then the program is awaited) by the destructor. Asking again
// after a wrong PIN reuses the same program, as gpg-agent does.
class pin_entry {
public:
    enum class answer { entered, cancelled, failed };

    explicit pin_entry(std::string program);
    ~pin_entry();
    pin_entry(const pin_entry&) = delete;
    pin_entry& operator=(const pin_entry&) = delete;

    // Shows the question and waits for the user. `reason` says why when the
    // answer is not `entered` ("PIN entry cancelled", the program's error).
    answer ask(const pin_question& question, entered_pin* pin, std::string* reason);

private:
    bool start(std::string* reason);
    void stop();
    // Sends one command line and reads up to its OK or ERR. With `pin`, data
    // lines are decoded into it; other data is ignored.
    answer transact(const std::string& line, int timeout_ms, entered_pin* pin, std::string* reason);
    bool send_line(const std::string& line, std::string* reason);
    // One line of the program's answer into line_ (wiped by the caller).
    bool read_line(int timeout_ms, std::string* reason);

    std::string program_;
    pid_t pid_ = -1;
    int socket_ = -1;
    // What the program sent and was not yet split into lines, and the line
    // being read: both may hold the PIN, both are wiped.
    char buffer_[4096] = {};
    size_t buffered_ = 0;
    char line_[2048] = {};
    size_t line_length_ = 0;
};

}  // namespace quenz::pki

#endif
