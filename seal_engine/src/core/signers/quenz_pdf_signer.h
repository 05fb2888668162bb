// The PDF signer: turns a sign handle's settings into a sealed PDF.
//
// A seal opens and parses the input afresh, writes the input's bytes and
// the seal (a signature field with the seal picture as appearance, and its
// signature value) as an incremental update into a new file beside the
// output, and renames that file over the output once everything worked.
// The signer's lock is held for the whole seal. The PIN serves one seal: it
// is wiped when the seal ends, whether it worked or not, so a handle used
// for a second seal needs the certificate and PIN set again.
#ifndef QUENZ_APP_SEAL_SIGNERS_QUENZ_PDF_SIGNER_H
#define QUENZ_APP_SEAL_SIGNERS_QUENZ_PDF_SIGNER_H

#include <string>

#include "signers/basic_signer.h"

namespace quenz::app::seal {

class quenz_pdf_signer : public basic_signer {
public:
    quenz_pdf_signer();
    ~quenz_pdf_signer() override;

    void seal(int x, int y, int, int) override;
    void seal(int x, int y, int, int, const std::string& field_name) override;
    void seal(const std::string& field_name) override;

private:
    // With the lock held.
    void seal_at(int x, int y, const std::string* field_name);
    void seal_named(const std::string& field_name);
    // A seal structure without a field size gives its picture's size.
    void set_default_field_size();
};

}  // namespace quenz::app::seal

#endif
