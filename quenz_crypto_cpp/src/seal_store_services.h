/*
 * The calls of the seal image store (libquenz_app_stamp) that the full build
 * of the wrappers makes to read the seals of a key device.
 *
 * Results: 1 success, else a code; every call stores its code as the
 * calling thread's last error (QuenzAppStampGetLastError), and
 * QuenzAppStampGetErrorMessage gives a constant text for a code.
 * Records, sets and buffers are released with QuenzAppStampFreeStamp,
 * QuenzAppStampFreeStamps and QuenzAppStampFreeMemory.
 *
 * The store links the key-pair-only build of the wrappers, whose devices do
 * not list seals, so these calls never come back into the store's listing.
 */
#ifndef QUENZ_CRYPTO_SEAL_STORE_SERVICES_H
#define QUENZ_CRYPTO_SEAL_STORE_SERVICES_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct QUENZ_APP_STAMP_STAMP_st QUENZ_APP_STAMP_STAMP_st;
typedef struct QUENZ_APP_STAMP_STAMP_HANDLE_SET_st QUENZ_APP_STAMP_STAMP_HANDLE_SET_st;

/* The seals of the devices with this serial number (-1 type: any device
 * type), filtered by seal type (-1 all, 0 seal structures, 1 pictures); a
 * new set, possibly empty, or NULL (-4 bad type, 0 no device or listing
 * failed, -3 memory). */
QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* QuenzAppStampGetAllStamps(int type, const char* device_sn,
                                                               unsigned int device_sn_length, int device_type);
int QuenzAppStampGetStampCount(QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* handle, unsigned int* count);
/* A new record and a new copy of the seal's uuid; on failure the record
 * output is not set (-1 null set, -5 index out of range, -2 null output,
 * 0 entry or uuid missing, -3 memory). */
int QuenzAppStampGetStamp(QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* handle, unsigned int index,
                          unsigned char** output_uuid, unsigned int* output_uuid_size,
                          QUENZ_APP_STAMP_STAMP_st** output_stamp);
int QuenzAppStampFreeStamps(QUENZ_APP_STAMP_STAMP_HANDLE_SET_st* handle);
int QuenzAppStampFreeStamp(QUENZ_APP_STAMP_STAMP_st* handle);
/* 0 seal structure, 1 picture. */
int QuenzAppStampGetStampType(QUENZ_APP_STAMP_STAMP_st* handle, int* type);
/* A new NUL-terminated copy and its length; a record without a name sets
 * only the length. */
int QuenzAppStampGetStampName(QUENZ_APP_STAMP_STAMP_st* handle, char** output_string, unsigned int* output_size);
/* A new copy of the seal bytes and their count; a record without bytes sets
 * only the count. */
int QuenzAppStampGetStampData(QUENZ_APP_STAMP_STAMP_st* handle, unsigned char** output_bytes,
                              unsigned long* output_size);
/* -2 for NULL. */
int QuenzAppStampFreeMemory(void* mem);
int QuenzAppStampGetLastError(void);
const char* QuenzAppStampGetErrorMessage(int errcode);

#ifdef __cplusplus
}
#endif

#endif
