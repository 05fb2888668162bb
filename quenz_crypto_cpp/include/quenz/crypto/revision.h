// The two builds of the quenz::crypto wrappers.
//
// Full (the default): devices load their key pairs with certificates and
// public keys, their serial number and type, and their seals, which they
// read through the seal image store (QuenzAppStampGetAllStamps); there are
// publickey, stamp and device::verify_pin.
//
// Key pairs only (QUENZ_CRYPTO_KEYPAIR_ONLY=1, for the seal engine and the
// seal image store itself, which must not call back into its own listing):
// devices load only their key pairs, serial number and type are asked of
// the cryptographic library on every call, and nothing is logged while
// loading; there is no publickey, no stamp, no verify_pin.
//
// The definition comes with the build target (quenz_crypto_cpp or
// quenz_crypto_cpp_keypair_only) and changes the classes' layout: a
// deliverable links exactly one of the two.
#ifndef QUENZ_CRYPTO_REVISION_H
#define QUENZ_CRYPTO_REVISION_H

#ifndef QUENZ_CRYPTO_KEYPAIR_ONLY
#define QUENZ_CRYPTO_KEYPAIR_ONLY 0
#endif

#endif
