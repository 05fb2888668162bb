// One signature field of the open document as the client shows it: where it
// lies (page units, origin at the page's top-left corner) and what its
// verification found. Records are made by the verification and kept in the
// field store of docSignAndVerify.
#ifndef QUENZ_APP_SEAL_CLIENT_SEALFIELDINFO_H
#define QUENZ_APP_SEAL_CLIENT_SEALFIELDINFO_H

#include <string>

struct sealFieldInfo {
    int page = 0;  // 0-based page index
    int x = 0;     // left edge
    int y = 0;     // top edge
    int width = 0;
    int height = 0;
    int isSigned = 0;        // 1 the field holds a signature, 0 an empty field
    std::string fieldName;   // UTF-8
    std::string signerName;  // UTF-8
    std::string signDate;
    int hasTimeStamp = 0;
    std::string timeStampDate;
    int hasRevokeInfo = 0;
    int revokeStatus = 0;
    std::string certificate;  // the signer certificate's encoded bytes
    int verifyResult = 0;     // 1 verified, 0 did not, -1 the verification stopped before it
};

#endif
