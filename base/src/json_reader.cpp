#include "qv/base/json_reader.h"

#include <json/reader.h>

#include <exception>
#include <memory>

namespace qv::base {

namespace {

// Every setting jsoncpp knows, so that none is left to the library's
// defaults (which differ between its versions).
void configure(Json::CharReaderBuilder& builder, const json_reading& how) {
    Json::Value& s = builder.settings_;
    s["allowComments"] = how.comments;
    s["collectComments"] = how.comments && how.keep_comments;
    // The root's kind is checked below: jsoncpp's strictRoot takes an
    // array as well as an object.
    s["strictRoot"] = false;
    s["allowDroppedNullPlaceholders"] = false;
    s["allowNumericKeys"] = false;
    s["allowSingleQuotes"] = false;
    s["allowSpecialFloats"] = false;
    s["stackLimit"] = kJsonNestingLimit;
    s["failIfExtra"] = !how.trailing_text;
    s["rejectDupKeys"] = !how.duplicate_keys;
    s["skipBom"] = true;
}

// The message of an exception, as far as it can be copied.
void keep_message(std::string& errors, const char* message) noexcept {
    try {
        errors = message;
    } catch (...) {
        errors.clear();
    }
}

}  // namespace

bool read_json(const char* text, std::size_t length, Json::Value& root, std::string& errors,
               const json_reading& how) {
    errors.clear();
    try {
        root = Json::Value();
        Json::CharReaderBuilder builder;
        configure(builder, how);
        const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
        if (!reader->parse(text, text + length, &root, &errors)) return false;
        if (how.object_root && !root.isObject()) {
            errors = "the text is not a JSON object";
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        root = Json::Value();
        keep_message(errors, e.what());
    } catch (...) {
        root = Json::Value();
        keep_message(errors, "the JSON reader failed");
    }
    return false;
}

}  // namespace qv::base
