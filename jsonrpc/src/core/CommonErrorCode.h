// The status codes of the responses and their Chinese texts. The table is
// constant; every code outside it, 1 and -1 included, has one default text.
#ifndef QUENZ_JSONRPC_COMMON_ERROR_CODE_H
#define QUENZ_JSONRPC_COMMON_ERROR_CODE_H

#include <string>

namespace qv::base {
class app_message_table;
}

// The statuses this library answers itself (the table holds many more, for
// hosts that show them).
namespace status {
constexpr int success = 0;
constexpr int failure = -1;                 // no "requestQuery" object, an exception
constexpr int not_supported = -8;           // unknown method
constexpr int not_json = -9;                // the request does not parse
constexpr int form_not_supported = -10;     // sealing into an existing field
constexpr int crypto_failure = -1000;       // the cryptographic library refused
constexpr int bad_parameter = -1001;        // a parameter missing, of the wrong kind, or a bad path
constexpr int bad_certificate = -1005;      // a certificate that gives none
constexpr int selection_failed = -1006;     // the text a crypto code is appended to
constexpr int bad_base64 = -1010;           // undecodable base64 text
constexpr int sign_parameter = -1901;       // no destination allowed; an integer "documentType"
constexpr int sign_destination = -1903;     // the output document refused
constexpr int sign_document = -1910;        // the input document refused
constexpr int sign_certificate = -1911;     // the certificate refused
constexpr int sign_temporary_path = -1913;  // no temporary destination could be made
constexpr int sign_dest_base64 = -1926;     // "destBytes" is not base64
constexpr int sign_src_base64 = -1933;      // "srcBytes" is not base64
constexpr int sign_no_position = -1934;     // neither field, position nor keyword
constexpr int sign_refused = -1949;         // a seal engine step refused
constexpr int verify_document = -2004;      // unreadable document or a failed signature
constexpr int verify_no_signature = -2006;  // no field holds a signature
constexpr int verify_fields = -2007;        // a field could not be read
constexpr int seal_selection = -2503;       // the seal chooser gave no seal
constexpr int config_unavailable = -2511;   // "AppSealClient.json" missing or unparsable
constexpr int page_document = -3006;        // a document that is empty, unreadable or not loadable
constexpr int page_count = -3007;           // no page count
constexpr int page_failure = -3008;         // a document type refused; a page not measured or rendered
}  // namespace status

// The table as the exported frame looks texts up.
const qv::base::app_message_table& status_table() noexcept;

// The text of `code`, or the default text.
std::string GetErrorCodeString(int code);

class ErrorCodeResult {
public:
    // The text of the code.
    static std::string GetSimpleErrorMessage(int code);
    // The text of the code, then "(", the second code in decimal and ")".
    static std::string GetSystemErrorMessage(int code, int system_code);
    static std::string GetCryptoErrorMessage(int code, int crypto_code);
};

#endif
