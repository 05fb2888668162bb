#include "unknown_signature_algorithm.h"

namespace quenz::test {

bool with_unknown_signature_algorithm(std::string& pdf) {
    const std::size_t start = pdf.rfind("/Contents <");
    if (start == std::string::npos) return false;
    const std::size_t end = pdf.find('>', start);
    // The OID's last byte, 01, becomes 63 in the case the hex is written in.
    static const std::string rsa_encryption_forms[] = {"2a864886f70d010101", "2A864886F70D010101"};
    for (const std::string& rsa_encryption : rsa_encryption_forms) {
        const std::size_t at = pdf.rfind(rsa_encryption, end);
        if (at == std::string::npos || at < start) continue;
        pdf.replace(at + rsa_encryption.size() - 2, 2, "63");
        return true;
    }
    return false;
}

}  // namespace quenz::test
