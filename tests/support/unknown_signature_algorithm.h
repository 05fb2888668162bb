// A signed PDF whose last signature names a signature algorithm no
// verifier knows, for tests of signatures that cannot be checked.
#ifndef QUENZ_TEST_UNKNOWN_SIGNATURE_ALGORITHM_H
#define QUENZ_TEST_UNKNOWN_SIGNATURE_ALGORITHM_H

#include <string>

namespace quenz::test {

// Changes the signer's signature algorithm in the last signature of `pdf`
// (rsaEncryption, the last one in the hex of its /Contents, either case)
// to an OID no verifier knows, in place; false when there is none. Only
// the last signature: a change inside an earlier one would also be a
// change to the bytes every later signature covers.
bool with_unknown_signature_algorithm(std::string& pdf);

}  // namespace quenz::test

#endif
