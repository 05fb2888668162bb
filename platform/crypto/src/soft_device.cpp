/*
 * Implements a key device kept as a directory: device.json holds its settings, PIN records and try
 * counters, keys/ its key pairs and data/ its objects. Operations take a device_lock, shared for
 * reading and exclusive for changing, and then read the record afresh, so they act on the current
 * state and not on what the constructor saw. Login state belongs to the process and is keyed by
 * directory, so several soft_device objects on one directory share it. Signing goes through
 * authorize_key_use, which accepts a given PIN, an existing login, or one typed into a dialog.
 */
#include "soft_device.h"

#include <json/json.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <climits>
#include <map>
#include <set>

#include "device_login.h"
#include "edge.h"
#include "pin_entry.h"
#include "store_files.h"

namespace quenz::pki {
namespace {

// One mutex per device directory for the whole process. Never destroyed,
// so handles released from static destructors still find theirs.
std::mutex* mutex_for(const std::string& dir) {
    static std::mutex* registry_mutex = new std::mutex;
    static auto* registry = new std::map<std::string, std::mutex*>;
    std::lock_guard<std::mutex> lock(*registry_mutex);
    // A directory seen for the first time gets a null entry, filled in just below. Entries are
    // never removed, so the returned pointer stays valid.
    auto& m = (*registry)[dir];
    if (m == nullptr) m = new std::mutex;
    return m;
}

// Devices this process has logged in to, and the lasting logins of device
// handles, by directory.
struct login_table {
    // Guards both containers. Where both are needed, the device lock is taken before this mutex;
    // taking them in the other order could deadlock.
    std::mutex mutex;
    std::set<std::string> dirs;
    std::map<std::string, std::vector<std::weak_ptr<const device_login>>> handles;
};
login_table& logins() {
    static auto* t = new login_table;
    return *t;
}

void check_id(int id) {
    if (id < 0) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
}

}  // namespace

// Only serial and type are kept from the record; the rest is reread when needed. mutex_for reads
// the member dir_, since the parameter has been moved from, so dir_ must be declared before
// mutex_.
soft_device::soft_device(std::string store_root, std::string dir, device_record record)
    : store_root_(std::move(store_root)),
      dir_(std::move(dir)),
      serial_(record.serial),
      type_(record.type),
      mutex_(mutex_for(dir_)) {}

// Takes no lock itself: callers already hold a device_lock, and record() is the variant that takes
// one.
device_record soft_device::load_record() const {
    std::string json;
    if (!read_file(dir_ + "/device.json", &json)) fail(QUENZ_PKI_ERR_DEVICE);
    device_record r;
    // A record that changed its serial is another device now.
    if (!parse_device_record(json, &r) || r.serial != serial_) fail(QUENZ_PKI_ERR_DEVICE);
    return r;
}

void soft_device::store_record(const device_record& r) {
    const std::string text = format_device_record(r);
    write_file_atomic(dir_ + "/device.json", text.data(), text.size(), 0600);
}

device_record soft_device::record() const {
    device_lock lock(*this, file_lock::mode::shared);
    return load_record();
}

std::vector<int> soft_device::key_numbers() const {
    device_lock lock(*this, file_lock::mode::shared);
    load_record();  // the device must still be there
    std::vector<int> numbers;
    for (const std::string& name : list_dir(dir_ + "/keys")) {
        long n = number_of(name);
        // A numbered directory counts as a key only once it holds key.pem.
        if (n >= 0 && path_exists(dir_ + "/keys/" + name + "/key.pem"))
            numbers.push_back(static_cast<int>(n));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

std::string soft_device::key_dir(int number) const {
    return dir_ + "/keys/" + std::to_string(number);
}

std::string soft_device::data_path(int id, const char* ext) const {
    return dir_ + "/data/" + std::to_string(id) + ext;
}

int soft_device::data_length(int id) const {
    check_id(id);
    device_lock lock(*this, file_lock::mode::shared);
    load_record();
    int64_t size = 0;
    if (!file_size(data_path(id, ".bin"), &size)) fail(QUENZ_PKI_ERR_NOT_FOUND);
    // The length is returned as an int, so a larger file is refused instead of being cut to a
    // wrong number.
    if (size > INT_MAX) fail(QUENZ_PKI_ERR_MALFORMED);
    return static_cast<int>(size);
}

int soft_device::read_data(int id, unsigned char* buffer, int length) const {
    check_id(id);
    if (length < 0 || (buffer == nullptr && length > 0)) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    device_lock lock(*this, file_lock::mode::shared);
    load_record();
    std::string bytes;
    if (!path_exists(data_path(id, ".bin"))) fail(QUENZ_PKI_ERR_NOT_FOUND);
    if (!read_file(data_path(id, ".bin"), &bytes)) fail(QUENZ_PKI_ERR_DEVICE);
    // Copies whichever is shorter: for a 100-byte object, length 40 gives 40 bytes and length 200
    // gives 100. The return value is the count copied, and a null buffer is accepted when length
    // is 0.
    const size_t n = std::min(bytes.size(), static_cast<size_t>(length));
    if (n > 0) std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    return static_cast<int>(n);
}

std::vector<std::pair<int, int64_t>> soft_device::list_data() const {
    device_lock lock(*this, file_lock::mode::shared);
    load_record();
    std::vector<std::pair<int, int64_t>> out;
    for (const std::string& name : list_dir(dir_ + "/data")) {
        // The shortest valid name is five characters, such as 7.bin; the .json companions are
        // skipped.
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".bin") != 0) continue;
        long id = number_of(name.substr(0, name.size() - 4));
        int64_t size = 0;
        if (id >= 0 && file_size(dir_ + "/data/" + name, &size)) out.emplace_back(static_cast<int>(id), size);
    }
    std::sort(out.begin(), out.end());
    return out;
}

void soft_device::require_write_login(const device_record& r) const {
    if (r.write_requires_pin && !logged_in()) fail(QUENZ_PKI_ERR_LOGIN_REQUIRED);
}

void soft_device::create_data(int id, const std::string& descriptor, int length) {
    check_id(id);
    if (length < 0) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    // One exclusive lock spans the checks and both writes, so two creators cannot both find the id
    // free or both take the last place.
    device_lock lock(*this, file_lock::mode::exclusive);
    const device_record r = load_record();
    require_write_login(r);
    if (path_exists(data_path(id, ".bin"))) fail(QUENZ_PKI_ERR_EXISTS);
    if (static_cast<int64_t>(length) > r.max_object_size) fail(QUENZ_PKI_ERR_STORAGE_FULL);
    int count = 0;
    for (const std::string& name : list_dir(dir_ + "/data"))
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".bin") == 0) ++count;
    if (count >= r.max_objects) fail(QUENZ_PKI_ERR_STORAGE_FULL);
    make_private_dir(dir_ + "/data");
    Json::Value meta(Json::objectValue);
    meta["descriptor"] = to_hex(reinterpret_cast<const unsigned char*>(descriptor.data()), descriptor.size());
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    const std::string meta_text = Json::writeString(w, meta) + "\n";
    // The .bin file is what makes the object exist, so it is written last.
    write_file_atomic(data_path(id, ".json"), meta_text.data(), meta_text.size(), 0600);
    const std::string zeros(static_cast<size_t>(length), '\0');
    write_file_atomic(data_path(id, ".bin"), zeros.data(), zeros.size(), 0600);
}

void soft_device::write_data(int id, const void* bytes, int length) {
    check_id(id);
    if (length < 0 || (bytes == nullptr && length > 0)) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    device_lock lock(*this, file_lock::mode::exclusive);
    const device_record r = load_record();
    require_write_login(r);
    int64_t size = 0;
    if (!file_size(data_path(id, ".bin"), &size)) fail(QUENZ_PKI_ERR_NOT_FOUND);
    // Writing never resizes an object: one created with 16 bytes accepts exactly 16.
    if (size != length) fail(QUENZ_PKI_ERR_LENGTH_MISMATCH);
    write_file_atomic(data_path(id, ".bin"), bytes, static_cast<size_t>(length), 0600);
}

void soft_device::delete_data(int id) {
    check_id(id);
    device_lock lock(*this, file_lock::mode::exclusive);
    const device_record r = load_record();
    require_write_login(r);
    if (!path_exists(data_path(id, ".bin"))) fail(QUENZ_PKI_ERR_NOT_FOUND);
    // The reverse of creation: once the .bin file is gone the object no longer exists, and a .json
    // left by an interruption is neither listed nor counted.
    remove_file(data_path(id, ".bin"));
    remove_file(data_path(id, ".json"));
}

// Checks one PIN and keeps its try counter; the caller must hold the exclusive lock. `left` refers
// into *r, so store_record saves the change. With a maximum of 6 and 3 left, a wrong PIN stores 2
// and a right one restores 6; with 1 left, a wrong PIN stores 0 and already returns PIN_LOCKED. At
// 0 even the right PIN is refused. Wrong and locked PINs are return codes, while a PIN that was
// never set throws.
int soft_device::check_pin(device_record* r, int user_type, const char* pin, size_t length, int* retries) {
    const bool user = user_type == QUENZ_PKI_USER_NORMAL;
    const pin_record& rec = user ? r->user_pin : r->so_pin;
    int& left = user ? r->retries_left : r->so_retries_left;
    const int max = user ? r->max_retries : r->so_max_retries;
    if (!rec.is_set()) fail(QUENZ_PKI_ERR_UNSUPPORTED);
    if (left <= 0) {
        *retries = 0;
        return QUENZ_PKI_ERR_PIN_LOCKED;
    }
    if (pin_matches(rec, pin, length)) {
        if (left != max) {
            left = max;
            store_record(*r);
        }
        *retries = left;
        return QUENZ_PKI_OK;
    }
    --left;
    store_record(*r);
    *retries = left;
    return left == 0 ? QUENZ_PKI_ERR_PIN_LOCKED : QUENZ_PKI_ERR_PIN_INCORRECT;
}

int soft_device::verify_pin(int user_type, const char* pin, size_t length, int* retries) {
    if (user_type != QUENZ_PKI_USER_NORMAL && user_type != QUENZ_PKI_USER_SO) fail(QUENZ_PKI_ERR_UNSUPPORTED);
    if (pin == nullptr || length == 0 || retries == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    device_lock lock(*this, file_lock::mode::exclusive);
    device_record r = load_record();
    const int rc = check_pin(&r, user_type, pin, length, retries);
    // Only the user PIN logs in; a correct SO PIN returns OK without changing the login state.
    if (rc == QUENZ_PKI_OK && user_type == QUENZ_PKI_USER_NORMAL) {
        auto login = std::make_shared<const device_login>(pin, length, r.user_pin);
        std::lock_guard<std::mutex> g(logins().mutex);
        logins().dirs.insert(dir_);
        auto& lasting = logins().handles[dir_];
        // Expired entries are dropped at each login, so the list does not grow with handles long
        // gone.
        lasting.erase(std::remove_if(lasting.begin(), lasting.end(),
                                     [](const std::weak_ptr<const device_login>& l) { return l.expired(); }),
                      lasting.end());
        lasting.push_back(login);
        // This object holds the login and the table has only a weak pointer, so the entry expires
        // when its last owner lets go. The directory's place in `dirs` lasts until logout.
        login_ = std::move(login);
    }
    return rc;
}

int soft_device::change_user_pin(const char* old_pin, size_t old_length, const char* new_pin,
                                 size_t new_length, int* retries) {
    if (old_pin == nullptr || old_length == 0 || retries == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    // Made before the old PIN is checked, so if this throws no try has been spent.
    pin_record fresh = make_pin_record(new_pin, new_length);
    device_lock lock(*this, file_lock::mode::exclusive);
    device_record r = load_record();
    const int rc = check_pin(&r, QUENZ_PKI_USER_NORMAL, old_pin, old_length, retries);
    if (rc != QUENZ_PKI_OK) return rc;
    r.user_pin = fresh;
    store_record(r);
    return QUENZ_PKI_OK;
}

// A null new_pin keeps the present user PIN and only restores its tries. On failure *retries
// counts the SO PIN's remaining tries; on success it is the user PIN's restored count.
int soft_device::unlock_user_pin(const char* so_pin, size_t so_length, const char* new_pin, size_t new_length,
                                 int* retries) {
    if (so_pin == nullptr || so_length == 0 || retries == nullptr) fail(QUENZ_PKI_ERR_INVALID_ARGUMENT);
    pin_record fresh;
    if (new_pin != nullptr) fresh = make_pin_record(new_pin, new_length);
    device_lock lock(*this, file_lock::mode::exclusive);
    device_record r = load_record();
    const int rc = check_pin(&r, QUENZ_PKI_USER_SO, so_pin, so_length, retries);
    if (rc != QUENZ_PKI_OK) return rc;
    if (fresh.is_set()) r.user_pin = fresh;
    r.retries_left = r.max_retries;
    store_record(r);
    *retries = r.retries_left;
    return QUENZ_PKI_OK;
}

bool soft_device::logged_in() const {
    std::lock_guard<std::mutex> g(logins().mutex);
    return logins().dirs.count(dir_) != 0;
}

void soft_device::logout() {
    std::lock_guard<std::mutex> g(logins().mutex);
    logins().dirs.erase(dir_);
    // Handles may still hold their login, but without a table entry handle_login_admits no longer
    // finds it.
    logins().handles.erase(dir_);
}

bool soft_device::handle_login_admits(const char* pin, size_t length) const {
    // Strong pointers are collected first so that the table's mutex is released before record()
    // takes the device lock, and the logins stay alive while they are asked.
    std::vector<std::shared_ptr<const device_login>> live;
    {
        std::lock_guard<std::mutex> g(logins().mutex);
        auto found = logins().handles.find(dir_);
        if (found != logins().handles.end())
            for (const auto& l : found->second)
                if (auto login = l.lock()) live.push_back(std::move(login));
    }
    if (live.empty()) return false;
    // The record is read afresh: another process may have changed the PIN
    // or spent a try since the login.
    const device_record now = record();
    for (const auto& login : live)
        if (login->admits(pin, length, now)) return true;
    return false;
}

// A given PIN is tested even if the process is logged in or the device wants none for signing; a
// null or empty one counts as not given. If no live login admits it, verify_pin decides, and a
// wrong PIN then costs a try. `subject` is called only when a dialog is about to be needed.
void soft_device::authorize_key_use(const char* pin, const std::function<std::string()>& subject) {
    if (pin != nullptr && *pin != '\0') {
        const size_t length = std::char_traits<char>::length(pin);
        if (handle_login_admits(pin, length)) return;
        int retries = 0;
        const int rc = verify_pin(QUENZ_PKI_USER_NORMAL, pin, length, &retries);
        if (rc != QUENZ_PKI_OK) fail(rc);
        return;
    }
    if (!record().sign_requires_pin || logged_in()) return;
    login_by_prompt(subject ? subject() : std::string());
}

// The label and the certificate line are left out when empty; the serial number always appears, so
// the user can tell devices apart.
std::string soft_device::prompt_description(const device_record& r, const std::string& subject) const {
    std::string text = "密钥设备";
    if (!r.label.empty()) text += "“" + r.label + "”";
    text += "（序列号 " + r.serial + "）需要 PIN 才能签名。";
    if (!subject.empty()) text += "\n证书：" + subject;
    return text;
}

void soft_device::login_by_prompt(const std::string& subject) {
    // One dialog at a time in a process: two threads signing with one device
    // ask once, and the second finds the device logged in.
    static std::mutex* const prompting = new std::mutex;
    std::lock_guard<std::mutex> one_dialog(*prompting);
    if (logged_in()) return;
    // record() has released the device lock by the time the dialog opens, so a user who types
    // slowly does not block other users of the device.
    const device_record r = record();
    // A locked PIN cannot be entered: no dialog that could only fail.
    if (r.user_pin.is_set() && r.retries_left <= 0) fail(QUENZ_PKI_ERR_PIN_LOCKED);
    const std::string program = pin_entry_program();
    if (program.empty())
        fail(QUENZ_PKI_ERR_LOGIN_REQUIRED,
             "the key device needs a PIN, none was given and there is no display to ask for it");

    const std::string description = prompt_description(r, subject);
    pin_question question{"输入 PIN", description, "PIN"};
    // Created outside the loop so that every retry talks to the same program, while each round
    // gets a fresh PIN buffer that is wiped when the round ends.
    pin_entry dialog(program);
    for (;;) {
        entered_pin entered;
        std::string reason;
        if (dialog.ask(question, &entered, &reason) != pin_entry::answer::entered)
            fail(QUENZ_PKI_ERR_LOGIN_REQUIRED, reason);
        int retries = 0;
        const int rc = verify_pin(QUENZ_PKI_USER_NORMAL, entered.data(), entered.size(), &retries);
        if (rc == QUENZ_PKI_OK) return;
        // Only a wrong PIN with tries left asks again. Starting with 3 tries, the first two
        // mistakes show 2 and 1 left, and the third returns PIN_LOCKED and ends the loop here. The
        // new text is built from the original description, so earlier messages do not pile up.
        if (rc != QUENZ_PKI_ERR_PIN_INCORRECT) fail(rc);
        // The same words as the seal's log line on a wrong PIN, above what
        // the dialog asked.
        question.description = std::string("Unable to verify password, because: ") +
                               error_text(QUENZ_PKI_ERR_PIN_INCORRECT) + ", you can retry " +
                               std::to_string(retries) + " more times.\n\n" + description;
    }
}

}  // namespace quenz::pki
