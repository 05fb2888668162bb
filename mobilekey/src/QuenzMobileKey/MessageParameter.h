// The parameter records that requests carry in their data: fields one
// after the other with no header, integers signed 32-bit little-endian,
// the last field of some records raw bytes running to the end of the data.
//
// Requesters are expected to send whole records, but a record of any
// length is read: a fixed field is taken only when all its bytes are
// there, and a field that is missing stays 0 (or empty). No record is
// refused for its length.
#ifndef MOBILEKEY_MESSAGE_PARAMETER_H
#define MOBILEKEY_MESSAGE_PARAMETER_H

#include <stdint.h>

#include <string>

// SHOW_QRCODE (180).
struct show_qrcode_message_parameter_st {
    int32_t force = 0;    // non-zero: the window pops up even when auto-show is off
    int32_t timeout = 0;  // handed to the window unchanged
    // Both or neither: read only when at least one byte of information
    // follows the two bytes of the code (11 bytes or more).
    std::string business_code;
    std::string business_info;
};

// GET_QRCODE (186).
struct generate_qrcode_message_parameter_st {
    // Both or neither: read only when the record has 3 bytes or more.
    std::string business_code;
    std::string business_info;
};

// REQUEST (181).
struct request_message_parameter_st {
    int32_t user_id = 0;
    int32_t timeout = 0;       // seconds to wait for the phone's answer
    int32_t use_cache = 0;     // non-zero: an answer from the response cache will do
    uint32_t data_length = 0;  // as declared
    // The request bytes for the phone: read only when all data_length of
    // them follow the first 16 bytes (bytes beyond them are not used).
    std::string data;
};

// REMOVE_USER (182).
struct remove_message_parameter_st {
    int32_t user_id = 0;
};

// GET_USER_ID (184).
struct get_user_id_message_parameter_st {
    int32_t index = 0;
};

// GET_USER_STATUS (185).
struct get_user_status_message_parameter_st {
    int32_t user_id = 0;
};

// SET_OPTION (187).
struct set_option_message_parameter_st {
    int32_t option = 0;
    std::string value;  // everything after the first 4 bytes
};

// GET_OPTION (188).
struct get_option_message_parameter_st {
    int32_t option = 0;
    int32_t value_kind = 0;  // 0 boolean, 1 string; other kinds fit any option
};

// OPTION_CHANGED (190).
struct option_changed_message_parameter_st {
    int32_t option = 0;  // read, not used
};

// Reads a record from `size` bytes at `data` (null when size is 0) into a
// record whose fields hold their defaults.
void deserialize_parameter(const unsigned char* data, uint32_t size,
                           show_qrcode_message_parameter_st& record);
void deserialize_parameter(const unsigned char* data, uint32_t size,
                           generate_qrcode_message_parameter_st& record);
void deserialize_parameter(const unsigned char* data, uint32_t size, request_message_parameter_st& record);
void deserialize_parameter(const unsigned char* data, uint32_t size, remove_message_parameter_st& record);
void deserialize_parameter(const unsigned char* data, uint32_t size,
                           get_user_id_message_parameter_st& record);
void deserialize_parameter(const unsigned char* data, uint32_t size,
                           get_user_status_message_parameter_st& record);
void deserialize_parameter(const unsigned char* data, uint32_t size, set_option_message_parameter_st& record);
void deserialize_parameter(const unsigned char* data, uint32_t size, get_option_message_parameter_st& record);
void deserialize_parameter(const unsigned char* data, uint32_t size,
                           option_changed_message_parameter_st& record);

// A SET_OPTION value as a yes or no: an unsigned little-endian integer of
// up to 8 bytes, true when it is not 0 (empty reads as 0). A longer value
// breaks the 8-byte copy's precondition, which the quenz_mobilekey_
// bounded functions' assertion hook reports; it still counts as true when
// any of its bytes is not 0, so no byte of a requester's "yes" is lost.
bool read_option_flag(const std::string& value);

#endif
