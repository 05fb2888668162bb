/*
 * Clears the builder's password from memory before its string is released.
 */
#include "Public/QrCodeInfoBuilder.h"

#include "Common/WipedString.h"

QrCodeInfoBuilder::~QrCodeInfoBuilder() {
    WipeString(password);
}
