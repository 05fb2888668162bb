// A seal kept on a key device, as the seal image store hands it out
// (QUENZ_APP_STAMP_STAMP_st*). Full build only.
//
// A device's load() builds and loads one per seal. Two kinds: a picture
// seal (type 1), whose bytes are an image file that may carry a size block,
// and a seal structure (type 0) that the cryptographic library decodes into
// a picture with its physical size.
//
// Size block of a picture seal: the marker "QUENZSeal", then a flat JSON
// object from the first "{" after it to the first "}" after it, with
// optional "Width" and "Height" (centimetres as text, "4.2cm" or 4.2) and
// "ValidStart", "ValidEnd".
//
// Sizes are in points. A picture seal without a readable size block takes
// the configured default size (ConfigurationReader); a block without
// "Width" or "Height", or with an unusable value (seal_size.h), gives 119
// for that side. A seal structure whose size is unusable takes the
// configured default for that side. Before load() and after a failed read
// the type is -1 and width and height are 0.
//
// load() logs each failure and never throws for one; the seal stays listed
// with what was read. No lock: nothing changes after load().
#ifndef QUENZ_CRYPTO_STAMP_H
#define QUENZ_CRYPTO_STAMP_H

#include "quenz/crypto/revision.h"

#if QUENZ_CRYPTO_KEYPAIR_ONLY
#error "stamp is not part of the key-pair-only build of the crypto wrappers"
#endif

#include <memory>
#include <string>

#include "quenz/crypto/basic_object.h"

extern "C" {
typedef struct QUENZ_APP_STAMP_STAMP_st QUENZ_APP_STAMP_STAMP_st;
}

namespace quenz::crypto {

class device;

class stamp : public basic_object<QUENZ_APP_STAMP_STAMP_st*>, public std::enable_shared_from_this<stamp> {
public:
    // Takes the record over (the store has no duplicating call; `dup` has
    // no effect) and copies the uuid.
    stamp(std::weak_ptr<device> parent, QUENZ_APP_STAMP_STAMP_st* record, std::string uuid, bool dup);
    // Over a record already in shared ownership (adopt_handle).
    stamp(std::weak_ptr<device> parent, std::shared_ptr<QUENZ_APP_STAMP_STAMP_st> record, std::string uuid);
    ~stamp() override;

    // Type, name and bytes from the store; picture, extension and size.
    void load() override;

    std::weak_ptr<device> get_parent() const { return parent_; }
    std::string get_uuid() const { return uuid_; }
    std::string get_name() const { return name_; }
    std::string get_picture() const { return picture_; }
    // "bmp", "jpg", "png", "gif", a seal structure's picture type, or empty.
    std::string get_picture_ext() const { return picture_ext_; }
    // The seal bytes exactly as stored.
    std::string get_encode() const { return encode_; }
    int get_type() const { return type_; }
    int get_width() const { return width_; }
    int get_height() const { return height_; }

private:
    std::weak_ptr<device> parent_;
    std::string uuid_;
    int type_ = -1;
    std::string name_;
    std::string encode_;
    std::string picture_;
    std::string picture_ext_;
    int width_ = 0;
    int height_ = 0;
};

// Searches a seal picture's size block. true when a block was found and
// parsed: then each of "Width" and "Height" that is present with a usable
// size sets its output (points), and "ValidStart" and "ValidEnd" set theirs;
// the others are left as they were. false, outputs untouched, when there is
// no marker, no braces after it, or the text between does not parse.
bool FindPhysicalSizeInEXIF(const std::string& bytes, int& width, int& height, std::string& valid_start,
                            std::string& valid_end);

}  // namespace quenz::crypto

#endif
