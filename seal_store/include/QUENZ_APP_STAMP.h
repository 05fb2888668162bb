/*
 * Seal image store (libquenz_app_stamp): the picture seals kept in data
 * objects of key devices. Object 8127 of a device is its seal index (the
 * names of its seals and the slots that hold them); objects 8130 to 8134
 * are the five slots, each holding one seal's bytes (the picture file).
 *
 * RESULT CODES
 *   Functions that return neither a handle nor a text return an int code:
 *      1 success
 *      0 failure: a key device or the cryptographic library failed, no key
 *        device, a device or seal that cannot be found, a wrong PIN
 *     -1 invalid handle, or a seal record that cannot be stored
 *     -2 invalid argument (a NULL output, a missing serial number, device
 *        type or seal record)
 *     -3 out of memory
 *     -4 seal type not supported
 *     -5 index out of range
 *     -6 environment not initialised (no call gives it)
 *     -7 all five slots of the device are taken (text "未知错误")
 *   QuenzAppStampGetErrorMessage gives the (Chinese, UTF-8) text of a code.
 *   Every function except GetVersion, GetLastError, GetErrorMessage and
 *   EnvInitialize records its code as the calling thread's last error; a
 *   function that returns a handle records 1 with the handle and the
 *   reason with NULL. A thread's last error is 1 before its first call.
 *
 * WHO FREES WHAT
 *   A seal set is released with QuenzAppStampFreeStamps, a seal record the
 *   library made with QuenzAppStampFreeStamp, every buffer the library
 *   hands out (bytes, names, serial numbers, uuids, the directory copy)
 *   with QuenzAppStampFreeMemory. Texts of GetVersion and GetErrorMessage
 *   are constant. A record stays valid after its set is released. Records
 *   a caller fills for adding or replacing stay the caller's.
 *
 * SEAL IDENTIFIERS
 *   A seal's uuid (32 bytes) depends only on its device and slot, so it is
 *   the same in every process. Replacing and deleting find a seal by the
 *   uuid that a listing in the same process gave it.
 *
 * PINS
 *   A PIN is given as a NUL-terminated text; NULL or an empty text means no
 *   PIN (nothing is verified, and no retry is spent). A PIN is never
 *   printed.
 *
 * TRACE LINES
 *   The library writes no log file. ERROR and FATAL lines go to standard
 *   output; the VERBOSE and DEBUG lines (entry, exit and input lines of each
 *   function) only when the environment variable QUENZ_APP_STAMP_TRACE is
 *   set to a value other than "" and "0".
 *
 * THREADS
 *   Any thread may call any function. Adding, replacing and deleting the
 *   seals of one device are serialised within the process; two processes
 *   that change the seals of one device at the same time are not kept
 *   apart, and the later index write wins. A set or record must not be
 *   released while another thread is inside a call on it.
 */
#ifndef QUENZ_APP_STAMP_H
#define QUENZ_APP_STAMP_H

#include <stdint.h>

#if defined(__GNUC__)
#define QUENZ_APP_STAMP_API __attribute__((visibility("default")))
#else
#define QUENZ_APP_STAMP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define QUENZ_APP_STAMP_OK 1
#define QUENZ_APP_STAMP_FAIL 0
#define QUENZ_APP_STAMP_ERR_HANDLE (-1)
#define QUENZ_APP_STAMP_ERR_ARGUMENT (-2)
#define QUENZ_APP_STAMP_ERR_MEMORY (-3)
#define QUENZ_APP_STAMP_ERR_STAMP_TYPE (-4)
#define QUENZ_APP_STAMP_ERR_RANGE (-5)
#define QUENZ_APP_STAMP_ERR_NO_ENVIRONMENT (-6)
#define QUENZ_APP_STAMP_ERR_NO_SPACE (-7)

/* Seal types of a record, and the filter of QuenzAppStampGetAllStamps. */
#define QUENZ_APP_STAMP_TYPE_ALL (-1)
#define QUENZ_APP_STAMP_TYPE_SES 0     /* a seal structure after GM/T 0031 */
#define QUENZ_APP_STAMP_TYPE_PICTURE 1 /* a plain picture */

/* Device type filter: every type. */
#define QUENZ_APP_STAMP_DEVICE_ANY (-1)

/* A seal. Records made by QuenzAppStampGetStamp own their arrays and are
 * released with QuenzAppStampFreeStamp; a record a caller fills for adding
 * or replacing sets type, name_length, data_size, data and name, and leaves
 * reserved 0 and device NULL. */
typedef struct QUENZ_APP_STAMP_STAMP_st {
    int32_t type;         /* QUENZ_APP_STAMP_TYPE_SES or _PICTURE */
    uint32_t name_length; /* bytes of name, without a NUL */
    uint64_t data_size;   /* bytes of data */
    unsigned char* data;  /* the seal bytes (the picture file); NULL when none */
    char* name;           /* the name's bytes; in the library's records NUL-terminated */
    uint64_t reserved;    /* 0 */
    void* device;         /* the library's own: the device that holds the seal */
} QUENZ_APP_STAMP_STAMP_st;

/* A set of listed seals. */
typedef struct QUENZ_APP_STAMP_STAMP_HANDLE_SET_st QUENZ_APP_STAMP_STAMP_HANDLE_SET_st;

/* The process-wide environment. */
typedef struct QUENZ_APP_STAMP_ENV_st QUENZ_APP_STAMP_ENV_st;

/* The environment's settings. On input only the log directory is read: its
 * log_directory_length bytes (no NUL needed; a length of 0 or less, or a
 * NULL text, gives none). On output log_level is the stored level (0) and
 * log_directory a NUL-terminated copy released with
 * QuenzAppStampFreeMemory. The directory is kept and reported only. */
typedef struct QUENZ_APP_STAMP_ENV_CONFIG_st {
    int32_t log_level;
    int32_t log_directory_length;
    char* log_directory;
} QUENZ_APP_STAMP_ENV_CONFIG_st;

/* ---- General functions ------------------------------------------------ */

/* "1.0.0.0". */
QUENZ_APP_STAMP_API const char* QuenzAppStampGetVersion(void);
/* The calling thread's last result code. */
QUENZ_APP_STAMP_API int QuenzAppStampGetLastError(void);
/* The constant text of a code; "未知错误" for codes without a text. */
QUENZ_APP_STAMP_API const char* QuenzAppStampGetErrorMessage(int errcode);
/* Releases a buffer of this library: 1; -2 for NULL. */
QUENZ_APP_STAMP_API int QuenzAppStampFreeMemory(void* mem);

/* ---- Environment ------------------------------------------------------ */

/* Installs the crash handler for SIGILL, SIGSEGV and SIGABRT (once; it
 * prints a FATAL line and hands the signal on to the action in place
 * before it, or ends the process by the signal) and takes the directory of
 * `config` (may be NULL). Answers the environment, never NULL; every call
 * answers the same. */
QUENZ_APP_STAMP_API QUENZ_APP_STAMP_ENV_st* QuenzAppStampEnvInitialize(
    const QUENZ_APP_STAMP_ENV_CONFIG_st* config);
/* -1 NULL handle; -2 NULL config; -3 the directory copy failed (its
 * pointer is then NULL); else 1. */
QUENZ_APP_STAMP_API int QuenzAppStampEnvGetConfiguration(QUENZ_APP_STAMP_ENV_st* handle,
                                                         QUENZ_APP_STAMP_ENV_CONFIG_st* config);
/* -1 NULL handle, else 1. The environment stays as it is and usable. */
QUENZ_APP_STAMP_API int QuenzAppStampEnvUninitialize(QUENZ_APP_STAMP_ENV_st* handle);

/* ---- Listing ---------------------------------------------------------- */

/* The seals of every key device that matches: `type` -1 all, 0 seal
 * structures (the store keeps none: an empty set), 1 pictures; the device
 * with exactly these device_sn_length serial-number bytes (NULL or 0: every
 * device); device_type -1 every type. Each index and slot is read afresh.
 * A new set, possibly empty; NULL with -4 for another type, 0 when the
 * devices cannot be listed or there is none, -3 out of memory. */
QUENZ_APP_STAMP_API QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* QuenzAppStampGetAllStamps(
    int type, const char* device_sn, unsigned int device_sn_length, int device_type);
/* -1 NULL or released set; -2 NULL count; else 1 and the number of seals. */
QUENZ_APP_STAMP_API int QuenzAppStampGetStampCount(QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* handle,
                                                   unsigned int* count);
/* -1 NULL or released set. */
QUENZ_APP_STAMP_API int QuenzAppStampFreeStamps(QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* handle);
/* A new record of the seal at `index` and a new copy of its uuid (32
 * bytes). -1 NULL or released set; -5 index not below the count (checked
 * before the outputs); -2 a NULL output; 0 a seal without uuid, name or
 * owning device; -3 out of memory. Nothing is handed out on failure. */
QUENZ_APP_STAMP_API int QuenzAppStampGetStamp(QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* handle, unsigned int index,
                                              unsigned char** output_uuid, unsigned int* output_uuid_size,
                                              QUENZ_APP_STAMP_STAMP_st** output_stamp);

/* ---- Records ---------------------------------------------------------- */

/* Releases a record made by QuenzAppStampGetStamp; -1 for NULL or any other
 * pointer. */
QUENZ_APP_STAMP_API int QuenzAppStampFreeStamp(QUENZ_APP_STAMP_STAMP_st* handle);
/* -1 NULL record; -2 NULL output; else 1 and the record's type. */
QUENZ_APP_STAMP_API int QuenzAppStampGetStampType(QUENZ_APP_STAMP_STAMP_st* handle, int* type);
/* A new copy of the bytes (no NUL added) and their count: 1. A record
 * without bytes sets only the count (0) and leaves the bytes output as it
 * was. -1 NULL record; -2 a NULL output; -3 out of memory (bytes output
 * NULL). */
QUENZ_APP_STAMP_API int QuenzAppStampGetStampData(QUENZ_APP_STAMP_STAMP_st* handle,
                                                  unsigned char** output_bytes, unsigned long* output_size);
/* A new NUL-terminated copy of the name and its length without the NUL: 1.
 * A record without a name sets only the length and leaves the text output
 * as it was. -1, -2, -3 as for the bytes. */
QUENZ_APP_STAMP_API int QuenzAppStampGetStampName(QUENZ_APP_STAMP_STAMP_st* handle, char** output_string,
                                                  unsigned int* output_size);
/* The serial number (a new NUL-terminated copy; NULL when empty), its length
 * and the type of the device that holds the seal of a listed record. -1 NULL
 * record, or a record without owning device (one a caller filled); -2 a
 * NULL output; 0 the device no longer answers (taken away); -3 out of
 * memory. */
QUENZ_APP_STAMP_API int QuenzAppStampGetStampOwnDevice(QUENZ_APP_STAMP_STAMP_st* handle,
                                                       char** output_device_sn,
                                                       unsigned int* output_device_sn_length,
                                                       int* output_device_type);

/* ---- Changing the seals of a device ------------------------------------- */

/* Stores a new picture seal (`stamp`: type 1, a name of 1 or more bytes
 * holding neither "&" nor "||", 1 to 2147483647 bytes of data) in the
 * lowest free slot of the device with these serial-number bytes and this
 * type, and names it in the device's index. With a PIN, the PIN is
 * verified first. -2 no serial number, device type -1 or NULL record; -1 a
 * record that cannot be stored; 0 no such device, wrong PIN, or the device
 * failed; -4 a record of another type; -7 all five slots taken. */
QUENZ_APP_STAMP_API int QuenzAppStampAppendStamp(const char* device_sn, unsigned int device_sn_length,
                                                 int device_type, const char* password,
                                                 const QUENZ_APP_STAMP_STAMP_st* stamp);
/* Replaces name and bytes of the seal with this uuid (the record's rules
 * are those of adding). 0 NULL or empty uuid, a uuid that no listing of
 * this process gave, wrong PIN, or the device failed; -2 NULL record; -1,
 * -4 as for adding. The uuid stays the same. */
QUENZ_APP_STAMP_API int QuenzAppStampUpdateStamp(const unsigned char* uuid, unsigned int uuid_size,
                                                 const char* password, const QUENZ_APP_STAMP_STAMP_st* stamp);
/* Deletes the seal with this uuid: its slot, and its index entry unless
 * the slot holds a seal in the store's own tagged format. Deleting a seal
 * already deleted answers 1. 0 as for replacing. */
QUENZ_APP_STAMP_API int QuenzAppStampDeleteStamp(const unsigned char* uuid, unsigned int uuid_size,
                                                 const char* password);

#ifdef __cplusplus
}
#endif

#endif
