/*
 * libQuenzPdf: parse, change and write PDF objects and streams.
 *
 * RESULT CODES
 *   Every function that does not create a handle returns an int: 0 on
 *   success, a negative QUENZ_PDF_E_* code on failure. Functions that create
 *   a handle return it, or NULL on failure, without a code. A few getters say
 *   otherwise in their comment. The library keeps no last error and has no
 *   message table. A code coming from a lower layer (an input stream
 *   callback, a filter handler) is passed up unchanged.
 *
 * WHO FREES WHAT
 *   - Every buffer or text the library hands out comes from its replaceable
 *     allocator (QuenzPdfSetMemoryAllocator) and is freed with
 *     QuenzPdfFreeMemory. Never free it with free().
 *   - Objects, input streams and output streams are reference-counted. A new
 *     handle holds one reference, owned by its creator; *Dup adds one; *Free
 *     gives one up and the last release destroys the record. Getters that
 *     hand out an object hand out a new reference; getters that hand out a
 *     name or key text hand out a pointer into the object, valid while the
 *     object lives.
 *   - Every handle taken from a document is released before the document is
 *     freed: freeing a document frees its whole object graph at once.
 *
 * THREADS
 *   The library starts no threads. Reference counts are atomic, so handles
 *   may be taken and released from several threads; a document with its
 *   objects and streams is used by one thread at a time. The handler
 *   registries (quenz_pdf_handler.h) may be used from any thread.
 *
 * TEXT
 *   Texts cross this interface as UTF-8. Numbers are exact decimals, never
 *   doubles: a number read from a file keeps its original text and is
 *   written back byte for byte.
 */
#ifndef QUENZ_PDF_H
#define QUENZ_PDF_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define QUENZ_PDF_API __attribute__((visibility("default")))
#else
#define QUENZ_PDF_API
#endif

/* ---- Result codes ------------------------------------------------------ */
#define QUENZ_PDF_OK 0
#define QUENZ_PDF_E_GENERAL (-1)  /* no more specific code; also nesting deeper than 256 */
#define QUENZ_PDF_E_ARGUMENT (-2) /* a required pointer is NULL, a value out of its range */
#define QUENZ_PDF_E_PAST_END (-3) /* position past the end of the data */
#define QUENZ_PDF_E_NO_MEMORY (-4)
#define QUENZ_PDF_E_END_OF_STREAM (-5) /* the data ended before the requested bytes */
#define QUENZ_PDF_E_COPY_SHORT (-6)
#define QUENZ_PDF_E_BAD_HEADER (-10)
#define QUENZ_PDF_E_BAD_TRAILER (-11)
#define QUENZ_PDF_E_BAD_STARTXREF (-12)
#define QUENZ_PDF_E_BAD_XREF (-13)
#define QUENZ_PDF_E_BAD_NULL (-14) /* a word starting with n is not "null" */
#define QUENZ_PDF_E_BAD_TRUE (-15)
#define QUENZ_PDF_E_BAD_FALSE (-16)
#define QUENZ_PDF_E_NO_DIGITS (-17) /* a number without digits */
#define QUENZ_PDF_E_BAD_NAME_ESCAPE (-18)
#define QUENZ_PDF_E_BAD_HEX_STRING (-20)
#define QUENZ_PDF_E_NOT_ARRAY (-21)
#define QUENZ_PDF_E_KEY_NOT_NAME (-22)
#define QUENZ_PDF_E_BAD_INDIRECT (-23)
#define QUENZ_PDF_E_UNRESOLVED (-24) /* a reference cannot be (or was not) resolved */
#define QUENZ_PDF_E_NOT_DICTIONARY (-25)
#define QUENZ_PDF_E_NOT_FOUND (-26)
#define QUENZ_PDF_E_NOT_BOOLEAN (-27)
#define QUENZ_PDF_E_NOT_INTEGER (-28) /* also: an integer value too large for 64 bits */
#define QUENZ_PDF_E_NOT_NUMBER (-29)
#define QUENZ_PDF_E_STREAM_SYNTAX (-30)
#define QUENZ_PDF_E_NOT_NAME (-31)
#define QUENZ_PDF_E_NOT_STRING (-32)
#define QUENZ_PDF_E_INDEX (-33)
#define QUENZ_PDF_E_NOT_STREAM (-34)
#define QUENZ_PDF_E_NO_CATALOG (-35)
#define QUENZ_PDF_E_LOCK (-36)
#define QUENZ_PDF_E_UNLOCK (-37)
#define QUENZ_PDF_E_NO_FILTER (-38)      /* the stream has no Filter (and is not encrypted) */
#define QUENZ_PDF_E_FILTER_REFUSED (-39) /* a filter handler could not make its instance */
#define QUENZ_PDF_E_NO_FILTER_HANDLER (-40)
#define QUENZ_PDF_E_BAD_FILTER (-41) /* Filter is neither a name nor a non-empty array */
#define QUENZ_PDF_E_BAD_DECODE_PARMS (-42)
#define QUENZ_PDF_E_CANNOT_DECODE (-43)
#define QUENZ_PDF_E_CANNOT_ENCODE (-44)
#define QUENZ_PDF_E_DECODE_NOT_STARTED (-45)
#define QUENZ_PDF_E_NOT_XREF (-46)
#define QUENZ_PDF_E_BAD_XREF_STREAM (-47)
#define QUENZ_PDF_E_NOT_INDIRECT (-48)
#define QUENZ_PDF_E_BAD_UTF16 (-49)
#define QUENZ_PDF_E_BAD_PDFDOC (-50)
#define QUENZ_PDF_E_BAD_PREDICTOR (-52)
#define QUENZ_PDF_E_NO_INPUT (-54)
#define QUENZ_PDF_E_NO_TRAILER (-55)
#define QUENZ_PDF_E_LIBRARY_LOAD (-56)
#define QUENZ_PDF_E_LIBRARY_SYMBOL (-57)
#define QUENZ_PDF_E_NO_USER_PASSWORD_CHECK (-59)  /* the cipher handler cannot check user passwords */
#define QUENZ_PDF_E_NO_OWNER_PASSWORD_CHECK (-60) /* nor owner passwords */
#define QUENZ_PDF_E_CANNOT_DECRYPT (-61)
#define QUENZ_PDF_E_NO_HANDLER_ACCEPTS (-62) /* no registered cipher handler takes the Encrypt dictionary */
#define QUENZ_PDF_E_BAD_ENCRYPT (-63)        /* the trailer's Encrypt is unreadable or of the wrong kind */
#define QUENZ_PDF_E_NO_CIPHER_HANDLER (-64)
#define QUENZ_PDF_E_PASSWORD_REQUIRED (-65)
#define QUENZ_PDF_E_WRONG_PASSWORD (-67)
#define QUENZ_PDF_E_UNSUPPORTED_CRYPT (-69)
#define QUENZ_PDF_E_BAD_AES_DATA (-70) /* AES-CBC data too short or badly padded */
#define QUENZ_PDF_E_NOT_STANDARD_SECURITY (-72)
#define QUENZ_PDF_E_NO_RANDOM_HANDLER (-73)
#define QUENZ_PDF_E_RANDOM_SOURCE (-74)
#define QUENZ_PDF_E_INFO_VALUE (-75)
#define QUENZ_PDF_E_BAD_UTF8 (-76)
#define QUENZ_PDF_E_NOTHING_TO_SAVE (-77) /* no output stream or no object waiting for the update */
#define QUENZ_PDF_E_CREATE_OUTPUT (-78)   /* the output cannot be created, or is the parsed input file */
#define QUENZ_PDF_E_OFFSET_TOO_LARGE (-79)
#define QUENZ_PDF_E_NO_ACROFORM (-81) /* the catalog has no AcroForm; a Widget field without a form */
#define QUENZ_PDF_E_NO_FIELDS (-82)   /* the AcroForm has no Fields */
#define QUENZ_PDF_E_CONTENTS_PLACEHOLDER \
    (-83) /* the signature's Contents placeholder is not where it was written */
#define QUENZ_PDF_E_BYTERANGE_PLACEHOLDER (-84) /* the ByteRange placeholder is missing or too short */
#define QUENZ_PDF_E_SIGNATURE_TOO_LONG (-85)    /* the signing callback reported more bytes than reserved */
#define QUENZ_PDF_E_BAD_UPDATE_NUMBER (-86)     /* an update object's generation is above 65535 or unusable */
#define QUENZ_PDF_E_FIELD_NOT_INDIRECT (-88)    /* a field to sign is not an indirect object */
#define QUENZ_PDF_E_NO_SIGNATURE (-89)          /* the field has no V */
#define QUENZ_PDF_E_BAD_SIGNATURE_DICT (-90)    /* the field's V cannot be read */
#define QUENZ_PDF_E_NO_SUBFILTER (-91)
#define QUENZ_PDF_E_BAD_BYTERANGE (-92)         /* ByteRange missing, empty, odd, not integers, negative */
#define QUENZ_PDF_E_BAD_CONTENTS (-93)          /* the signature value cannot be read */
#define QUENZ_PDF_E_NO_VERIFY_HANDLER (-94)     /* no registered verification handler takes the SubFilter */
#define QUENZ_PDF_E_BYTERANGE_MISMATCH (-95)    /* ByteRange is not [0 b1 b2 b3] framing the Contents value */
#define QUENZ_PDF_E_CHANGED_AFTER_SIGNING (-96) /* later revisions change what the signature signed */
#define QUENZ_PDF_E_NO_IMAGE_HANDLER (-97)      /* no image handler accepts the picture */
#define QUENZ_PDF_E_REVISION_UNREADABLE \
    (-98) /* a revision after the signature cannot be read, or its field tree walked, for the check */
#define QUENZ_PDF_E_HEX_ENCODE_MODE (-99)
#define QUENZ_PDF_E_HEX_DATA (-100)
#define QUENZ_PDF_E_HEX_NO_END (-101)
#define QUENZ_PDF_E_FLATE_COLUMNS (-102)
#define QUENZ_PDF_E_FLATE_ENCODE (-103)
#define QUENZ_PDF_E_FLATE_DECODE (-104) /* also: decoded data above the size ceiling */
#define QUENZ_PDF_E_BAD_BMP (-105)      /* BMP rows do not fill the file exactly; too many pixels */
#define QUENZ_PDF_E_BAD_GIF (-107)      /* GIF structure malformed; too many pixels */
#define QUENZ_PDF_E_NO_SIGNER_CERTIFICATE \
    (-108)                                 /* a handler found a signature valid without naming its signer */
#define QUENZ_PDF_E_BAD_RECT (-110)        /* a rectangle coordinate is not a number; Rect not four numbers */
#define QUENZ_PDF_E_BAD_XREFSTM (-111)     /* a trailer's XRefStm is not a positive offset */
#define QUENZ_PDF_E_ACROFORM_EXISTS (-114) /* the catalog already has an AcroForm */
#define QUENZ_PDF_E_BAD_ROOT (-115)        /* the trailer's Root cannot be read */
#define QUENZ_PDF_E_COPY_DECLINED (-116)   /* an output stream's copy-all callback declines */
#define QUENZ_PDF_E_BAD_LZW (-117)         /* GIF LZW data malformed */
/* Text search (QuenzPdfNewSearchTextIterator and its handlers) */
#define QUENZ_PDF_E_BAD_CONTENT                                                                              \
    (-119)                             /* page content malformed, nested deeper than 64, or 4 GiB or longer; \
                                          also a matrix or position that is no longer finite */
#define QUENZ_PDF_E_TF_OPERANDS (-121) /* Tf without a font name and a size */
#define QUENZ_PDF_E_TD_OPERANDS (-122) /* Td or TD without two numbers */
#define QUENZ_PDF_E_TM_OPERANDS (-123) /* Tm without six numbers */
#define QUENZ_PDF_E_SHOW_OPERANDS (-124)      /* Tj, ' or " without a font or a string */
#define QUENZ_PDF_E_NO_SEARCH_HANDLER (-127)  /* the iterator has no search-text handler */
#define QUENZ_PDF_E_SEARCH_NOT_STARTED (-128) /* a result asked before the first QuenzPdfSearchNextText */
#define QUENZ_PDF_E_FONT_NOT_FOUND (-129)     /* the font name is not in the page's resources */
#define QUENZ_PDF_E_UNSUPPORTED_FONT (-130)   /* no search-text font handler reads the font */
#define QUENZ_PDF_E_TJ_OPERAND (-131)         /* TJ without an array of strings and numbers */
#define QUENZ_PDF_E_NO_MATCH (-132)           /* no current match */
#define QUENZ_PDF_E_NO_FONT_BBOX (-133)
#define QUENZ_PDF_E_BAD_FONT_BBOX (-134)    /* FontBBox is not an array of four numbers */
#define QUENZ_PDF_E_BAD_TOUNICODE (-141)    /* a font's ToUnicode CMap malformed */
#define QUENZ_PDF_E_TOUNICODE_CODE (-143)   /* a shown code matches no codespace range of the ToUnicode map */
#define QUENZ_PDF_E_NO_WIDTHS (-145)        /* a simple font without widths that is not a standard font */
#define QUENZ_PDF_E_TOUNICODE_SPLIT (-146)  /* the ToUnicode map splits the bytes unlike the font */
#define QUENZ_PDF_E_UNKNOWN_ENCODING (-147) /* an encoding or CMap name the font handler does not know */
#define QUENZ_PDF_E_BAD_ENCODING (-148)     /* Encoding is neither a name nor a dictionary */
#define QUENZ_PDF_E_CMAP_CODE (-150)        /* a shown code matches no codespace range of the font's CMap */
#define QUENZ_PDF_E_BAD_CID_WIDTHS (-152)   /* malformed W of a CIDFont */
#define QUENZ_PDF_E_UNKNOWN_CID_SYSTEM (-153) /* CIDSystemInfo is neither Adobe-GB1 nor Adobe-Identity */
#define QUENZ_PDF_E_NO_FONT_RECORD (-156) /* the font handler has not accepted the font for the document */
#define QUENZ_PDF_E_NOT_IMAGE (-157)      /* not a stream with Type XObject and Subtype Image */
#define QUENZ_PDF_E_NOT_DIRECT_STREAM (-158)
#define QUENZ_PDF_E_CANNOT_ENCRYPT (-159)
#define QUENZ_PDF_E_PERMISSION (-160) /* the document's permissions forbid the change */
/* The text search's page walk */
#define QUENZ_PDF_E_PAGE_REPEATED (-161) /* the page tree leads back to a page (one listed twice) */
#define QUENZ_PDF_E_NOT_IN_PARENT (-162) /* a page or Pages node is not among the Kids of its Parent */

/* ---- Handles ----------------------------------------------------------- */
typedef struct QuenzPdfFile_st QuenzPdfFile_st;
typedef struct QuenzPdfObject_st QuenzPdfObject_st;
typedef struct QuenzPdfInputStream_st QuenzPdfInputStream_st;
typedef struct QuenzPdfOutputStream_st QuenzPdfOutputStream_st;
typedef struct QuenzPdfPage_st QuenzPdfPage_st;
typedef struct QuenzPdfAcroForm_st QuenzPdfAcroForm_st;
typedef struct QuenzPdfSignatureField_st QuenzPdfSignatureField_st;
typedef struct QuenzPdfSearchTextIterator_st QuenzPdfSearchTextIterator_st;

/* ---- Object type codes (QuenzPdfObjectGetType) --------------------------
 * The low byte is the kind. A reference carries bit 0x1000 and, once its
 * target is known, the target's kind; an indirect object carries 0x2000 and
 * the kind of its value. */
#define QUENZ_PDF_BOOLEAN 1u
#define QUENZ_PDF_INTEGER 2u
#define QUENZ_PDF_REAL 3u
#define QUENZ_PDF_STRING 4u
#define QUENZ_PDF_NAME 5u
#define QUENZ_PDF_ARRAY 6u
#define QUENZ_PDF_DICTIONARY 7u
#define QUENZ_PDF_STREAM 8u
#define QUENZ_PDF_NULL 9u
#define QUENZ_PDF_KIND_MASK 0xFFu
#define QUENZ_PDF_REFERENCE_BIT 0x1000u
#define QUENZ_PDF_INDIRECT_BIT 0x2000u

/* String forms (QuenzPdfObjectGetStringType). */
#define QUENZ_PDF_STRING_LITERAL 1u
#define QUENZ_PDF_STRING_HEXADECIMAL 2u

/* ---- Memory ------------------------------------------------------------ */
typedef void* (*QuenzPdfAllocateFunc)(void* userData, uint64_t size);
typedef void (*QuenzPdfDeallocateFunc)(void* userData, void* pointer);

/* Replaces the allocator. Both functions are required (-1 otherwise, and the
 * previous hooks stay). Not locked: call it before any other use of the
 * library; memory must be freed by the pair that allocated it. */
QUENZ_PDF_API int QuenzPdfSetMemoryAllocator(void* userData, QuenzPdfAllocateFunc allocate,
                                             QuenzPdfDeallocateFunc deallocate);
/* A block from the library's allocator (a size of 0 gives a usable block). */
QUENZ_PDF_API void* QuenzPdfMalloc(uint64_t size);
/* Frees what the library handed out. NULL is accepted. Returns 0. */
QUENZ_PDF_API int QuenzPdfFreeMemory(void* pointer);
/* A copy of length bytes (length < 0: of the NUL-terminated text) with a
 * NUL behind it; NULL when source is NULL or memory runs out. */
QUENZ_PDF_API char* QuenzPdfDupString(const void* source, int length);

/* ---- Growable byte buffer ----------------------------------------------
 * Embedded by its user; storage comes from the library's allocator. */
typedef struct QuenzPdfBuffer {
    uint8_t* data;
    uint64_t length;
    uint64_t capacity;
} QuenzPdfBuffer;

QUENZ_PDF_API int QuenzPdfInitBufferSize(QuenzPdfBuffer* buffer, uint64_t capacity); /* -2, -4 */
QUENZ_PDF_API int QuenzPdfInitBuffer(QuenzPdfBuffer* buffer);                        /* capacity 16 */
QUENZ_PDF_API int QuenzPdfClearBuffer(QuenzPdfBuffer* buffer);
/* Appends count bytes, growing the capacity by factors of 1.6. -1 when the
 * buffer has no storage or the length would overflow; -4 (buffer unchanged). */
QUENZ_PDF_API int QuenzPdfBufferAddData(QuenzPdfBuffer* buffer, const void* bytes, uint32_t count);
/* Hands the storage (free it with QuenzPdfFreeMemory) and the length to the
 * caller and zeroes the buffer. */
QUENZ_PDF_API int QuenzPdfBufferDetach(QuenzPdfBuffer* buffer, uint8_t** data, uint64_t* length);

/* 1 when the bytes are valid UTF-8 (surrogate code points accepted), else 0. */
QUENZ_PDF_API int QuenzPdfIsUtf8String(const uint8_t* bytes, int length);

/* ---- Documents ----------------------------------------------------------
 * A document resolves indirect references and owns the object graph read
 * from its input. An empty document (no input yet) resolves nothing.
 * Parsing reads only the end of the file and the cross-reference data;
 * objects are read when first looked up, once per document. Every object,
 * page and field taken from a document is released before the document is
 * parsed again or freed. */
QUENZ_PDF_API QuenzPdfFile_st* QuenzPdfNewPdfFile(void);
QUENZ_PDF_API int QuenzPdfFreePdfFile(QuenzPdfFile_st* file); /* NULL accepted; 0 */
/* Clears the document (keeping its output stream) and parses the stream:
 * -10 header, -12 end of file, -13 cross-reference data, -11 trailer or
 * Prev chain (also a chain that returns to itself), -55 no trailer, -35 no
 * Root, -115 Root unreadable, -63 Encrypt unreadable. The document keeps a
 * reference to the stream. An encrypted document opens with the empty
 * password when that works; an encryption no handler serves still parses. */
QUENZ_PDF_API int QuenzPdfFileParse(QuenzPdfFile_st* file, QuenzPdfInputStream_st* stream);
/* New references to the catalog and the trailer dictionary, or NULL. */
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfFileGetRootObject(QuenzPdfFile_st* file);
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfFileGetTrailerObject(QuenzPdfFile_st* file);
/* The three header characters ("1.7") and a NUL. -2, -54. */
QUENZ_PDF_API int QuenzPdfFileGetVersion(QuenzPdfFile_st* file, char version[4]);
/* Kinds of cross-reference data read: bit 0 a classic table, bit 1 a
 * cross-reference stream (both: a hybrid file). */
QUENZ_PDF_API int QuenzPdfFileGetCrossReferenceKinds(QuenzPdfFile_st* file, uint32_t* kinds);
/* The number a new indirect object would get. */
QUENZ_PDF_API int QuenzPdfFileGetNextObjectNumber(QuenzPdfFile_st* file, uint64_t* number);
/* On the document's input stream: -2, -54 without input. */
QUENZ_PDF_API int QuenzPdfFileSeek(QuenzPdfFile_st* file, uint64_t offset);
QUENZ_PDF_API int QuenzPdfFileReadN(QuenzPdfFile_st* file, void* buffer, uint32_t count);
/* An object by number: an indirect object, or for an object kept in an
 * object stream its direct value. -26 not in the cross-reference data, -24
 * unreadable (also a cycle of loads, such as a stream whose Length is
 * itself). */
QUENZ_PDF_API int QuenzPdfDereferObjectByObjectNo(QuenzPdfFile_st* file, uint64_t number, uint32_t generation,
                                                  QuenzPdfObject_st** object);
/* Like the lookup, but always an indirect object (new reference). */
QUENZ_PDF_API int QuenzPdfFileReadObject(QuenzPdfFile_st* file, uint64_t number, uint32_t generation,
                                         QuenzPdfObject_st** object);
/* Number and generation of the indirect object holding the object; -26. */
QUENZ_PDF_API int QuenzPdfFileGetObjectNoForEncrypt(QuenzPdfFile_st* file, QuenzPdfObject_st* object,
                                                    uint64_t* number, uint32_t* generation);
/* *encrypted 1 (with the holder's number and generation) when the document
 * encrypts the object's strings and stream data, else 0. */
QUENZ_PDF_API int QuenzPdfIsEncryptObject(QuenzPdfFile_st* file, QuenzPdfObject_st* object,
                                          uint32_t* encrypted, uint64_t* number, uint32_t* generation);
/* *encrypted, and *standard: 1 for the password handler (Filter Standard). */
QUENZ_PDF_API int QuenzPdfFileIsEncrypt(QuenzPdfFile_st* file, uint32_t* encrypted, uint32_t* standard);
/* Verify a password against a fresh handler; on success it replaces the
 * document's. -72 not the password handler, -62 no handler serves the
 * encryption (AES-256), -67 wrong password (the previous one keeps working). */
QUENZ_PDF_API int QuenzPdfFileVerifyUserPassword(QuenzPdfFile_st* file, const uint8_t* password,
                                                 uint32_t length);
QUENZ_PDF_API int QuenzPdfFileVerifyOwnerPassword(QuenzPdfFile_st* file, const uint8_t* password,
                                                  uint32_t length);
/* 1 when the password handler's permissions P allow every bit of rights
 * (or the owner password is known, or there is no password handler), else 0. */
QUENZ_PDF_API int QuenzPdfFileCheckStandardSecurityRight(QuenzPdfFile_st* file, uint32_t rights);

/* ---- Pages ---------------------------------------------------------------- */
/* Count of the catalog's Pages; -1 when it cannot be read. */
QUENZ_PDF_API int QuenzPdfFileGetPageCount(QuenzPdfFile_st* file);
/* The page at a 0-based index: -33 beyond the tree (also a tree that loops). */
QUENZ_PDF_API int QuenzPdfFileGetPage(QuenzPdfFile_st* file, uint32_t index, QuenzPdfPage_st** page);
/* A page handle over a page dictionary; number 0xFFFFFFFF: found in the tree. */
QUENZ_PDF_API QuenzPdfPage_st* QuenzPdfFileNewPageObject(QuenzPdfFile_st* file,
                                                         QuenzPdfObject_st* pageDictionary, uint32_t number);
QUENZ_PDF_API QuenzPdfPage_st* QuenzPdfPageDup(QuenzPdfPage_st* page);
QUENZ_PDF_API int QuenzPdfFreePage(QuenzPdfPage_st* page); /* NULL accepted; 0 */
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfPageGetObject(QuenzPdfPage_st* page);
QUENZ_PDF_API uint32_t QuenzPdfPageGetPageNo(QuenzPdfPage_st* page); /* 0xFFFFFFFF for NULL */
/* Rotate of the page or the nearest ancestor with one (0 when none), as
 * found (not normalised). */
QUENZ_PDF_API int QuenzPdfPageGetRotate(QuenzPdfFile_st* file, QuenzPdfObject_st* pageDictionary,
                                        int64_t* rotate);

/* ---- Incremental updates -------------------------------------------------
 * Changed and new indirect objects are queued, then appended behind a copy
 * of the parsed bytes with their own cross-reference data (the kinds the
 * document has) and a trailer whose Prev is the previous section. The input
 * bytes are never rewritten. */
QUENZ_PDF_API int QuenzPdfFileSetOutputStream(QuenzPdfFile_st* file, QuenzPdfOutputStream_st* stream);
/* A resolved reference numbered with the next free object number (not
 * queued); NULL on failure. */
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfNewIndirectReference(QuenzPdfFile_st* file,
                                                              QuenzPdfObject_st* object);
/* Queues a reference or indirect object (-48 otherwise); a later object of
 * the same number replaces the queued one. */
QUENZ_PDF_API int QuenzPdfFileAddUpdateObject(QuenzPdfFile_st* file, QuenzPdfObject_st* object);
/* Writes what is queued: -77 nothing to write or no output stream, -78 the
 * output is the parsed input file (left unchanged), -86 a generation above
 * 65535, -79 an offset above ten digits. targetOffset (optional) receives
 * where target's "N G obj" begins in the output. */
QUENZ_PDF_API int QuenzPdfFileSaveUpdateEx(QuenzPdfFile_st* file, QuenzPdfObject_st* target,
                                           uint64_t* targetOffset);
QUENZ_PDF_API int QuenzPdfFileSaveUpdate(QuenzPdfFile_st* file);
/* The update part alone (objects, cross-reference data, trailer) to stream. */
QUENZ_PDF_API int QuenzPdfFileSaveUpdatePart(QuenzPdfFile_st* file, QuenzPdfOutputStream_st* stream,
                                             QuenzPdfObject_st* target, uint64_t* targetOffset);
/* Sets an Info entry (UTF-8 value; key Trapped: a name) and queues Info.
 * -160 the permissions forbid it, -76 not UTF-8. */
QUENZ_PDF_API int QuenzPdfFileSetDocumentInformation(QuenzPdfFile_st* file, const char* key,
                                                     const char* utf8Value);

/* ---- Input streams ------------------------------------------------------ */
typedef int (*QuenzPdfStreamReadFunc)(void* context, uint8_t* buffer, uint32_t count, uint32_t* got);
typedef int (*QuenzPdfStreamSeekFunc)(void* context, uint64_t offset);
typedef int (*QuenzPdfStreamTellFunc)(void* context, uint64_t* offset);
typedef int (*QuenzPdfStreamLengthFunc)(void* context, uint64_t* length);
typedef int (*QuenzPdfStreamCloseFunc)(void* context);

/* A stream over the caller's source. All five callbacks are required (NULL
 * otherwise). read stores how many bytes it copied in *got (0 at the end);
 * close releases the context when the last reference goes. */
QUENZ_PDF_API QuenzPdfInputStream_st* QuenzPdfNewInputStream(void* context, QuenzPdfStreamReadFunc read,
                                                             QuenzPdfStreamSeekFunc seek,
                                                             QuenzPdfStreamTellFunc tell,
                                                             QuenzPdfStreamLengthFunc length,
                                                             QuenzPdfStreamCloseFunc close);
QUENZ_PDF_API int QuenzPdfInputStreamRead(QuenzPdfInputStream_st* stream, void* buffer, uint32_t count,
                                          uint32_t* got);
/* Exactly count bytes; -5 when the data ends first (the bytes read so far
 * are in the buffer). */
QUENZ_PDF_API int QuenzPdfInputStreamReadN(QuenzPdfInputStream_st* stream, void* buffer, uint32_t count);
QUENZ_PDF_API int QuenzPdfInputStreamSeek(QuenzPdfInputStream_st* stream, uint64_t offset);
QUENZ_PDF_API int QuenzPdfInputStreamTell(QuenzPdfInputStream_st* stream, uint64_t* offset);
QUENZ_PDF_API int QuenzPdfInputStreamGetLength(QuenzPdfInputStream_st* stream, uint64_t* length);
/* Reads exactly count bytes and seeks back (not on a failed read). */
QUENZ_PDF_API int QuenzPdfInputStreamPeek(QuenzPdfInputStream_st* stream, void* buffer, uint32_t count);
QUENZ_PDF_API int QuenzPdfInputStreamSeekBack(QuenzPdfInputStream_st* stream, uint32_t count); /* -1 */
QUENZ_PDF_API int QuenzPdfInputStreamSkip(QuenzPdfInputStream_st* stream, uint32_t count);     /* -1 */
/* LF, CR or CR LF gives 0; anything else (consumed) or the end gives -1. */
QUENZ_PDF_API int QuenzPdfInputStreamSkipEOL(QuenzPdfInputStream_st* stream);
/* Skips through the next LF, CR or CR LF; -5 at the end of the data. */
QUENZ_PDF_API int QuenzPdfInputStreamSkipNextLine(QuenzPdfInputStream_st* stream);
/* 1 at the end of the data, else 0. */
QUENZ_PDF_API int QuenzPdfInputStreamIsEOS(QuenzPdfInputStream_st* stream);
QUENZ_PDF_API QuenzPdfInputStream_st* QuenzPdfInputStreamDup(QuenzPdfInputStream_st* stream);
/* Releases one reference; the last one closes the stream and returns close's
 * result. NULL gives 0. */
QUENZ_PDF_API int QuenzPdfFreeInputStream(QuenzPdfInputStream_st* stream);
QUENZ_PDF_API void* QuenzPdfInputStreamGetContext(QuenzPdfInputStream_st* stream);

/* The file streams open regular files only (NULL for anything else, a FIFO
 * included, without waiting for it). */
/* Reads a file through the descriptor with an internal read-ahead buffer.
 * Memory does not grow with the file; a file shortened under the reader
 * reads as ending early (-5 from the exact reads). */
QUENZ_PDF_API QuenzPdfInputStream_st* QuenzPdfNewFileInputStream(const char* path);
/* Maps the whole file read-only (an empty file cannot be mapped: NULL). A
 * mapped file that another process shortens kills the reader with SIGBUS:
 * read files that others may change through QuenzPdfNewFileInputStream. */
QUENZ_PDF_API QuenzPdfInputStream_st* QuenzPdfNewFileMappingInputStream(const char* path);
/* Maps a file larger than mapAbove bytes, reads a smaller one into memory;
 * an empty file gives NULL. */
QUENZ_PDF_API QuenzPdfInputStream_st* QuenzPdfNewFileMappingOrMemoryInputStream(const char* path,
                                                                                uint64_t mapAbove);
/* The length bytes at data + offset. copy != 0: the stream keeps its own copy;
 * copy == 0: it reads the caller's block, which must outlive it. */
QUENZ_PDF_API QuenzPdfInputStream_st* QuenzPdfNewMemoryInputStream(const void* data, uint32_t offset,
                                                                   uint64_t length, int copy);
/* Takes ownership of block (allocated with QuenzPdfMalloc) on success only. */
QUENZ_PDF_API QuenzPdfInputStream_st* QuenzPdfNewMemoryInputStreamAttach(uint8_t* block, uint32_t offset,
                                                                         uint64_t length);

/* ---- Output streams ----------------------------------------------------- */
typedef int (*QuenzPdfStreamOpenFunc)(void* context);
typedef int (*QuenzPdfStreamWriteFunc)(void* context, const uint8_t* bytes, uint32_t count);
typedef int (*QuenzPdfStreamCopyAllFunc)(void* context, QuenzPdfInputStream_st* input);

/* A sink over the caller's context. Every callback except copyAll is
 * required. copyAll may answer -116 to decline. */
QUENZ_PDF_API QuenzPdfOutputStream_st* QuenzPdfNewOutputStream(
    void* context, QuenzPdfStreamOpenFunc open, QuenzPdfStreamWriteFunc write, QuenzPdfStreamCloseFunc close,
    QuenzPdfStreamCopyAllFunc copyAll, QuenzPdfStreamReadFunc read, QuenzPdfStreamSeekFunc seek,
    QuenzPdfStreamLengthFunc length, QuenzPdfStreamTellFunc tell);
/* Starts the sink afresh (a file is created or truncated). */
QUENZ_PDF_API int QuenzPdfOpenOutputStream(QuenzPdfOutputStream_st* stream);
QUENZ_PDF_API int QuenzPdfOutputStreamWrite(QuenzPdfOutputStream_st* stream, const void* bytes,
                                            uint32_t count);
QUENZ_PDF_API int QuenzPdfOutputStreamSeek(QuenzPdfOutputStream_st* stream, uint64_t offset);
QUENZ_PDF_API int QuenzPdfOutputStreamRead(QuenzPdfOutputStream_st* stream, void* buffer, uint32_t count,
                                           uint32_t* got);
QUENZ_PDF_API int QuenzPdfOutputStreamReadN(QuenzPdfOutputStream_st* stream, void* buffer, uint32_t count);
QUENZ_PDF_API int QuenzPdfOutputStreamGetLength(QuenzPdfOutputStream_st* stream, uint64_t* length);
QUENZ_PDF_API QuenzPdfOutputStream_st* QuenzPdfOutputStreamDup(QuenzPdfOutputStream_st* stream);
QUENZ_PDF_API int QuenzPdfFreeOutputStream(QuenzPdfOutputStream_st* stream);
/* Tells the library that the stream's callbacks write to, and read from, the
 * regular file open on fd (read and write) at the descriptor's file offset.
 * A save may then have the kernel copy the document's unchanged bytes into
 * it (copy_file_range) and have the signing callback read them back from
 * it. The descriptor stays the caller's and must stay open while the stream
 * is used; -1 withdraws it. */
QUENZ_PDF_API int QuenzPdfOutputStreamSetFileDescriptor(QuenzPdfOutputStream_st* stream, int fd);
/* An input stream reading back what was written. It holds no reference to
 * the output stream: release it first. */
QUENZ_PDF_API QuenzPdfInputStream_st* QuenzPdfGetInputStreamFromOutputStream(QuenzPdfOutputStream_st* stream);
/* Nothing is created until the stream is opened. */
QUENZ_PDF_API QuenzPdfOutputStream_st* QuenzPdfNewFileOutputStream(const char* path);
QUENZ_PDF_API QuenzPdfOutputStream_st* QuenzPdfNewMemoryOutputStream(uint32_t initialCapacity);
/* The bytes written so far, still owned by the stream (memory streams only). */
QUENZ_PDF_API int QuenzPdfMemoryOutputStreamPeek(QuenzPdfOutputStream_st* stream, const uint8_t** data,
                                                 uint64_t* length);

/* ---- Objects: constructors (count 1, or NULL) --------------------------- */
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfNewNull(void);
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfNewBoolean(int value);
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfNewInteger(int64_t value);
/* sign must be +1 or -1. fractionDigits 0 with fraction 0 makes an integer.
 * NULL for fractionDigits 0 with a fraction, a fraction with more digits
 * than fractionDigits, or more than 19 fraction digits. */
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfNewReal(int sign, uint64_t integerPart, uint32_t fraction,
                                                 uint32_t fractionDigits);
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfNewName(QuenzPdfFile_st* file, const char* text);
/* A literal string of UTF-8 text, written in PDFDocEncoding-compatible ASCII
 * or as UTF-16BE. owner: the indirect object whose number encrypts it, or
 * NULL; it must outlive the string. */
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfNewUTF8LiteralString(QuenzPdfFile_st* file, QuenzPdfObject_st* owner,
                                                              const char* utf8);
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfNewHexadecimalString(QuenzPdfFile_st* file, QuenzPdfObject_st* owner,
                                                              const uint8_t* bytes, uint32_t length);
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfNewArray(void);
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfNewDictionary(void);

/* ---- Objects: type and values -------------------------------------------
 * The getters read through an indirect object or a resolved reference; an
 * unresolved reference gives -24. */
QUENZ_PDF_API uint32_t QuenzPdfObjectGetType(QuenzPdfObject_st* object); /* 0xFFFFFFFF for NULL */
QUENZ_PDF_API int QuenzPdfObjectIsNull(QuenzPdfObject_st* object);       /* 1 or 0 */
QUENZ_PDF_API int QuenzPdfObjectGetBoolean(QuenzPdfObject_st* object, uint32_t* value);
/* Integer value; a real gives sign x integer part. -28 also when the value
 * does not fit in 64 bits. */
QUENZ_PDF_API int QuenzPdfObjectGetInteger(QuenzPdfObject_st* object, int64_t* value);
QUENZ_PDF_API int QuenzPdfObjectGetName(QuenzPdfObject_st* object, const char** text);
/* Number and generation of a reference or indirect object; -48 otherwise. */
QUENZ_PDF_API int QuenzPdfGetObjectNumber(QuenzPdfObject_st* object, uint64_t* number, uint32_t* generation);

/* ---- References ---------------------------------------------------------- */
/* Resolves a reference through the document: 0, or -24 (also on every later
 * try after a failure); -1 without a document. */
QUENZ_PDF_API int QuenzPdfDereferObject(QuenzPdfFile_st* file, QuenzPdfObject_st* reference);
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfDeepCopyIndirectReference(QuenzPdfFile_st* file,
                                                                   QuenzPdfObject_st* object);
/* A new reference to the indirect object that holds the object, or NULL
 * (none, or a value of the document's trailer). */
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfGetParentObjectForEncrypt(QuenzPdfFile_st* file,
                                                                   QuenzPdfObject_st* object);

/* ---- Arrays (-21 for another kind) -------------------------------------- */
QUENZ_PDF_API int QuenzPdfArrayAddElement(QuenzPdfObject_st* array, QuenzPdfObject_st* object);
QUENZ_PDF_API int QuenzPdfArrayInsertElement(QuenzPdfObject_st* array, uint32_t index,
                                             QuenzPdfObject_st* object);
QUENZ_PDF_API int QuenzPdfObjectGetArraySize(QuenzPdfObject_st* array, uint32_t* count);
/* A new reference to the element (a reference element is resolved first and
 * handed out itself). -33 beyond the end. */
QUENZ_PDF_API int QuenzPdfObjectGetArrayElement(QuenzPdfFile_st* file, QuenzPdfObject_st* array,
                                                uint32_t index, QuenzPdfObject_st** element);
QUENZ_PDF_API int QuenzPdfArrayDelete(QuenzPdfObject_st* array, uint32_t index);

/* ---- Dictionaries (-25 for another kind) ---------------------------------
 * Keys iterate by bucket (11 buckets of a fixed hash), then in the order
 * added; replacing a value keeps the key's place. */
QUENZ_PDF_API int QuenzPdfDictionaryAdd(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary, const char* key,
                                        QuenzPdfObject_st* object);
/* A new reference to the value; -26 when absent. A reference value is
 * resolved first (without a document: -1). */
QUENZ_PDF_API int QuenzPdfDictionaryGetValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary,
                                             const char* key, QuenzPdfObject_st** value);
QUENZ_PDF_API int QuenzPdfDictionaryDelete(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary,
                                           const char* key);
QUENZ_PDF_API int QuenzPdfObjectGetDictionarySize(QuenzPdfObject_st* dictionary, uint32_t* count);
QUENZ_PDF_API int QuenzPdfObjectGetDictionaryKey(QuenzPdfObject_st* dictionary, uint32_t index,
                                                 const char** key);
QUENZ_PDF_API int QuenzPdfAddNameInDictionary(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary,
                                              const char* key, const char* name);
QUENZ_PDF_API int QuenzPdfAddIntegerInDictionary(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary,
                                                 const char* key, int64_t value);

/* Typed getters of a dictionary entry. Codes of the lookup pass through
 * (-26 absent); the Default forms store the default for an absent key. */
QUENZ_PDF_API int QuenzPdfDictionaryGetIntValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary,
                                                const char* key, int64_t* value);
QUENZ_PDF_API int QuenzPdfDictionaryGetDefaultIntValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary,
                                                       const char* key, int64_t defaultValue, int64_t* value);
/* The pointer stays valid while the dictionary holds the entry. */
QUENZ_PDF_API int QuenzPdfDictionaryGetNameValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary,
                                                 const char* key, const char** text);
QUENZ_PDF_API int QuenzPdfDictionaryGetBooleanValue(QuenzPdfFile_st* file, QuenzPdfObject_st* dictionary,
                                                    const char* key, uint32_t* value);
QUENZ_PDF_API int QuenzPdfDictionaryGetDefaultBooleanValue(QuenzPdfFile_st* file,
                                                           QuenzPdfObject_st* dictionary, const char* key,
                                                           uint32_t defaultValue, uint32_t* value);

/* ---- Release -------------------------------------------------------------- */
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfObjectDup(QuenzPdfObject_st* object);
/* Releases one reference (NULL accepted); 0. */
QUENZ_PDF_API int QuenzPdfFreeObject(QuenzPdfObject_st* object);
/* Destroys everything reachable from the object whatever the counts. */
QUENZ_PDF_API int QuenzPdfForceFreeObject(QuenzPdfObject_st* object);

/* ---- Real numbers ---------------------------------------------------------- */
QUENZ_PDF_API int QuenzPdfObjectGetReal(QuenzPdfObject_st* object, double* value);
/* The decimal text of an integer or real (free with QuenzPdfFreeMemory). */
QUENZ_PDF_API int QuenzPdfObjectGetRealString(QuenzPdfObject_st* object, char** text);
/* An integer or real from decimal text such as "-12", "0.05", "5.", ".5";
 * NULL for anything else (blanks, exponents). */
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfNewRealString(const char* text);
/* The value printed with that many decimals (at most 64), independent of the
 * process locale. */
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfNewRealFromDouble(uint32_t decimals, double value);
/* Exact a + b and a - b; NULL when an operand is not a number or the result
 * cannot be held exactly. */
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfRealAdd(QuenzPdfObject_st* a, QuenzPdfObject_st* b);
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfRealSub(QuenzPdfObject_st* a, QuenzPdfObject_st* b);

/* ---- Strings ---------------------------------------------------------------- */
QUENZ_PDF_API int QuenzPdfObjectGetStringType(QuenzPdfObject_st* string, uint32_t* form);
/* The value bytes (decrypted when the document encrypts the string). */
QUENZ_PDF_API int QuenzPdfObjectGetStringValue(QuenzPdfFile_st* file, QuenzPdfObject_st* string,
                                               uint8_t** bytes, uint32_t* length);
/* The string as UTF-8 (PDFDocEncoding or UTF-16BE decoded); -49, -50. */
QUENZ_PDF_API int QuenzPdfObjectGetStringText(QuenzPdfFile_st* file, QuenzPdfObject_st* string, char** utf8,
                                              uint32_t* length);
/* Sets the owner and, in an encrypted document, replaces the value by its
 * ciphertext (written in hexadecimal). */
QUENZ_PDF_API int QuenzPdfStringEncrypt(QuenzPdfFile_st* file, QuenzPdfObject_st* owner,
                                        QuenzPdfObject_st* string);

/* ---- Object syntax ---------------------------------------------------------- */
QUENZ_PDF_API int QuenzPdfIsWhiteSpace(int byte);
QUENZ_PDF_API int QuenzPdfIsDelimiter(int byte);
/* Skips white space and comments; 0 also at the end of the data, -5 for a
 * comment that runs to the end. */
QUENZ_PDF_API int QuenzPdfSkipWhiteSpace(QuenzPdfInputStream_st* stream);
/* Parses one object at the stream's position and leaves the stream behind it.
 * plain != 0 marks its strings as plaintext (read from an object stream).
 * owner: the container or indirect object the value belongs to, or NULL.
 * Nesting deeper than 256 gives -1. A stream object parsed from a stream
 * that is not the document's input keeps a reference to that stream. */
QUENZ_PDF_API int QuenzPdfReadObject(int plain, QuenzPdfFile_st* file, QuenzPdfInputStream_st* stream,
                                     QuenzPdfObject_st* owner, QuenzPdfObject_st** object);
/* Decimal digits as a 32-bit number and their count; -1 (digits consumed)
 * when more than nine digits cannot be held in 32 bits exactly. */
QUENZ_PDF_API int QuenzPdfReadFractionalPart(QuenzPdfInputStream_st* stream, uint32_t* fraction,
                                             uint32_t* digits);

/* The written forms, appended to a buffer. file may be NULL. */
QUENZ_PDF_API int QuenzPdfWriteObjectInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file,
                                              QuenzPdfObject_st* object);
QUENZ_PDF_API int QuenzPdfWriteBooleanInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file,
                                               QuenzPdfObject_st* object);
QUENZ_PDF_API int QuenzPdfWriteIntegerInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file,
                                               QuenzPdfObject_st* object);
QUENZ_PDF_API int QuenzPdfWriteRealInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file,
                                            QuenzPdfObject_st* object);
QUENZ_PDF_API int QuenzPdfWriteNameInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file,
                                            QuenzPdfObject_st* object);
QUENZ_PDF_API int QuenzPdfWriteNullInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file,
                                            QuenzPdfObject_st* object);
QUENZ_PDF_API int QuenzPdfWriteStringInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file,
                                              QuenzPdfObject_st* object);
QUENZ_PDF_API int QuenzPdfWriteArrayInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file,
                                             QuenzPdfObject_st* object);
QUENZ_PDF_API int QuenzPdfWriteDictionaryInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file,
                                                  QuenzPdfObject_st* object);
QUENZ_PDF_API int QuenzPdfWriteStreamInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file,
                                              QuenzPdfObject_st* object);
/* An indirect object, or a reference written as the indirect object of its
 * target (resolved when not yet tried; -24 when it cannot be); -1 otherwise. */
QUENZ_PDF_API int QuenzPdfWriteIndirectObjectInBuffer(QuenzPdfBuffer* buffer, QuenzPdfFile_st* file,
                                                      QuenzPdfObject_st* object);
/* The written form in a new block (free with QuenzPdfFreeMemory). */
QUENZ_PDF_API int QuenzPdfObjectEncode(QuenzPdfFile_st* file, QuenzPdfObject_st* object, uint8_t** data,
                                       uint64_t* length);

/* ---- Stream objects ----------------------------------------------------------
 * The functions accept a stream, a resolved reference to one or an indirect
 * object holding one (-34 otherwise). Returned data is freed with
 * QuenzPdfFreeMemory. Raw data is read in pieces of at most 1 MiB. */
QUENZ_PDF_API int QuenzPdfObjectGetStreamDictionary(QuenzPdfObject_st* stream,
                                                    QuenzPdfObject_st** dictionary);
QUENZ_PDF_API int QuenzPdfObjectGetStreamLength(QuenzPdfObject_st* stream, uint64_t* length);
/* -3 for an offset at or beyond the raw length. */
QUENZ_PDF_API int QuenzPdfObjectStreamSeek(QuenzPdfFile_st* document, QuenzPdfObject_st* stream,
                                           uint64_t offset);
QUENZ_PDF_API int QuenzPdfObjectStreamRead(QuenzPdfFile_st* document, QuenzPdfObject_st* stream,
                                           uint8_t* buffer, uint32_t count, uint32_t* read);
QUENZ_PDF_API int QuenzPdfObjectStreamReadN(QuenzPdfFile_st* document, QuenzPdfObject_st* stream,
                                            uint8_t* buffer, uint32_t count);
/* The whole decoded data (undoing Filter and, when encrypted, encryption). */
QUENZ_PDF_API int QuenzPdfObjectStreamDecodeAll(QuenzPdfFile_st* document, QuenzPdfObject_st* stream,
                                                uint8_t** data, uint64_t* length);
/* Piece by piece: Init, then Update until *finished is 1. */
QUENZ_PDF_API int QuenzPdfObjectStreamDecodeInit(QuenzPdfFile_st* document, QuenzPdfObject_st* stream);
QUENZ_PDF_API int QuenzPdfObjectStreamDecodeUpdate(QuenzPdfFile_st* document, QuenzPdfObject_st* stream,
                                                   uint8_t** data, uint32_t* length, uint32_t* finished);
/* A stream over the whole input stream; sets the dictionary's Length. */
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfNewStream(QuenzPdfFile_st* document, QuenzPdfObject_st* dictionary,
                                                   QuenzPdfInputStream_st* data);
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfNewStreamIndirectObject(QuenzPdfFile_st* document, uint64_t number,
                                                                 uint32_t generation,
                                                                 QuenzPdfObject_st* dictionary,
                                                                 QuenzPdfInputStream_st* data);
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfNewMemoryStreamIndirectObject(QuenzPdfFile_st* document,
                                                                       uint64_t number, uint32_t generation,
                                                                       QuenzPdfObject_st* dictionary,
                                                                       const char* bytes, uint64_t length);
/* A new stream whose data is the raw data encoded by one more filter, put in
 * front of the old ones. */
QUENZ_PDF_API int QuenzPdfStreamEncodeByFilter(QuenzPdfFile_st* document, QuenzPdfObject_st* stream,
                                               const char* filterName, QuenzPdfObject_st* decodeParms,
                                               QuenzPdfObject_st** encoded);
/* The direct stream as a new indirect object of the document (-158 for
 * anything else). */
QUENZ_PDF_API int QuenzPdfStreamNewIndirectReference(QuenzPdfFile_st* document, QuenzPdfObject_st* stream,
                                                     QuenzPdfObject_st** reference);
QUENZ_PDF_API int QuenzPdfNewStreamIndirectReference(QuenzPdfFile_st* document, QuenzPdfObject_st* dictionary,
                                                     QuenzPdfInputStream_st* data,
                                                     QuenzPdfObject_st** reference);

/* ---- Forms and signature fields -------------------------------------------
 * A form handle holds the catalog's AcroForm and the signature fields listed
 * in its Fields (top level, and the Kids one level down). A field of a form
 * list is one shared handle: every caller who takes it through the form gets
 * the same pointer, and holding it holds the form (free it with
 * QuenzPdfFreeSignatureField all the same). Fields found through a page are
 * independent handles. Changes become update objects of the document and
 * reach a file only when the update is saved. Creating forms and fields
 * needs permission 0x08 of the password handler, adding values and
 * appearances 0x120; -160 otherwise. Each form has its own lock around its
 * list and count; the rest relies on one thread per document. */
#define QUENZ_PDF_FIELD_WIDGET 1
#define QUENZ_PDF_FIELD_SIGANNOT 2

/* -2, -35 no catalog, -81 no (or a null) AcroForm, -82 no Fields. */
QUENZ_PDF_API int QuenzPdfFileGetAcroForm(QuenzPdfFile_st* file, QuenzPdfAcroForm_st** form);
/* A new AcroForm << /Fields [] >> directly in the catalog; -114 when one exists. */
QUENZ_PDF_API int QuenzPdfFileNewAcroForm(QuenzPdfFile_st* file, QuenzPdfAcroForm_st** form);
QUENZ_PDF_API int QuenzPdfFreeAcroForm(QuenzPdfAcroForm_st* form); /* NULL accepted */
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfAcroFormGetObject(QuenzPdfAcroForm_st* form);
/* The number of listed fields; -1 for a NULL argument. */
QUENZ_PDF_API int QuenzPdfAcroFormGetSignatureFieldCount(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form);
/* The listed field at index (0-based); -33 beyond the count. */
QUENZ_PDF_API int QuenzPdfAcroFormGetSignatureField(QuenzPdfFile_st* file, QuenzPdfAcroForm_st* form,
                                                    uint32_t index, QuenzPdfSignatureField_st** field);

/* A signature field on the page: kind QUENZ_PDF_FIELD_WIDGET (needs a form:
 * -81) or QUENZ_PDF_FIELD_SIGANNOT; Rect from the four decimal texts (-110
 * for one that is not a number); T from the UTF-8 name when given (-76).
 * With a form the field joins its Fields and list and SigFlags gets 3. */
QUENZ_PDF_API int QuenzPdfNewSignatureField(QuenzPdfFile_st* file, QuenzPdfPage_st* page,
                                            QuenzPdfAcroForm_st* form, int kind, const char* utf8Name,
                                            const char* left, const char* bottom, const char* right,
                                            const char* top, QuenzPdfSignatureField_st** field);
/* Entries of the page's Annots whose own FT is Sig; -1 on any failure. */
QUENZ_PDF_API int QuenzPdfPageGetSignatureFieldCount(QuenzPdfFile_st* file, QuenzPdfPage_st* page);
/* The index-th of those as an independent handle; -33 when there is none. */
QUENZ_PDF_API int QuenzPdfPageGetSignatureField(QuenzPdfFile_st* file, QuenzPdfPage_st* page, uint32_t index,
                                                QuenzPdfSignatureField_st** field);
QUENZ_PDF_API int QuenzPdfFreeSignatureField(QuenzPdfSignatureField_st* field); /* NULL accepted */
QUENZ_PDF_API QuenzPdfObject_st* QuenzPdfSignatureFieldGetObject(QuenzPdfSignatureField_st* field);
/* T as UTF-8 text (free it); -26 without T. */
QUENZ_PDF_API int QuenzPdfSignatureFieldGetName(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                                char** utf8, uint32_t* length);
/* Rect, Subtype and the page are the widget's: the field dictionary itself,
 * or for a field without a Rect of its own its first widget kid.
 * The four numbers of Rect as decimal texts (free each); -110 when Rect is
 * not four numbers. On failure all four are NULL. */
QUENZ_PDF_API int QuenzPdfSignatureFieldGetRect(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                                char** left, char** bottom, char** right, char** top);
/* Subtype Widget 1, SigAnnot 2, another name 0. */
QUENZ_PDF_API int QuenzPdfSignatureFieldGetType(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                                uint32_t* kind);
/* 1 when the field has a V that is not null, also one that cannot be read
 * (its object freed, not where the table says, cut off): such a signature
 * fails verification with QUENZ_PDF_E_BAD_SIGNATURE_DICT. 0 for no V, a
 * null one, or NULL arguments. */
QUENZ_PDF_API int QuenzPdfSignatureFieldHasSignature(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field);
/* Filter and SubFilter of V; the text belongs to the document's objects.
 * -89 without V. */
QUENZ_PDF_API int QuenzPdfSignatureFieldGetVFilter(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                                   const char** name);
QUENZ_PDF_API int QuenzPdfSignatureFieldGetVSubFilter(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                                      const char** name);
/* The 0-based position of the field's page in the page tree (a widget
 * without P: the first page whose Annots holds it): -48 the page is not an
 * indirect object, -26 not in the tree (or no page holds the widget). */
QUENZ_PDF_API int QuenzPdfSignatureFieldGetPageNo(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                                  uint32_t* pageIndex);
/* An entry the signature dictionary will receive when the field is signed
 * (the seal engine adds the signing time M this way). */
QUENZ_PDF_API int QuenzPdfSignatureFieldAddValue(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                                 const char* key, QuenzPdfObject_st* value);
/* When the field of the same form whose T is name is signed, this field
 * receives the same signature dictionary. */
QUENZ_PDF_API int QuenzPdfSignatureFieldSetSameSignatureValueField(QuenzPdfFile_st* file,
                                                                   QuenzPdfSignatureField_st* field,
                                                                   const char* name);

/* ---- Seal appearances --------------------------------------------------------
 * A picture drawn over the field's Rect and turned against the page's
 * rotation, so it stands upright: an outer form XObject (the appearance)
 * drawing an inner one that scales the image. mode 1 N, 2 R, 3 D; blendMode
 * (or NULL) becomes the inner form's ExtGState /gs1. The entry is kept in the
 * field handle and merged into the field's AP when the field is signed.
 * appearance (or NULL) receives a new reference to that dictionary. */
#define QUENZ_PDF_AP_NORMAL 1
#define QUENZ_PDF_AP_ROLLOVER 2
#define QUENZ_PDF_AP_DOWN 3

/* picture: BMP or GIF bytes (-97 when no image handler accepts them). */
QUENZ_PDF_API int QuenzPdfSignatureFieldSetBitmapAP(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                                    int mode, const char* blendMode,
                                                    QuenzPdfInputStream_st* picture,
                                                    QuenzPdfObject_st** appearance);
/* image: an image XObject stream (-157 otherwise); a direct one is made
 * indirect and queued. -110 when the field's Rect is not four numbers. */
QUENZ_PDF_API int QuenzPdfSignatureFieldSetBitmapObjectAP(QuenzPdfFile_st* file,
                                                          QuenzPdfSignatureField_st* field, int mode,
                                                          const char* blendMode, QuenzPdfObject_st* image,
                                                          QuenzPdfObject_st** appearance);
/* Sets the field's AP to ap at once (and queues the field). */
QUENZ_PDF_API int QuenzPdfSignatureFieldSetAPObject(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                                    QuenzPdfObject_st* ap);

/* ---- Images -------------------------------------------------------------------
 * The picture bytes (24-bit uncompressed BMP, GIF87a, GIF89a) as a direct
 * RGB image XObject stream, 8 bits per component, FlateDecode (a GIF89a
 * transparent colour gives a colour-key Mask). -97 when no image handler
 * accepts the bytes; -105 and -107 for malformed BMP and GIF data, -117 for
 * malformed LZW data. */
QUENZ_PDF_API int QuenzPdfLoadImage(QuenzPdfFile_st* file, QuenzPdfInputStream_st* picture,
                                    QuenzPdfObject_st** image);

/* ---- Signing ---------------------------------------------------------------------
 * Signing writes the field's signature dictionary with a zero-filled Contents
 * of `capacity` bytes and a provisional ByteRange as an incremental update to
 * the document's output stream, rewrites ByteRange in place with the final
 * ranges [0 b1 b2 b3] (the whole output except the Contents value and its
 * angle brackets), calls the callback with a stream over the output, and
 * writes the signature it returns as hexadecimal digits into Contents.
 *
 * The callback gets the caller's userData unchanged, the document and field,
 * the sub-filter, a stream over the output (the library releases it; it
 * shares the output's position), the four ranges (count 4), a zeroed buffer
 * of capacity bytes, *signatureLength set to capacity (to be set to the bytes
 * written) and capacity again. A non-zero return aborts the signing and is
 * returned as it is. */
typedef int (*QuenzPdfSignCallback)(void* userData, QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                    const char* subFilter, QuenzPdfInputStream_st* signedBytes,
                                    const uint64_t* byteRange, uint32_t count, uint8_t* signature,
                                    uint32_t* signatureLength, uint32_t capacity);

/* Largest capacity accepted: the placeholder is written twice over in hex. */
#define QUENZ_PDF_MAX_SIGNATURE_CAPACITY (64u << 20)

/* -2 capacity of 64 or less (or above the maximum) or a NULL argument, -88
 * the field is not indirect, -160, -77 no output stream, -83/-84 the
 * placeholders were not written as expected, -85 the callback's length is
 * above capacity (no digits are written). On success *contentsOffset is the
 * output offset of the Contents "<". After a failure past the save the
 * output holds an unusable update. */
QUENZ_PDF_API int QuenzPdfSignatureFieldSign(QuenzPdfFile_st* file, QuenzPdfSignatureField_st* field,
                                             void* userData, QuenzPdfSignCallback callback,
                                             const char* subFilter, uint32_t capacity,
                                             uint64_t* contentsOffset);

/* ---- Verifying ---------------------------------------------------------------------
 * Checks the field's signature dictionary, that its ByteRange frames exactly
 * the Contents of that dictionary (only hexadecimal digits in the gap), and
 * what the signature signs (QuenzPdfSignatureFieldCheckIntegrity below),
 * then hands the signed-bytes stream (the whole document), the ranges and
 * the signature to the first registered verification handler that supports
 * the SubFilter (quenz_pdf_handler.h). Returns 0 when the handler finds the
 * signature valid and names its signer certificate, a code of this call
 * (-89 to -96, -98, -108, -2, -4) or the handler's result. *errorText
 * (mandatory) is set to NULL first and receives an English text on every
 * failure found here and whatever the handler stores; the other outputs are
 * the handler's. All outputs are library memory (QuenzPdfFreeMemory). */
QUENZ_PDF_API int QuenzPdfSignatureFieldVerifySignature(QuenzPdfFile_st* file,
                                                        QuenzPdfSignatureField_st* field, uint32_t level,
                                                        uint8_t** certificate, uint32_t* certificateLength,
                                                        int* timeType, char** time, char** errorText);

/* ---- What a signature signs -------------------------------------------------------
 * Verification also checks that the signature signs a whole revision of the
 * document and that nothing after it changes what it signed; these are the
 * same checks without the cryptographic one (no handler is called). The
 * revision signed is found through the startxref and Prev chain; each later
 * revision is compared object by object with it. Allowed after a signature:
 * new signature fields with their signature dictionaries, widgets and
 * appearances (on a page's Annots and in the AcroForm's Fields, SigFlags and
 * DR, or a new AcroForm), an unsigned signature field of the signed revision
 * being signed, DSS and its validation data, document timestamps, Info and
 * Metadata, cross-reference and object streams. Anything else - content, a
 * page beyond its Annots, fonts, XObjects, another annotation's appearance,
 * the catalog beyond AcroForm, DSS and Metadata, a freed or moved object, a
 * redefined signature dictionary, bytes after the last revision - is a
 * change. So is a new signature field that is anything but widgets without
 * actions, one that draws anything while unsigned (signed: the field or one
 * above it is listed by QuenzPdfFileGetAcroForm and its value's ByteRange
 * and Contents sign the widget's newest definition, or its object stream's),
 * a dictionary a later revision makes a reader read that gives a key twice
 * with different values (its trailer, its cross-reference and object
 * streams' dictionaries, the objects it defines, and every dictionary
 * nested in them; a value holding such a key at any depth differs from
 * every other, so the key given twice around it does too), and a name DR
 * gains that a DA of the signed revision uses. A field signed in the
 * signed revision keeps its widgets as they were (flags but for Locked,
 * rectangle, appearance, MK), those kept apart as its kids included at
 * any depth and whatever their Parent names, and gains no widget; a field
 * tree whose walk reads more than 262144 entries of Fields and Kids (an
 * array again for each node that lists it, a node's Kids in both
 * revisions once where they agree) is refused with -98, "walking the
 * form's field tree reads more than 262144 entries of Fields and Kids", and
 * so is a check whose object streams decode to more than 64 MiB, or four
 * times the document's size when that is more: each stream it reads is
 * decoded once and kept until it ends, and past that it stops at once,
 * "the object streams the check reads decode to more than N MiB". A
 * certification (see
 * QuenzPdfSignatureFieldGetCertification) with P 1 allows only what keeps
 * signatures verifiable for the long term: DSS and its validation data
 * (with the catalog's Extensions and Version that declare them), and new
 * signature fields that hold a document timestamp (a /DocTimeStamp value)
 * and whose widgets show nothing in any view to any reader (Hidden, or a
 * Rect without area; NoView alone is drawn by some viewers; an F outside 0
 * to 2^31 - 1 is read as each reader reads it). With P 2 or 3 no new
 * signature field may show, by the same measure.
 *
 * Returns 0 with *coverage QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT (the signed
 * bytes are the whole document) or QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES
 * (only allowed updates follow), else the code verification would give for
 * it (-89 to -96, -98) with an English text in *reasonText (mandatory, set
 * to NULL first; library memory). */
#define QUENZ_PDF_SIGNATURE_COVERS_DOCUMENT 1
#define QUENZ_PDF_SIGNATURE_ALLOWED_UPDATES 2

QUENZ_PDF_API int QuenzPdfSignatureFieldCheckIntegrity(QuenzPdfFile_st* file,
                                                       QuenzPdfSignatureField_st* field, int* coverage,
                                                       char** reasonText);

/* The certification a signature makes. A signature certifies the document
 * when its signature dictionary's Reference holds a DocMDP transform, the
 * catalog's Perms /DocMDP names that dictionary and no other signature came
 * before it, all as the revision it signs has them. Returns 0 with
 * *permissions the transform's P: 1 (no change at all), 2 (filling forms
 * and signing; also when it names no P) or 3 (also annotations); a P
 * outside these counts as 1. 0 with *permissions 0 when the signature
 * certifies nothing; where its dictionary names a DocMDP transform all the
 * same, *reasonText says why it counts for nothing. Otherwise the code
 * verification would give for the signature (-89 to -95, -98) with its
 * reason. *reasonText is mandatory, set to NULL first; library memory. */
QUENZ_PDF_API int QuenzPdfSignatureFieldGetCertification(QuenzPdfFile_st* file,
                                                         QuenzPdfSignatureField_st* field, int* permissions,
                                                         char** reasonText);

/* ---- Keyword search ----------------------------------------------------------
 * Finds a keyword in the text that pages show, page by page in document
 * order from a start page, and gives each match's page and rectangle (in the
 * page's default user space, before its Rotate). The matching inside one
 * content stream is done by the newest registered search-text handler; the
 * built-in one matches the keyword within one text line and reads the fonts
 * that the search-text font handlers support. An iterator and its document
 * are used by one thread at a time; free the iterator before the document.
 *
 * Starts at the 0-based page. Flags, for the built-in handler: bit 0 set
 * makes text in a font that no font handler supports a failure (-130);
 * clear, such text is skipped. -2 (NULL, empty keyword), -76 (keyword not
 * UTF-8), the page lookup's codes (-33 beyond the last page), -4 (memory,
 * no search-text handler, no handler context), -1 (the start page cannot
 * be placed in the page tree, or its Contents is neither a stream nor an
 * array). A failure of the start page's content is the first advance's
 * answer, as any page's is. */
QUENZ_PDF_API int QuenzPdfNewSearchTextIterator(QuenzPdfFile_st* file, uint32_t page, const char* keyword,
                                                uint32_t flags, QuenzPdfSearchTextIterator_st** iterator);
/* 0: the next match was found; -26: no further match; -2; -127 (no
 * handler); any other code is the failure of one page: its content cannot
 * be decoded or read (-104, -119, ...), the page tree lists it a second
 * time (-161), its Parent does not list it (-162), the tree cannot be
 * walked to it (-1). QuenzPdfSearchTextGetFailedPage names the page; the
 * matches found before stay valid, and the next call goes on with the
 * pages after it (-26 where the search cannot go on, or after -4). */
QUENZ_PDF_API int QuenzPdfSearchNextText(QuenzPdfFile_st* file, QuenzPdfSearchTextIterator_st* iterator);
/* The 0-based number of the page the last QuenzPdfSearchNextText failed
 * on. -2, -127, -128 (before the first QuenzPdfSearchNextText), -26 (the
 * last advance did not fail). */
QUENZ_PDF_API int QuenzPdfSearchTextGetFailedPage(QuenzPdfSearchTextIterator_st* iterator, uint32_t* page);
/* The current match: a page handle (free with QuenzPdfFreePage) and the
 * rectangle's corners as decimal texts (free each with QuenzPdfFreeMemory).
 * -2, -127, -128 (before the first QuenzPdfSearchNextText), -132 (no
 * current match), the handler's codes. */
QUENZ_PDF_API int QuenzPdfSearchTextGetResult(QuenzPdfFile_st* file, QuenzPdfSearchTextIterator_st* iterator,
                                              QuenzPdfPage_st** page, char** x1, char** y1, char** x2,
                                              char** y2);
/* NULL accepted; 0. */
QUENZ_PDF_API int QuenzPdfFreeSearchTextIterator(QuenzPdfSearchTextIterator_st* iterator);

#ifdef __cplusplus
}
#endif

#endif /* QUENZ_PDF_H */
