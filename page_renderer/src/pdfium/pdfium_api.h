/*
 * Declarations of the PDFium C API that the page renderer calls.
 *
 * The PDFium build we link ships a shared library without headers, so the
 * renderer declares the few functions and records it uses here. Every
 * prototype and record layout follows PDFium's public C API (the fpdfview,
 * fpdf_formfill, fpdf_text and fpdf_annot headers of the library); a
 * mismatch here is an ABI fault, so nothing may be declared "roughly":
 * argument types, return types and field order are exactly those of the
 * library.
 *
 * Only what the renderer uses is declared. The form-fill information record
 * is declared at version 1, which ends with the JavaScript platform pointer;
 * PDFium reads no member past the version the record announces, but the
 * record keeps zeroed room behind it so a later member read by mistake sees
 * null rather than our neighbours' bytes.
 */
#ifndef QUENZ_APP_DOCRENDER_PDFIUM_API_H
#define QUENZ_APP_DOCRENDER_PDFIUM_API_H

#ifdef __cplusplus
extern "C" {
#endif

/* Opaque handles, distinct pointer types as in the library's headers. */
typedef struct fpdf_document_t__* FPDF_DOCUMENT;
typedef struct fpdf_page_t__* FPDF_PAGE;
typedef struct fpdf_textpage_t__* FPDF_TEXTPAGE;
typedef struct fpdf_bitmap_t__* FPDF_BITMAP;
typedef struct fpdf_form_handle_t__* FPDF_FORMHANDLE;
typedef struct fpdf_annotation_t__* FPDF_ANNOTATION;

typedef int FPDF_BOOL;
typedef unsigned long FPDF_DWORD;
typedef const char* FPDF_BYTESTRING;
typedef unsigned short FPDF_WCHAR;
/* UTF-16LE text, NUL-terminated. */
typedef const FPDF_WCHAR* FPDF_WIDESTRING;
typedef int FPDF_OBJECT_TYPE;

/* Kinds of PDF object (FPDFAnnot_GetValueType). */
#define FPDF_OBJECT_NUMBER 2
#define FPDF_OBJECT_REFERENCE 9

/* Annotation flags (the /F entry). */
#define FPDF_ANNOT_FLAG_HIDDEN 0x02
#define FPDF_ANNOT_FLAG_NOVIEW 0x20

/* FPDF_GetLastError codes. */
#define FPDF_ERR_SUCCESS 0
#define FPDF_ERR_UNKNOWN 1
#define FPDF_ERR_FILE 2
#define FPDF_ERR_FORMAT 3
#define FPDF_ERR_PASSWORD 4
#define FPDF_ERR_SECURITY 5
#define FPDF_ERR_PAGE 6

/* Rendering flags. */
#define FPDF_ANNOT 0x01
#define FPDF_LCD_TEXT 0x02
#define FPDF_RENDER_FORCEHALFTONE 0x400

/* Pixel formats of FPDFBitmap_CreateEx: 32 bits a pixel, blue green red
 * and a byte without meaning, or with alpha. */
#define FPDFBitmap_BGRx 3
#define FPDFBitmap_BGRA 4

/* FORM_DoPageAAction kinds. */
#define FPDFPAGE_AACTION_OPEN 0
#define FPDFPAGE_AACTION_CLOSE 1

/* Random access to the document bytes: PDFium asks for blocks on demand.
 * m_GetBlock answers non-zero on success. */
typedef struct {
    unsigned long m_FileLen;
    int (*m_GetBlock)(void* param, unsigned long position, unsigned char* pBuf, unsigned long size);
    void* m_Param;
} FPDF_FILEACCESS;

typedef struct _FPDF_SYSTEMTIME {
    unsigned short wYear;
    unsigned short wMonth;
    unsigned short wDayOfWeek;
    unsigned short wDay;
    unsigned short wHour;
    unsigned short wMinute;
    unsigned short wSecond;
    unsigned short wMilliseconds;
} FPDF_SYSTEMTIME;

typedef void (*TimerCallback)(int idEvent);

/* The JavaScript platform, version 1 (the members up to m_pFormfillinfo),
 * followed by the version 2 members, which a version 1 record leaves zero. */
typedef struct _IPDF_JsPlatform {
    int version;
    int (*app_alert)(struct _IPDF_JsPlatform* pThis, FPDF_WIDESTRING Msg, FPDF_WIDESTRING Title, int Type,
                     int Icon);
    void (*app_beep)(struct _IPDF_JsPlatform* pThis, int nType);
    int (*app_response)(struct _IPDF_JsPlatform* pThis, FPDF_WIDESTRING Question, FPDF_WIDESTRING Title,
                        FPDF_WIDESTRING Default, FPDF_WIDESTRING cLabel, FPDF_BOOL bPassword, void* response,
                        int length);
    int (*Doc_getFilePath)(struct _IPDF_JsPlatform* pThis, void* filePath, int length);
    void (*Doc_mail)(struct _IPDF_JsPlatform* pThis, void* mailData, int length, FPDF_BOOL bUI,
                     FPDF_WIDESTRING To, FPDF_WIDESTRING Subject, FPDF_WIDESTRING CC, FPDF_WIDESTRING BCC,
                     FPDF_WIDESTRING Msg);
    void (*Doc_print)(struct _IPDF_JsPlatform* pThis, FPDF_BOOL bUI, int nStart, int nEnd, FPDF_BOOL bSilent,
                      FPDF_BOOL bShrinkToFit, FPDF_BOOL bPrintAsImage, FPDF_BOOL bReverse,
                      FPDF_BOOL bAnnotations);
    void (*Doc_submitForm)(struct _IPDF_JsPlatform* pThis, void* formData, int length, FPDF_WIDESTRING URL);
    void (*Doc_gotoPage)(struct _IPDF_JsPlatform* pThis, int nPageNum);
    int (*Field_browse)(struct _IPDF_JsPlatform* pThis, void* filePath, int length);
    void* m_pFormfillinfo;
    /* Version 2. */
    void* m_isolate;
    unsigned int m_v8EmbedderSlot;
} IPDF_JSPLATFORM;

/* The form-fill environment's callbacks, version 1: fifteen callbacks, then
 * the JavaScript platform. Later versions append members behind it; their
 * room is reserved (and zeroed by the renderer). */
typedef struct _FPDF_FORMFILLINFO {
    int version;
    void (*Release)(struct _FPDF_FORMFILLINFO* pThis);
    void (*FFI_Invalidate)(struct _FPDF_FORMFILLINFO* pThis, FPDF_PAGE page, double left, double top,
                           double right, double bottom);
    void (*FFI_OutputSelectedRect)(struct _FPDF_FORMFILLINFO* pThis, FPDF_PAGE page, double left, double top,
                                   double right, double bottom);
    void (*FFI_SetCursor)(struct _FPDF_FORMFILLINFO* pThis, int nCursorType);
    int (*FFI_SetTimer)(struct _FPDF_FORMFILLINFO* pThis, int uElapse, TimerCallback lpTimerFunc);
    void (*FFI_KillTimer)(struct _FPDF_FORMFILLINFO* pThis, int nTimerID);
    FPDF_SYSTEMTIME (*FFI_GetLocalTime)(struct _FPDF_FORMFILLINFO* pThis);
    void (*FFI_OnChange)(struct _FPDF_FORMFILLINFO* pThis);
    FPDF_PAGE (*FFI_GetPage)(struct _FPDF_FORMFILLINFO* pThis, FPDF_DOCUMENT document, int nPageIndex);
    FPDF_PAGE (*FFI_GetCurrentPage)(struct _FPDF_FORMFILLINFO* pThis, FPDF_DOCUMENT document);
    int (*FFI_GetRotation)(struct _FPDF_FORMFILLINFO* pThis, FPDF_PAGE page);
    void (*FFI_ExecuteNamedAction)(struct _FPDF_FORMFILLINFO* pThis, FPDF_BYTESTRING namedAction);
    void (*FFI_SetTextFieldFocus)(struct _FPDF_FORMFILLINFO* pThis, FPDF_WIDESTRING value,
                                  FPDF_DWORD valueLen, FPDF_BOOL is_focus);
    void (*FFI_DoURIAction)(struct _FPDF_FORMFILLINFO* pThis, FPDF_BYTESTRING bsURI);
    void (*FFI_DoGoToAction)(struct _FPDF_FORMFILLINFO* pThis, int nPageIndex, int zoomMode, float* fPosArray,
                             int sizeofArray);
    IPDF_JSPLATFORM* m_pJsPlatform;
    /* Room for the members of later versions; never read at version 1. */
    void* reserved_for_later_versions[32];
} FPDF_FORMFILLINFO;

/* Library. */
void FPDF_InitLibrary(void);
void FPDF_DestroyLibrary(void);
unsigned long FPDF_GetLastError(void);

/* Documents. */
FPDF_DOCUMENT FPDF_LoadCustomDocument(FPDF_FILEACCESS* pFileAccess, FPDF_BYTESTRING password);
void FPDF_CloseDocument(FPDF_DOCUMENT document);
int FPDF_GetPageCount(FPDF_DOCUMENT document);

/* Form-fill environment. */
FPDF_FORMHANDLE FPDFDOC_InitFormFillEnvironment(FPDF_DOCUMENT document, FPDF_FORMFILLINFO* formInfo);
void FPDFDOC_ExitFormFillEnvironment(FPDF_FORMHANDLE hHandle);
void FORM_OnAfterLoadPage(FPDF_PAGE page, FPDF_FORMHANDLE hHandle);
void FPDF_RemoveFormFieldHighlight(FPDF_FORMHANDLE hHandle);
void FORM_OnBeforeClosePage(FPDF_PAGE page, FPDF_FORMHANDLE hHandle);
void FORM_DoPageAAction(FPDF_PAGE page, FPDF_FORMHANDLE hHandle, int aaType);
void FPDF_FFLDraw(FPDF_FORMHANDLE hHandle, FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y,
                  int size_x, int size_y, int rotate, int flags);

/* Pages. */
FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index);
void FPDF_ClosePage(FPDF_PAGE page);
double FPDF_GetPageWidth(FPDF_PAGE page);
double FPDF_GetPageHeight(FPDF_PAGE page);
int FPDFPage_GetRotation(FPDF_PAGE page);
FPDF_TEXTPAGE FPDFText_LoadPage(FPDF_PAGE page);
void FPDFText_ClosePage(FPDF_TEXTPAGE text_page);

/* Annotations of a page (its Annots array), in PDFium's copy of the
 * document. */
int FPDFPage_GetAnnotCount(FPDF_PAGE page);
FPDF_ANNOTATION FPDFPage_GetAnnot(FPDF_PAGE page, int index);
void FPDFPage_CloseAnnot(FPDF_ANNOTATION annot);
int FPDFAnnot_GetFlags(FPDF_ANNOTATION annot);
FPDF_BOOL FPDFAnnot_SetFlags(FPDF_ANNOTATION annot, int flags);
FPDF_OBJECT_TYPE FPDFAnnot_GetValueType(FPDF_ANNOTATION annot, FPDF_BYTESTRING key);
FPDF_BOOL FPDFAnnot_GetNumberValue(FPDF_ANNOTATION annot, FPDF_BYTESTRING key, float* value);

/* Bitmaps and rendering. */
FPDF_BITMAP FPDFBitmap_Create(int width, int height, int alpha);
/* A bitmap over the caller's rows (`stride` bytes each), which it neither
 * owns nor frees. */
FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride);
FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color);
void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap);
int FPDFBitmap_GetStride(FPDF_BITMAP bitmap);
void FPDFBitmap_Destroy(FPDF_BITMAP bitmap);
void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                           int size_y, int rotate, int flags);

#ifdef __cplusplus
}
#endif

#endif /* QUENZ_APP_DOCRENDER_PDFIUM_API_H */
