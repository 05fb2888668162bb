// The headless back end's directory. It receives the QR text, which is
// secret: it is used only when nobody else can read it or put a link in
// its place, and every file in it is private to the user from the moment
// it appears.
#ifndef QUENZ_MOBILEKEY_UI_PRIVATE_DIRECTORY_H
#define QUENZ_MOBILEKEY_UI_PRIVATE_DIRECTORY_H

#include <memory>
#include <optional>
#include <string>

namespace quenz::mobilekey_ui {

class private_directory {
public:
    // QUENZ_MOBILEKEY_UI_DIR, else $XDG_RUNTIME_DIR/quenz-mobilekey-ui, else
    // /tmp/quenz-mobilekey-ui-<uid>.
    static std::string location();

    // Opens the directory of location(), making it (mode 0700) when it is
    // missing. NULL, with a line naming the directory in `why`, unless it is
    // a directory (not a link) owned by the effective user without group or
    // other permissions.
    static std::unique_ptr<private_directory> open(std::string& why);

    ~private_directory();
    private_directory(const private_directory&) = delete;
    private_directory& operator=(const private_directory&) = delete;

    const std::string& path() const { return path_; }

    // Replaces `name` with `bytes`: written to a new file of mode 0600 under
    // a temporary name, then renamed, so a reader sees the old file or the
    // whole new one. False with the reason in `why`.
    bool write_file(const char* name, const std::string& bytes, std::string& why);
    // Appends one line to `name` (made with mode 0600 when missing).
    bool append(const char* name, const std::string& line, std::string& why);
    // Removes `name` when it is there.
    void remove(const char* name);
    // The word in the file "command" (surrounding white space dropped), and
    // the file removed; nullopt when there is none.
    std::optional<std::string> take_command();

private:
    private_directory(std::string path, int fd) : path_(std::move(path)), fd_(fd) {}

    std::string path_;
    int fd_;
};

}  // namespace quenz::mobilekey_ui

#endif
