// Reading JSON text that comes from outside (a settings file, a keys file,
// a request, a block inside a seal picture): the one reader of the suite.
//
// jsoncpp's own reader throws instead of answering false when the nesting
// passes its limit ("Exceeded stackLimit in readValue()"), and may throw
// when memory runs out; a caller that does not catch ends its process.
// read_json never throws: every fault comes back as false with the reason.
//
// Always: at most kJsonNestingLimit levels of nesting (well below what the
// reader's recursion can take on any thread's stack); no
// single quotes, numeric keys, omitted values ("[1,,2]") or NaN and
// Infinity; a UTF-8 byte order mark at the start is skipped. The rest is
// chosen per reader (json_reading): whether only an object is taken, what
// becomes of comments and of a key given twice, and whether text may
// follow the value.
#ifndef QV_BASE_JSON_READER_H
#define QV_BASE_JSON_READER_H

#include <json/value.h>

#include <cstddef>
#include <string>

namespace qv::base {

// Values on the way from the top value down to the deepest one, both
// counted: {"a": [1]} has three.
constexpr unsigned kJsonNestingLimit = 100;

struct json_reading {
    // Only an object is taken as the root (a settings file's sections).
    bool object_root = true;
    // "/* */" and "//" comments are skipped; false refuses them.
    bool comments = true;
    // ... and kept on the values, for a writer that writes the text back.
    bool keep_comments = false;
    // A key given twice in one object: the later value counts; false
    // refuses the text, whose meaning is then in doubt.
    bool duplicate_keys = true;
    // Bytes after the value are ignored (a value cut out of other bytes);
    // false refuses anything there but blanks and allowed comments.
    bool trailing_text = false;

    // What a strict reader takes: one object, no comments, no key twice,
    // nothing after it.
    static json_reading strict() {
        json_reading how;
        how.comments = false;
        how.duplicate_keys = false;
        return how;
    }
};

// Reads the text into `root`. False, with the reader's messages in
// `errors` (which may quote the text: a caller whose file holds a secret
// does not show them), when the text is not one JSON value as `how` wants
// it. Then `root` holds what was read before the fault, or nothing when
// the reader gave up by throwing; callers that need all or nothing drop it.
bool read_json(const char* text, std::size_t length, Json::Value& root, std::string& errors,
               const json_reading& how = json_reading());
inline bool read_json(const std::string& text, Json::Value& root, std::string& errors,
                      const json_reading& how = json_reading()) {
    return read_json(text.data(), text.size(), root, errors, how);
}

}  // namespace qv::base

#endif
