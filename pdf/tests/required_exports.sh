#!/usr/bin/env bash
# The export list must hold every function that the seal engine and a
# verification handler library call (the exports test then checks that the
# built library exports exactly the list).
set -euo pipefail
list=${1:?usage: required_exports.sh EXPORT_LIST}
required=(
  # seal engine: documents, objects, streams, handler registration
  QuenzPdfNewPdfFile QuenzPdfFreePdfFile QuenzPdfFreeMemory QuenzPdfFreeObject
  QuenzPdfDictionaryGetValue QuenzPdfObjectGetArrayElement QuenzPdfObjectGetArraySize
  QuenzPdfObjectGetDictionaryKey QuenzPdfObjectGetDictionarySize QuenzPdfObjectGetInteger
  QuenzPdfObjectGetReal QuenzPdfObjectGetType QuenzPdfNewUTF8LiteralString
  QuenzPdfNewFileMappingOrMemoryInputStream QuenzPdfNewMemoryInputStream QuenzPdfNewFileOutputStream
  QuenzPdfInputStreamReadN QuenzPdfInputStreamSeek QuenzPdfRegisterVerifySignatureHandlerByDll
  # seal engine: forms, fields, appearances, signing and verifying
  QuenzPdfFileGetAcroForm QuenzPdfFileNewAcroForm QuenzPdfFreeAcroForm QuenzPdfAcroFormGetSignatureFieldCount
  QuenzPdfAcroFormGetSignatureField QuenzPdfNewSignatureField QuenzPdfFreeSignatureField
  QuenzPdfSignatureFieldGetName QuenzPdfSignatureFieldGetRect QuenzPdfSignatureFieldGetPageNo
  QuenzPdfSignatureFieldHasSignature QuenzPdfSignatureFieldGetVFilter QuenzPdfSignatureFieldGetVSubFilter
  QuenzPdfSignatureFieldAddValue QuenzPdfSignatureFieldSetBitmapAP QuenzPdfSignatureFieldSign
  QuenzPdfSignatureFieldVerifySignature QuenzPdfSignatureFieldGetCertification QuenzPdfFileGetPage
  QuenzPdfFreePage QuenzPdfFileGetPageCount
  QuenzPdfOutputStreamSetFileDescriptor
  # verification handler: outputs and the signed-bytes stream
  QuenzPdfMalloc QuenzPdfInputStreamRead QuenzPdfInputStreamGetLength QuenzPdfInputStreamTell
)
missing=0
for name in "${required[@]}"; do
  grep -qx "$name" "$list" || { echo "missing from $list: $name"; missing=1; }
done
[ $missing -eq 0 ] && echo "${#required[@]} required exports listed"
