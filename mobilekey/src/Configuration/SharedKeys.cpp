/*
 * Loads four hexadecimal values from a JSON file into one object and publishes it to the whole
 * process through an atomically swapped shared pointer. Load checks the opened file, parses its
 * text, decodes the members in turn and publishes only a complete set; a failure at any of these
 * steps publishes null instead. Current hands out a share of the published object, so a holder's
 * keys outlast a later Load.
 */
#include "Configuration/SharedKeys.h"

#include <errno.h>
#include <fcntl.h>
#include <json/value.h>
#include <openssl/crypto.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "Common/Convert.h"
#include "Common/SystemError.h"
#include "Common/WipedString.h"
#include "Configuration/ConfigurationReader.h"
#include "qv/base/json_reader.h"
#include "qvlog.h"

namespace {

constexpr const char* kKeysFileName = "QuenzMobileKey.keys";
// Four hexadecimal values and their names fit many times over.
constexpr off_t kLargestFile = 4096;

// Never destroyed: a user made by a broker thread may ask until the end.
std::shared_ptr<const SharedKeys>& _current() {
    // Reached only through std::atomic_load and std::atomic_store, since Load may replace the
    // pointer while another thread copies it.
    static auto* const keys = new std::shared_ptr<const SharedKeys>();
    return *keys;
}

// `length` bytes from the member `name`, which must be a text of exactly
// 2 * length hexadecimal digits. The reason names the member, never its
// value.
bool _read_key(const Json::Value& document, const char* name, unsigned char* out, size_t length,
               std::string& reason) {
    const Json::Value* member = document.find(name, name + strlen(name));
    const char* begin = nullptr;
    const char* end = nullptr;
    // The length test keeps the loop's index 2 * i + 1 inside the text: a 16-byte value needs 32
    // digits, and the last index read is 31.
    if (member == nullptr || !member->isString() || !member->getString(&begin, &end) ||
        static_cast<size_t>(end - begin) != 2 * length) {
        reason = std::string("\"") + name + "\" must be " + std::to_string(2 * length) +
                 " hexadecimal digits (" + std::to_string(length) + " bytes)";
        return false;
    }
    for (size_t i = 0; i < length; ++i) {
        const int high = Convert::HexDigitValue(begin[2 * i]);
        const int low = Convert::HexDigitValue(begin[2 * i + 1]);
        if (high < 0 || low < 0) {
            // Clears the bytes decoded before the bad digit, so a refused member leaves zeros in
            // out.
            OPENSSL_cleanse(out, length);
            reason = std::string("\"") + name + "\" must be " + std::to_string(2 * length) +
                     " hexadecimal digits (" + std::to_string(length) + " bytes)";
            return false;
        }
        // The first digit of a pair is the high half: "4f" gives (4 << 4) | 15, which is 79.
        out[i] = static_cast<unsigned char>((high << 4) | low);
    }
    return true;
}

// The file's bytes when it may be used; else false with the reason.
bool _read_file(const std::string& path, WipedString& content, std::string& reason) {
    // O_NOFOLLOW makes a link in the last path component fail with ELOOP, and O_NONBLOCK keeps a
    // FIFO without a writer from holding up the open.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, because building the reason may change errno.
        const int error = errno;
        reason = error == ELOOP ? std::string("it is a symbolic link")
                                : "it cannot be opened: " + common::system::get_error_message(error);
        return false;
    }
    struct stat st {};
    bool usable = false;
    // Examines the open descriptor, not the path, so the checks apply to the very file that is
    // read below even if the path is renamed meanwhile.
    if (fstat(fd, &st) != 0) {
        reason = "it cannot be examined: " + common::system::get_last_error_message();
    } else if (!S_ISREG(st.st_mode)) {
        reason = "it is not a regular file";
    } else if (st.st_uid != geteuid()) {
        reason = "it belongs to user " + std::to_string(st.st_uid) + ", not to the service's user " +
                 std::to_string(geteuid());
    } else if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        // Four octal digits and the terminating zero fit. A mode of 0640 is refused for its group
        // read bit and shown as "0640".
        char mode[8];
        snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        reason = std::string("its mode ") + mode + " lets its group or others in (0600 at most)";
    } else if (st.st_size > kLargestFile) {
        reason = "it is larger than a keys file can be";
    } else {
        usable = true;
    }
    if (usable) {
        // One byte more than the limit, so a file that grew after fstat shows itself by filling
        // all 4097 bytes. Sizing the string once also means that it never reallocates during the
        // reads and leaves no partial copy on the heap.
        content.text().resize(static_cast<size_t>(kLargestFile) + 1);
        size_t have = 0;
        for (;;) {
            const ssize_t n = read(fd, &content.text()[have], content.text().size() - have);
            if (n > 0) {
                have += static_cast<size_t>(n);
                if (have == content.text().size()) break;
            } else if (n == 0 || errno != EINTR) {
                // Zero is the end of the file; an interrupted read has already gone round the loop
                // again.
                if (n < 0) {
                    reason = "it cannot be read: " + common::system::get_last_error_message();
                    usable = false;
                }
                break;
            }
        }
        if (usable && have > static_cast<size_t>(kLargestFile)) {
            reason = "it is larger than a keys file can be";
            usable = false;
        }
        // The wipe on destruction covers only the string's size, so the tail is cleared before
        // resize cuts it off.
        OPENSSL_cleanse(&content.text()[have], content.text().size() - have);
        content.text().resize(have);
    }
    close(fd);
    return usable;
}

}  // namespace

// Runs as well for a Load that fails partway, clearing the members decoded before the bad one.
SharedKeys::~SharedKeys() {
    OPENSSL_cleanse(m_salt, sizeof m_salt);
    OPENSSL_cleanse(m_iv, sizeof m_iv);
    OPENSSL_cleanse(m_sm4Key, sizeof m_sm4Key);
    OPENSSL_cleanse(m_sm4Iv, sizeof m_sm4Iv);
}

std::string SharedKeys::GetKeysFilePath() {
    std::string directory = ConfigurationReader::GetQuenzDevicesPath();
    // back() needs a non-empty string; GetQuenzDevicesPath gives one, as it replaces an empty
    // prefix by its default.
    if (directory.back() != '/') directory.push_back('/');
    return directory + kKeysFileName;
}

bool SharedKeys::Load() {
    const std::string path = GetKeysFilePath();
    // The constructor is private, which rules out std::make_shared.
    std::shared_ptr<SharedKeys> keys(new SharedKeys());
    std::string reason;
    WipedString content;
    bool loaded = _read_file(path, content, reason);
    if (loaded) {
        Json::Value document;
        // The parser's message may quote the file: not kept.
        std::string ignored;
        if (!qv::base::read_json(content.text(), document, ignored, qv::base::json_reading::strict())) {
            reason = "it is not one JSON object";
            loaded = false;
        } else {
            // Stops at the first member that fails, so the reason names that one.
            loaded = _read_key(document, "Salt", keys->m_salt, kSaltLength, reason) &&
                     _read_key(document, "IV", keys->m_iv, kIvLength, reason) &&
                     _read_key(document, "SM4Key", keys->m_sm4Key, kSm4KeyLength, reason) &&
                     _read_key(document, "SM4IV", keys->m_sm4Iv, kSm4IvLength, reason);
        }
    }
    if (!loaded) {
        QVLOG_ERROR(
            "The keys file %s cannot be used: %s. No QR code can be made until it is mended and the "
            "service started again.",
            path.c_str(), reason.c_str());
        // A failed Load also withdraws keys published earlier; those who already hold them keep
        // them.
        std::atomic_store(&_current(), std::shared_ptr<const SharedKeys>());
        return false;
    }
    std::atomic_store(&_current(), std::shared_ptr<const SharedKeys>(std::move(keys)));
    return true;
}

// Keep the returned pointer for as long as the byte pointers from its getters are in use; they
// point into the object.
std::shared_ptr<const SharedKeys> SharedKeys::Current() {
    return std::atomic_load(&_current());
}
