// One signature field of the open document as the client shows it: where it
// lies (page units, origin at the page's top-left corner) and what its
// verification found. The verification thread fills a record and hands a
// copy to the GUI thread in a queued signal (a registered metatype); the
// GUI thread keeps its copies in the field store of docSignAndVerify.
#ifndef QUENZ_APP_SEAL_CLIENT_SEALFIELDINFO_H
#define QUENZ_APP_SEAL_CLIENT_SEALFIELDINFO_H

#include <QMetaType>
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
    std::string signDate;    // the signing time as the seal engine gives it (UTC)
    int hasTimeStamp = 0;
    std::string timeStampDate;
    int hasRevokeInfo = 0;
    int revokeStatus = 0;
    std::string certificate;  // the signer certificate's encoded bytes
    // 1 a signed field whose signature verified; 0 it did not verify, or the
    // field holds no signature; -1 it could not be checked (an algorithm the
    // verification cannot check) or the verification stopped before it.
    int verifyResult = 0;
};

Q_DECLARE_METATYPE(sealFieldInfo)

#endif
