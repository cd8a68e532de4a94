// The subset of the Win32 API (USER32, GDI32 and the file calls of KERNEL32)
// that this layer implements on GTK 3, cairo and pango. Names, types,
// constants and signatures follow the platform SDK, 8-bit ("A") text
// interfaces only, so that one source compiles against either.
//
// Integer widths follow the platform, not the host: DWORD and LONG are
// 32 bits here as on Windows (unsigned int and int on an LP64 host), the
// pointer-sized types are pointer sized.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WINAPI
#define CALLBACK
#define APIENTRY
#define WINAPIV

#ifndef NULL
// Defined as plain 0 only when no earlier header has already supplied NULL, so whichever
// definition comes first wins; in C++ the literal 0 still converts to any pointer type.
#define NULL 0
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef TRUE
// BOOL is int, so any nonzero value counts as true, but only 1 equals TRUE: a BOOL holding 2 fails
// a "== TRUE" test, so test with "!= FALSE" or by plain truth.
#define TRUE 1
#endif
#define CONST const
#define VOID void

// ---------------------------------------------------------------------------
// Base types

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef unsigned int DWORD;
typedef int INT;
typedef unsigned int UINT;
// LONG is int, not long, so on an LP64 host a LONG printed with "%ld" or passed where a long
// pointer is expected mismatches; use "%d" and "%u" for LONG and DWORD.
typedef int LONG;
typedef unsigned int ULONG;
typedef short SHORT;
typedef unsigned short USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef float FLOAT;
typedef void *PVOID;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef BOOL *LPBOOL;
typedef DWORD *LPDWORD;
typedef int *LPINT;
typedef const INT *LPCINT;
// An ATOM is only 16 bits, so any value it carries lies in 0..65535.
typedef WORD ATOM;
// Packs red in the low byte, green in bits 8-15 and blue in bits 16-23, as built by RGB below; the
// top byte stays zero for every RGB() result.
typedef DWORD COLORREF;

typedef intptr_t INT_PTR;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
// The word and byte macros below cast through this pointer-sized unsigned type, so a pointer, a
// negative int or a 64-bit value can be passed to them before masking.
typedef uintptr_t DWORD_PTR;
typedef int64_t LONGLONG;
typedef uint64_t ULONGLONG;

// WPARAM is unsigned and LPARAM and LRESULT are signed, all pointer sized, so a pointer fits in
// any of them; a negative int stored in LPARAM sign-extends to the full width.
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;

typedef char *LPSTR;
typedef const char *LPCSTR;
typedef char *PSTR;
typedef const char *PCSTR;

// HANDLE and HGDIOBJ are bare void pointers, so any typed handle converts to them without a cast,
// while going back to a typed handle needs an explicit cast in C++.
typedef void *HANDLE;
typedef HANDLE *PHANDLE;
typedef void *HGDIOBJ;

// Makes each handle a pointer to its own distinct struct, so passing an HDC where an HWND is
// expected fails to compile. The struct is never instantiated; its single int member exists
// because standard C forbids an empty struct. The caller supplies the trailing semicolon.
#define DECLARE_HANDLE(name) \
    struct name##__ {        \
        int unused;          \
    };                       \
    typedef struct name##__ *name

DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HDC);
DECLARE_HANDLE(HPEN);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HFONT);
DECLARE_HANDLE(HBITMAP);
DECLARE_HANDLE(HRGN);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HMENU);
DECLARE_HANDLE(HDROP);
DECLARE_HANDLE(HMONITOR);
// Aliases, not distinct types: HMODULE is the same type as HINSTANCE and HCURSOR the same as
// HICON, so the compiler does not tell them apart. HDWP, HLOCAL and HGLOBAL are untyped HANDLEs.
typedef HINSTANCE HMODULE;
typedef HICON HCURSOR;
typedef HANDLE HDWP;
typedef HANDLE HLOCAL;
typedef HANDLE HGLOBAL;

// Every window procedure must have exactly this signature; CALLBACK expands to nothing here, so
// the host's default calling convention is used.
typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// Takes no arguments; a caller must cast it to the real function type before calling through it.
typedef INT_PTR(CALLBACK *FARPROC)(void);

// ---------------------------------------------------------------------------
// Records

typedef struct tagPOINT {
    LONG x;
    LONG y;
} POINT, *PPOINT, *LPPOINT;

typedef struct tagSIZE {
    LONG cx;
    LONG cy;
} SIZE, *PSIZE, *LPSIZE;

// Width is right minus left and height is bottom minus top; for {10, 20, 110, 70} that gives 100
// by 50.
typedef struct tagRECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
} RECT, *PRECT, *LPRECT;
typedef const RECT *LPCRECT;

// The record filled by GetMessageA and PeekMessageA and read by TranslateMessage and
// DispatchMessageA; hwnd, message, wParam and lParam match the WNDPROC arguments one for one.
typedef struct tagMSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
} MSG, *PMSG, *LPMSG;

typedef struct tagWNDCLASSA {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
} WNDCLASSA, *PWNDCLASSA, *LPWNDCLASSA;

// Same fields as WNDCLASSA with cbSize in front and hIconSm at the end; cbSize is meant to hold
// sizeof(WNDCLASSEXA).
typedef struct tagWNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
} WNDCLASSEXA, *PWNDCLASSEXA, *LPWNDCLASSEXA;

// The position and size fields come in reverse of CreateWindowExA's argument order (cy, cx, y, x
// rather than x, y, width, height); the layout must stay as it is for code written against the
// platform record.
typedef struct tagCREATESTRUCTA {
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    int cy;
    int cx;
    int y;
    int x;
    // style is a signed LONG while CreateWindowExA takes a DWORD, so a style containing WS_POPUP
    // (0x80000000) has its top bit in the sign position and can read as negative here.
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
} CREATESTRUCTA, *LPCREATESTRUCTA;

typedef struct tagPAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    // Opaque padding that keeps the record at its platform size; nothing in this header gives it a
    // meaning.
    BYTE rgbReserved[32];
} PAINTSTRUCT, *PPAINTSTRUCT, *LPPAINTSTRUCT;

typedef struct tagMINMAXINFO {
    POINT ptReserved;
    POINT ptMaxSize;
    POINT ptMaxPosition;
    POINT ptMinTrackSize;
    POINT ptMaxTrackSize;
} MINMAXINFO, *PMINMAXINFO, *LPMINMAXINFO;

// fMask takes SIF_ bits that select which of the following fields are read or written; nPage is
// unsigned while the range and positions are signed.
typedef struct tagSCROLLINFO {
    UINT cbSize;
    UINT fMask;
    int nMin;
    int nMax;
    UINT nPage;
    int nPos;
    int nTrackPos;
} SCROLLINFO, *LPSCROLLINFO;
typedef const SCROLLINFO *LPCSCROLLINFO;

// CtlType takes ODT_ values, itemAction ODA_ bits and itemState ODS_ bits, all defined below.
typedef struct tagDRAWITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemAction;
    UINT itemState;
    HWND hwndItem;
    HDC hDC;
    RECT rcItem;
    ULONG_PTR itemData;
} DRAWITEMSTRUCT, *PDRAWITEMSTRUCT, *LPDRAWITEMSTRUCT;

// dwFlags takes TME_ bits and dwHoverTime may be HOVER_DEFAULT, whose all-ones value fits the
// 32-bit DWORD.
typedef struct tagTRACKMOUSEEVENT {
    DWORD cbSize;
    DWORD dwFlags;
    HWND hwndTrack;
    DWORD dwHoverTime;
} TRACKMOUSEEVENT, *LPTRACKMOUSEEVENT;

typedef struct tagWINDOWPOS {
    HWND hwnd;
    HWND hwndInsertAfter;
    int x;
    int y;
    int cx;
    int cy;
    // Takes SWP_ bits as in SetWindowPos.
    UINT flags;
} WINDOWPOS, *LPWINDOWPOS, *PWINDOWPOS;

typedef struct _SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
} SECURITY_ATTRIBUTES, *PSECURITY_ATTRIBUTES, *LPSECURITY_ATTRIBUTES;

// Declared but never defined, so a caller can pass an LPOVERLAPPED (such as NULL) but cannot
// create, size or read an OVERLAPPED.
typedef struct _OVERLAPPED OVERLAPPED, *LPOVERLAPPED;

// The face name array holds this many chars including the terminating zero, so at most 31
// characters of name fit.
#define LF_FACESIZE 32

// The fields from lfHeight to lfFaceName appear in the same order as CreateFontA's parameters, so
// the two creation calls map one to one.
typedef struct tagLOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    CHAR lfFaceName[LF_FACESIZE];
} LOGFONTA, *PLOGFONTA, *LPLOGFONTA;

// All sizes are LONG; the character codes and style flags that follow are single bytes.
typedef struct tagTEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
} TEXTMETRICA, *PTEXTMETRICA, *LPTEXTMETRICA;

// ---------------------------------------------------------------------------
// Macros

#define MAKEWORD(a, b) ((WORD)(((BYTE)(((DWORD_PTR)(a)) & 0xff)) | ((WORD)((BYTE)(((DWORD_PTR)(b)) & 0xff))) << 8))
// MAKEWORD(0x34, 0x12) gives 0x1234; each argument is masked to a byte first, so MAKEWORD(0x134,
// 0) is 0x34. MAKELONG(0x5678, 0x1234) gives 0x12345678 the same way; a high word of 0x8000 or
// more yields a value above LONG's range, and its conversion to LONG is implementation-defined.
#define MAKELONG(a, b) ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
// LOWORD(0x12345678) is 0x5678 and LOWORD(-1) is 0xFFFF; the result is always unsigned, so a
// signed coordinate needs a further (short) cast.
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
// HIWORD(0x12345678) is 0x1234; on a 64-bit argument the mask drops every bit above 31.
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))
#define LOBYTE(w) ((BYTE)(((DWORD_PTR)(w)) & 0xff))
#define HIBYTE(w) ((BYTE)((((DWORD_PTR)(w)) >> 8) & 0xff))
// The cast through DWORD zero-extends the packed value into the pointer-sized type: MAKELPARAM(0,
// 0xFFFF) becomes 0xFFFF0000, a positive LPARAM on a 64-bit host, so signed halves must be
// recovered with (short)LOWORD and (short)HIWORD rather than by the sign of the whole value.
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))
#define MAKELPARAM(l, h) ((LPARAM)(DWORD)MAKELONG(l, h))
#define MAKELRESULT(l, h) ((LRESULT)(DWORD)MAKELONG(l, h))

// Each component is cut to a byte before shifting, so RGB(0x12, 0x34, 0x56) is 0x00563412 and
// RGB(256, 0, 0) wraps to 0.
#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define GetRValue(rgb) (LOBYTE(rgb))
// The WORD cast keeps bits 0-15, the shift moves green down and LOBYTE drops the rest; blue is
// taken from bits 16-23 likewise.
#define GetGValue(rgb) (LOBYTE(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))

// True for NULL and for any value below 0x10000, such as IDC_ARROW (32512); a string pointer is
// told apart from an integer ID only by lying above that range.
#define IS_INTRESOURCE(r) ((((ULONG_PTR)(r)) >> 16) == 0)
// The ID is cut to 16 bits first, so MAKEINTRESOURCEA(0x12345) yields the same pointer value as
// MAKEINTRESOURCEA(0x2345).
#define MAKEINTRESOURCEA(i) ((LPSTR)((ULONG_PTR)((WORD)(i))))
#define MAKEINTRESOURCE MAKEINTRESOURCEA

// The high word is reinterpreted as a signed short, so 0xFF88 reads as -120 on two's-complement
// compilers, one WHEEL_DELTA in the negative direction.
#define GET_WHEEL_DELTA_WPARAM(wParam) ((short)HIWORD(wParam))
#define GET_KEYSTATE_WPARAM(wParam) (LOWORD(wParam))
// Deltas come in multiples or fractions of this unit: a delta of 240 is two units, 60 is half of
// one.
#define WHEEL_DELTA 120

#define MAX_PATH 260
// 0x80000000 does not fit int, so the conversion is implementation-defined; on two's-complement
// hosts it is INT_MIN, a value outside any realistic coordinate or size.
#define CW_USEDEFAULT ((int)0x80000000)

// ---------------------------------------------------------------------------
// Messages

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_MOVE 0x0003
#define WM_SIZE 0x0005
#define WM_ACTIVATE 0x0006
#define WM_SETFOCUS 0x0007
#define WM_KILLFOCUS 0x0008
#define WM_ENABLE 0x000A
#define WM_SETTEXT 0x000C
#define WM_GETTEXT 0x000D
#define WM_GETTEXTLENGTH 0x000E
#define WM_PAINT 0x000F
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_ERASEBKGND 0x0014
#define WM_SHOWWINDOW 0x0018
#define WM_SETCURSOR 0x0020
#define WM_MOUSEACTIVATE 0x0021
#define WM_GETMINMAXINFO 0x0024
#define WM_DRAWITEM 0x002B
#define WM_SETFONT 0x0030
#define WM_GETFONT 0x0031
#define WM_WINDOWPOSCHANGING 0x0046
#define WM_WINDOWPOSCHANGED 0x0047
#define WM_NOTIFY 0x004E
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
#define WM_NCCALCSIZE 0x0083
#define WM_NCHITTEST 0x0084
#define WM_NCPAINT 0x0085
#define WM_KEYDOWN 0x0100
#define WM_KEYUP 0x0101
#define WM_CHAR 0x0102
#define WM_SYSKEYDOWN 0x0104
#define WM_SYSKEYUP 0x0105
#define WM_COMMAND 0x0111
#define WM_SYSCOMMAND 0x0112
#define WM_TIMER 0x0113
#define WM_HSCROLL 0x0114
#define WM_VSCROLL 0x0115
// WM_MOUSEFIRST and WM_MOUSELAST bracket 0x0200..0x020E and can serve as the filter_min and
// filter_max of GetMessageA and PeekMessageA; WM_DROPFILES and WM_MOUSELEAVE lie outside that
// range.
#define WM_MOUSEFIRST 0x0200
#define WM_MOUSEMOVE 0x0200
#define WM_LBUTTONDOWN 0x0201
#define WM_LBUTTONUP 0x0202
#define WM_LBUTTONDBLCLK 0x0203
#define WM_RBUTTONDOWN 0x0204
#define WM_RBUTTONUP 0x0205
#define WM_RBUTTONDBLCLK 0x0206
#define WM_MBUTTONDOWN 0x0207
#define WM_MBUTTONUP 0x0208
#define WM_MBUTTONDBLCLK 0x0209
#define WM_MOUSEWHEEL 0x020A
#define WM_MOUSEHWHEEL 0x020E
#define WM_MOUSELAST 0x020E
#define WM_DROPFILES 0x0233
#define WM_MOUSELEAVE 0x02A3
// Private messages are numbered upward from these bases, e.g. WM_APP + 1 is 0x8001, so they cannot
// collide with the message numbers above.
#define WM_USER 0x0400
#define WM_APP 0x8000

// WM_SIZE
#define SIZE_RESTORED 0
#define SIZE_MINIMIZED 1
#define SIZE_MAXIMIZED 2

// Mouse key state in wParam.
#define MK_LBUTTON 0x0001
#define MK_RBUTTON 0x0002
#define MK_SHIFT 0x0004
#define MK_CONTROL 0x0008
#define MK_MBUTTON 0x0010

// Hit-test codes (low word of WM_SETCURSOR's lParam).
#define HTERROR (-2)
#define HTTRANSPARENT (-1)
#define HTNOWHERE 0
#define HTCLIENT 1
#define HTCAPTION 2
#define HTVSCROLL 7

// ---------------------------------------------------------------------------
// Window styles

#define WS_OVERLAPPED 0x00000000
// The top bit; in a LONG such as GetWindowLongA's result or CREATESTRUCTA's style it falls in the
// sign position.
#define WS_POPUP 0x80000000
#define WS_CHILD 0x40000000
#define WS_MINIMIZE 0x20000000
#define WS_VISIBLE 0x10000000
#define WS_DISABLED 0x08000000
#define WS_CLIPSIBLINGS 0x04000000
#define WS_CLIPCHILDREN 0x02000000
#define WS_MAXIMIZE 0x01000000
// WS_CAPTION is WS_BORDER | WS_DLGFRAME (0x00800000 | 0x00400000), so "style & WS_CAPTION" is
// nonzero when either bit alone is set; compare the masked value with WS_CAPTION to require both.
#define WS_CAPTION 0x00C00000
#define WS_BORDER 0x00800000
#define WS_DLGFRAME 0x00400000
#define WS_VSCROLL 0x00200000
#define WS_HSCROLL 0x00100000
#define WS_SYSMENU 0x00080000
#define WS_THICKFRAME 0x00040000
// WS_GROUP equals WS_MINIMIZEBOX (0x00020000) and WS_TABSTOP equals WS_MAXIMIZEBOX (0x00010000);
// the bits alone cannot say which meaning a style intends.
#define WS_GROUP 0x00020000
#define WS_TABSTOP 0x00010000
#define WS_MINIMIZEBOX 0x00020000
#define WS_MAXIMIZEBOX 0x00010000
#define WS_SIZEBOX WS_THICKFRAME
// Expands to 0x00CF0000; WS_POPUPWINDOW below expands to 0x80880000.
#define WS_OVERLAPPEDWINDOW \
    (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)
#define WS_POPUPWINDOW (WS_POPUP | WS_BORDER | WS_SYSMENU)

// Extended styles go in CreateWindowExA's ex_style and are read through GWL_EXSTYLE; they are a
// separate bit space from the WS_ bits, so the two must not be mixed in one DWORD.
#define WS_EX_TOPMOST 0x00000008
#define WS_EX_ACCEPTFILES 0x00000010
#define WS_EX_TOOLWINDOW 0x00000080
#define WS_EX_CLIENTEDGE 0x00000200
#define WS_EX_APPWINDOW 0x00040000
#define WS_EX_COMPOSITED 0x02000000

// Class styles.
#define CS_VREDRAW 0x0001
#define CS_HREDRAW 0x0002
#define CS_DBLCLKS 0x0008
#define CS_OWNDC 0x0020
#define CS_CLASSDC 0x0040

// Buttons.
#define BS_PUSHBUTTON 0x00000000
#define BS_DEFPUSHBUTTON 0x00000001
#define BS_OWNERDRAW 0x0000000B
#define BS_TYPEMASK 0x0000000F
// Lies outside BS_TYPEMASK, so it combines with any button type.
#define BS_FLAT 0x00008000
// Zero, so MAKEWPARAM(id, BN_CLICKED) equals the control ID alone.
#define BN_CLICKED 0

// Owner draw.
#define ODT_BUTTON 4
// ODA_ values are bits for itemAction and ODS_ values bits for itemState; several may be set at
// once, e.g. ODS_SELECTED | ODS_FOCUS is 0x0011.
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010
#define ODS_DEFAULT 0x0020
#define ODS_HOTLIGHT 0x0040
#define ODS_NOACCEL 0x0100
#define ODS_NOFOCUSRECT 0x0200

// ShowWindow.
#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_NORMAL 1
#define SW_SHOWMINIMIZED 2
#define SW_SHOWMAXIMIZED 3
#define SW_MAXIMIZE 3
#define SW_SHOWNOACTIVATE 4
#define SW_SHOW 5
#define SW_MINIMIZE 6
#define SW_SHOWMINNOACTIVE 7
#define SW_SHOWNA 8
#define SW_RESTORE 9
#define SW_SHOWDEFAULT 10

// SetWindowPos / DeferWindowPos.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOREDRAW 0x0008
#define SWP_NOACTIVATE 0x0010
#define SWP_FRAMECHANGED 0x0020
#define SWP_SHOWWINDOW 0x0040
#define SWP_HIDEWINDOW 0x0080
#define SWP_NOCOPYBITS 0x0100
#define SWP_NOOWNERZORDER 0x0200
#define SWP_NOSENDCHANGING 0x0400
// Small integers cast to HWND; HWND_TOP is the same value as NULL, so a NULL insert_after cannot
// be told apart from HWND_TOP.
#define HWND_TOP ((HWND)0)
#define HWND_BOTTOM ((HWND)1)
#define HWND_TOPMOST ((HWND)-1)
#define HWND_NOTOPMOST ((HWND)-2)

// Window longs.
#define GWLP_WNDPROC (-4)
#define GWLP_HINSTANCE (-6)
#define GWLP_HWNDPARENT (-8)
#define GWLP_ID (-12)
#define GWL_ID (-12)
#define GWL_STYLE (-16)
#define GWL_EXSTYLE (-20)
#define GWLP_USERDATA (-21)
#define GWL_USERDATA (-21)

// Scroll bars.
#define SB_HORZ 0
#define SB_VERT 1
#define SB_CTL 2
#define SB_BOTH 3
#define SB_LINEUP 0
#define SB_LINELEFT 0
#define SB_LINEDOWN 1
#define SB_LINERIGHT 1
#define SB_PAGEUP 2
#define SB_PAGELEFT 2
#define SB_PAGEDOWN 3
#define SB_PAGERIGHT 3
#define SB_THUMBPOSITION 4
#define SB_THUMBTRACK 5
#define SB_TOP 6
#define SB_LEFT 6
#define SB_BOTTOM 7
#define SB_RIGHT 7
#define SB_ENDSCROLL 8
#define SIF_RANGE 0x0001
#define SIF_PAGE 0x0002
#define SIF_POS 0x0004
#define SIF_DISABLENOSCROLL 0x0008
#define SIF_TRACKPOS 0x0010
// Evaluates to 0x17 and leaves out SIF_DISABLENOSCROLL (0x08), which has to be added explicitly.
#define SIF_ALL (SIF_RANGE | SIF_PAGE | SIF_POS | SIF_TRACKPOS)

// TrackMouseEvent.
#define TME_HOVER 0x00000001
#define TME_LEAVE 0x00000002
#define TME_NONCLIENT 0x00000010
#define TME_QUERY 0x40000000
#define TME_CANCEL 0x80000000
#define HOVER_DEFAULT 0xFFFFFFFF

// PeekMessage.
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

// MessageBox.
#define MB_OK 0x00000000
#define MB_OKCANCEL 0x00000001
#define MB_ABORTRETRYIGNORE 0x00000002
#define MB_YESNOCANCEL 0x00000003
#define MB_YESNO 0x00000004
#define MB_RETRYCANCEL 0x00000005
#define MB_TYPEMASK 0x0000000F
#define MB_ICONHAND 0x00000010
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONQUESTION 0x00000020
// 0x30 contains the bits of both MB_ICONHAND and MB_ICONQUESTION, so test icons with (type &
// MB_ICONMASK) == value rather than with & alone.
#define MB_ICONEXCLAMATION 0x00000030
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONASTERISK 0x00000040
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONMASK 0x000000F0
#define MB_DEFBUTTON1 0x00000000
#define MB_DEFBUTTON2 0x00000100
#define MB_DEFBUTTON3 0x00000200
#define MB_DEFMASK 0x00000F00
#define MB_APPLMODAL 0x00000000
#define MB_SYSTEMMODAL 0x00001000
#define MB_TASKMODAL 0x00002000
#define MB_SETFOREGROUND 0x00010000
#define MB_TOPMOST 0x00040000
// The ID values MessageBoxA returns name the button pressed; a MB_YESNO box gives IDYES or IDNO.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7

// Standard cursors and icons.
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)
#define IDC_SIZEALL MAKEINTRESOURCEA(32646)
#define IDC_NO MAKEINTRESOURCEA(32648)
#define IDC_HAND MAKEINTRESOURCEA(32649)
#define IDC_APPSTARTING MAKEINTRESOURCEA(32650)
#define IDI_APPLICATION MAKEINTRESOURCEA(32512)

// System metrics.
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3

// ---------------------------------------------------------------------------
// GDI constants

#define PS_SOLID 0
#define PS_DASH 1
#define PS_DOT 2
#define PS_DASHDOT 3
#define PS_DASHDOTDOT 4
#define PS_NULL 5
#define PS_INSIDEFRAME 6

// Index values for GetStockObject; HOLLOW_BRUSH aliases NULL_BRUSH and the numbering has gaps
// (9-12, 14-16).
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// TRANSPARENT and OPAQUE go to SetBkMode, ALTERNATE and WINDING to SetPolyFillMode; TRANSPARENT
// and ALTERNATE share the value 1 but belong to different calls.
#define TRANSPARENT 1
#define OPAQUE 2
#define ALTERNATE 1
#define WINDING 2

// A raster-operation code for BitBlt's rop argument.
#define SRCCOPY ((DWORD)0x00CC0020)

// Region result codes as returned by the int clip calls below; ERROR is 0, so a plain "!result"
// test catches it.
#define ERROR 0
#define NULLREGION 1
#define SIMPLEREGION 2
#define COMPLEXREGION 3
// Region combination modes, an enumeration of 1..5.
#define RGN_AND 1
#define RGN_OR 2
#define RGN_XOR 3
#define RGN_DIFF 4
#define RGN_COPY 5

// All 32 bits set, which no RGB() result can equal because RGB leaves the top byte zero.
#define CLR_INVALID 0xFFFFFFFF

// Weights step by 100; FW_NORMAL equals FW_REGULAR and FW_SEMIBOLD equals FW_DEMIBOLD.
#define FW_DONTCARE 0
#define FW_THIN 100
#define FW_EXTRALIGHT 200
#define FW_LIGHT 300
#define FW_NORMAL 400
#define FW_REGULAR 400
#define FW_MEDIUM 500
#define FW_SEMIBOLD 600
#define FW_DEMIBOLD 600
#define FW_BOLD 700
#define FW_EXTRABOLD 800
#define FW_HEAVY 900

#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define OUT_DEFAULT_PRECIS 0
#define OUT_TT_PRECIS 4
#define OUT_TT_ONLY_PRECIS 7
#define OUT_OUTLINE_PRECIS 8
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DRAFT_QUALITY 1
#define PROOF_QUALITY 2
#define NONANTIALIASED_QUALITY 3
#define ANTIALIASED_QUALITY 4
#define CLEARTYPE_QUALITY 5
// Pitch takes the low bits and family the high nibble of the same byte: FIXED_PITCH | FF_MODERN is
// 0x31.
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30

// TA_NOUPDATECP, TA_LEFT and TA_TOP are zero, so they are the default and cannot be tested with &.
// TA_CENTER (6) contains TA_RIGHT's bit 2 and TA_BASELINE (24) contains TA_BOTTOM's bit 8, so
// "align & TA_RIGHT" is also true for centred text; compare masked groups for equality instead.
#define TA_NOUPDATECP 0
#define TA_UPDATECP 1
#define TA_LEFT 0
#define TA_RIGHT 2
#define TA_CENTER 6
#define TA_TOP 0
#define TA_BOTTOM 8
#define TA_BASELINE 24

// DT_TOP and DT_LEFT are zero and so the default; flags combine, e.g. DT_CENTER | DT_VCENTER |
// DT_SINGLELINE is 0x25.
#define DT_TOP 0x00000000
#define DT_LEFT 0x00000000
#define DT_CENTER 0x00000001
#define DT_RIGHT 0x00000002
#define DT_VCENTER 0x00000004
#define DT_BOTTOM 0x00000008
#define DT_WORDBREAK 0x00000010
#define DT_SINGLELINE 0x00000020
#define DT_EXPANDTABS 0x00000040
#define DT_TABSTOP 0x00000080
#define DT_NOCLIP 0x00000100
#define DT_EXTERNALLEADING 0x00000200
#define DT_CALCRECT 0x00000400
#define DT_NOPREFIX 0x00000800
#define DT_INTERNAL 0x00001000
#define DT_EDITCONTROL 0x00002000
#define DT_PATH_ELLIPSIS 0x00004000
#define DT_END_ELLIPSIS 0x00008000
#define DT_MODIFYSTRING 0x00010000
#define DT_RTLREADING 0x00020000
#define DT_WORD_ELLIPSIS 0x00040000
#define DT_NOFULLWIDTHCHARBREAK 0x00080000
#define DT_HIDEPREFIX 0x00100000

// ---------------------------------------------------------------------------
// KERNEL32 constants

#define GENERIC_READ 0x80000000
#define GENERIC_WRITE 0x40000000
#define FILE_SHARE_READ 0x00000001
#define FILE_SHARE_WRITE 0x00000002
#define FILE_SHARE_DELETE 0x00000004
#define CREATE_NEW 1
#define CREATE_ALWAYS 2
#define OPEN_EXISTING 3
#define OPEN_ALWAYS 4
#define TRUNCATE_EXISTING 5
#define FILE_ATTRIBUTE_READONLY 0x00000001
#define FILE_ATTRIBUTE_HIDDEN 0x00000002
#define FILE_ATTRIBUTE_DIRECTORY 0x00000010
#define FILE_ATTRIBUTE_ARCHIVE 0x00000020
#define FILE_ATTRIBUTE_NORMAL 0x00000080
// All bits set, which includes FILE_ATTRIBUTE_DIRECTORY, so compare against this value before
// testing any attribute bit.
#define INVALID_FILE_ATTRIBUTES ((DWORD)-1)
// A handle value distinct from NULL, so a check against NULL alone does not catch it.
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)

// Error codes as DWORD values carried by GetLastError and SetLastError.
#define ERROR_SUCCESS 0
#define ERROR_FILE_NOT_FOUND 2
#define ERROR_PATH_NOT_FOUND 3
#define ERROR_ACCESS_DENIED 5
#define ERROR_INVALID_HANDLE 6
#define ERROR_NOT_ENOUGH_MEMORY 8
#define ERROR_FILE_EXISTS 80
#define ERROR_INVALID_PARAMETER 87
#define ERROR_DISK_FULL 112
#define ERROR_INSUFFICIENT_BUFFER 122
#define ERROR_ALREADY_EXISTS 183
#define ERROR_ENVVAR_NOT_FOUND 203

// ---------------------------------------------------------------------------
// USER32: windows, messages, input

ATOM WINAPI RegisterClassA(const WNDCLASSA *wc);
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA *wc);
HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x, int y,
                            int width, int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param);
// Forwards every argument exactly once with ex_style fixed at 0, so arguments with side effects
// behave as in a function call.
#define CreateWindowA(cls, name, style, x, y, w, h, parent, menu, inst, param) \
    CreateWindowExA(0, cls, name, style, x, y, w, h, parent, menu, inst, param)
BOOL WINAPI DestroyWindow(HWND w);
BOOL WINAPI IsWindow(HWND w);
BOOL WINAPI ShowWindow(HWND w, int cmd);
BOOL WINAPI UpdateWindow(HWND w);
BOOL WINAPI IsWindowVisible(HWND w);
BOOL WINAPI EnableWindow(HWND w, BOOL enable);
BOOL WINAPI IsWindowEnabled(HWND w);
BOOL WINAPI MoveWindow(HWND w, int x, int y, int width, int height, BOOL repaint);
BOOL WINAPI SetWindowPos(HWND w, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
// Batch calls form a sequence: BeginDeferWindowPos, then DeferWindowPos with the HDWP returned by
// the previous call, then EndDeferWindowPos with the last one.
HDWP WINAPI BeginDeferWindowPos(int count);
HDWP WINAPI DeferWindowPos(HDWP batch, HWND w, HWND insert_after, int x, int y, int cx, int cy, UINT flags);
BOOL WINAPI EndDeferWindowPos(HDWP batch);
BOOL WINAPI GetClientRect(HWND w, LPRECT rect);
BOOL WINAPI GetWindowRect(HWND w, LPRECT rect);
BOOL WINAPI ScreenToClient(HWND w, LPPOINT point);
BOOL WINAPI ClientToScreen(HWND w, LPPOINT point);
HWND WINAPI GetParent(HWND w);
BOOL WINAPI SetWindowTextA(HWND w, LPCSTR text);
int WINAPI GetWindowTextA(HWND w, LPSTR text, int max_count);
int WINAPI GetWindowTextLengthA(HWND w);
// The Ptr variants carry a pointer-sized LONG_PTR; the plain variants carry a 32-bit LONG and so
// cannot round-trip a 64-bit pointer.
LONG_PTR WINAPI GetWindowLongPtrA(HWND w, int index);
LONG_PTR WINAPI SetWindowLongPtrA(HWND w, int index, LONG_PTR value);
LONG WINAPI GetWindowLongA(HWND w, int index);
LONG WINAPI SetWindowLongA(HWND w, int index, LONG value);
int WINAPI GetDlgCtrlID(HWND w);
HWND WINAPI GetDlgItem(HWND parent, int id);

LRESULT WINAPI DefWindowProcA(HWND w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT WINAPI CallWindowProcA(WNDPROC proc, HWND w, UINT msg, WPARAM wp, LPARAM lp);
BOOL WINAPI GetMessageA(LPMSG msg, HWND w, UINT filter_min, UINT filter_max);
BOOL WINAPI PeekMessageA(LPMSG msg, HWND w, UINT filter_min, UINT filter_max, UINT remove);
BOOL WINAPI TranslateMessage(const MSG *msg);
LRESULT WINAPI DispatchMessageA(const MSG *msg);
// PostMessageA only reports success as a BOOL, while SendMessageA returns the LRESULT of the
// window procedure that handled the message.
BOOL WINAPI PostMessageA(HWND w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT WINAPI SendMessageA(HWND w, UINT msg, WPARAM wp, LPARAM lp);
void WINAPI PostQuitMessage(int exit_code);

BOOL WINAPI InvalidateRect(HWND w, const RECT *rect, BOOL erase);
BOOL WINAPI ValidateRect(HWND w, const RECT *rect);
// BeginPaint and EndPaint are used as a pair on the same window and PAINTSTRUCT, as GetDC and
// ReleaseDC are for the same window and HDC.
HDC WINAPI BeginPaint(HWND w, LPPAINTSTRUCT ps);
BOOL WINAPI EndPaint(HWND w, const PAINTSTRUCT *ps);
HDC WINAPI GetDC(HWND w);
int WINAPI ReleaseDC(HWND w, HDC dc);

// bar takes SB_HORZ, SB_VERT or SB_CTL, and the SCROLLINFO's fMask selects which fields apply.
int WINAPI SetScrollInfo(HWND w, int bar, LPCSCROLLINFO info, BOOL redraw);
BOOL WINAPI GetScrollInfo(HWND w, int bar, LPSCROLLINFO info);
int WINAPI SetScrollPos(HWND w, int bar, int pos, BOOL redraw);
int WINAPI GetScrollPos(HWND w, int bar);

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name);
HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name);
BOOL WINAPI DestroyIcon(HICON icon);
HCURSOR WINAPI SetCursor(HCURSOR cursor);
HCURSOR WINAPI GetCursor(void);
BOOL WINAPI GetCursorPos(LPPOINT point);
BOOL WINAPI TrackMouseEvent(LPTRACKMOUSEEVENT tme);
HWND WINAPI SetCapture(HWND w);
BOOL WINAPI ReleaseCapture(void);
HWND WINAPI GetCapture(void);

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL WINAPI SetProcessDPIAware(void);
int WINAPI GetSystemMetrics(int index);
BOOL WINAPI MessageBeep(UINT type);

// ---------------------------------------------------------------------------
// GDI32

HDC WINAPI CreateCompatibleDC(HDC dc);
BOOL WINAPI DeleteDC(HDC dc);
HBITMAP WINAPI CreateCompatibleBitmap(HDC dc, int width, int height);
// Returns the object it replaces, which callers keep so they can select it back into the DC.
HGDIOBJ WINAPI SelectObject(HDC dc, HGDIOBJ obj);
BOOL WINAPI DeleteObject(HGDIOBJ obj);
HGDIOBJ WINAPI GetStockObject(int index);
BOOL WINAPI BitBlt(HDC dst, int x, int y, int width, int height, HDC src, int sx, int sy, DWORD rop);
// The int SaveDC returns is the value RestoreDC takes back.
int WINAPI SaveDC(HDC dc);
BOOL WINAPI RestoreDC(HDC dc, int saved);

HPEN WINAPI CreatePen(int style, int width, COLORREF colour);
HBRUSH WINAPI CreateSolidBrush(COLORREF colour);
int WINAPI FillRect(HDC dc, const RECT *rect, HBRUSH brush);
BOOL WINAPI Rectangle(HDC dc, int left, int top, int right, int bottom);
BOOL WINAPI Ellipse(HDC dc, int left, int top, int right, int bottom);
BOOL WINAPI Polygon(HDC dc, const POINT *points, int count);
// counts holds one entry per polygon and points holds their total: counts {4, 3} with polygons 2
// reads 7 points.
BOOL WINAPI PolyPolygon(HDC dc, const POINT *points, const INT *counts, int polygons);
BOOL WINAPI Polyline(HDC dc, const POINT *points, int count);
int WINAPI SetPolyFillMode(HDC dc, int mode);
int WINAPI GetPolyFillMode(HDC dc);
// MoveToEx and LineTo share the current position stored in the DC.
BOOL WINAPI MoveToEx(HDC dc, int x, int y, LPPOINT previous);
BOOL WINAPI LineTo(HDC dc, int x, int y);
COLORREF WINAPI SetPixel(HDC dc, int x, int y, COLORREF colour);
COLORREF WINAPI GetPixel(HDC dc, int x, int y);

HRGN WINAPI CreateRectRgn(int left, int top, int right, int bottom);
int WINAPI SelectClipRgn(HDC dc, HRGN region);
int WINAPI IntersectClipRect(HDC dc, int left, int top, int right, int bottom);
int WINAPI GetClipBox(HDC dc, LPRECT rect);

// CreateFontA takes the LOGFONTA fields as separate arguments in the same order, with DWORD for
// the byte fields.
HFONT WINAPI CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                         DWORD underline, DWORD strike_out, DWORD charset, DWORD out_precision,
                         DWORD clip_precision, DWORD quality, DWORD pitch_and_family, LPCSTR face);
HFONT WINAPI CreateFontIndirectA(const LOGFONTA *lf);
COLORREF WINAPI SetTextColor(HDC dc, COLORREF colour);
COLORREF WINAPI GetTextColor(HDC dc);
COLORREF WINAPI SetBkColor(HDC dc, COLORREF colour);
COLORREF WINAPI GetBkColor(HDC dc);
int WINAPI SetBkMode(HDC dc, int mode);
int WINAPI GetBkMode(HDC dc);
UINT WINAPI SetTextAlign(HDC dc, UINT align);
// count is given explicitly, as a number of 8-bit chars.
BOOL WINAPI TextOutA(HDC dc, int x, int y, LPCSTR text, int count);
BOOL WINAPI GetTextExtentPoint32A(HDC dc, LPCSTR text, int count, LPSIZE size);
BOOL WINAPI GetTextMetricsA(HDC dc, LPTEXTMETRICA tm);
int WINAPI DrawTextA(HDC dc, LPCSTR text, int count, LPRECT rect, UINT format);

// ---------------------------------------------------------------------------
// KERNEL32

HMODULE WINAPI GetModuleHandleA(LPCSTR name);
DWORD WINAPI GetLastError(void);
void WINAPI SetLastError(DWORD error);
DWORD WINAPI GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
DWORD WINAPI GetFileAttributesA(LPCSTR path);
BOOL WINAPI CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES sa);
HANDLE WINAPI CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa, DWORD disposition,
                          DWORD flags, HANDLE template_file);
// size is a DWORD, so one call transfers at most 0xFFFFFFFF bytes.
BOOL WINAPI WriteFile(HANDLE file, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
BOOL WINAPI ReadFile(HANDLE file, LPVOID data, DWORD size, LPDWORD read, LPOVERLAPPED overlapped);
BOOL WINAPI CloseHandle(HANDLE h);
BOOL WINAPI DeleteFileA(LPCSTR path);
// The DWORD count wraps after 2^32 milliseconds, about 49.7 days; elapsed time computed by
// unsigned subtraction (now - start) stays correct across one wrap.
DWORD WINAPI GetTickCount(void);

// The generic names resolve to the 8-bit interfaces, as in a build without
// UNICODE.
#define RegisterClass RegisterClassA
#define RegisterClassEx RegisterClassExA
#define WNDCLASS WNDCLASSA
#define WNDCLASSEX WNDCLASSEXA
#define CREATESTRUCT CREATESTRUCTA
#define LOGFONT LOGFONTA
#define TEXTMETRIC TEXTMETRICA
#define CreateWindowEx CreateWindowExA
#define CreateWindow CreateWindowA
#define DefWindowProc DefWindowProcA
#define CallWindowProc CallWindowProcA
#define GetMessage GetMessageA
#define PeekMessage PeekMessageA
#define DispatchMessage DispatchMessageA
#define PostMessage PostMessageA
#define SendMessage SendMessageA
#define SetWindowText SetWindowTextA
#define GetWindowText GetWindowTextA
#define GetWindowLongPtr GetWindowLongPtrA
#define SetWindowLongPtr SetWindowLongPtrA
#define LoadCursor LoadCursorA
#define LoadIcon LoadIconA
#define MessageBox MessageBoxA
#define CreateFont CreateFontA
#define CreateFontIndirect CreateFontIndirectA
#define TextOut TextOutA
#define GetTextExtentPoint32 GetTextExtentPoint32A
#define GetTextMetrics GetTextMetricsA
#define DrawText DrawTextA
#define GetModuleHandle GetModuleHandleA
#define GetEnvironmentVariable GetEnvironmentVariableA
#define GetFileAttributes GetFileAttributesA
#define CreateDirectory CreateDirectoryA
#define CreateFile CreateFileA
#define DeleteFile DeleteFileA

#ifdef __cplusplus
}
#endif
