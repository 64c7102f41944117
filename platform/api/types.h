// Win32 base types, handles, structures and constants of the subset, laid out as Windows lays them
// out for the build's pointer width (LONG and DWORD are 32 bits; pointers, WPARAM and LPARAM are
// as wide as a pointer, 64 or 32 bits).
#pragma once

#include <cstddef>
#include <cstdint>

#define WINAPI
#define WINAPIV
#define CALLBACK
#define APIENTRY

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
// A fixed 32-bit type rather than the language's long, which is 64 bits wide on 64-bit Unix
// targets and would change the layout of the structures below.
typedef int32_t LONG;
typedef int64_t LONGLONG;
typedef unsigned int UINT;
typedef int INT;
typedef char CHAR;
typedef char* LPSTR;
typedef const char* LPCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef uintptr_t UINT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef WORD ATOM;
typedef DWORD COLORREF;
typedef void* HANDLE;
typedef void* HGDIOBJ;

// Gives each handle its own dummy struct, so passing an HDC where an HWND is wanted fails to
// compile. Any of them still converts implicitly to the void pointers HANDLE and HGDIOBJ, but
// coming back needs a cast.
#define BW_DECLARE_HANDLE(name)                                                                    \
    struct name##__                                                                                \
    {                                                                                              \
        int unused;                                                                                \
    };                                                                                             \
    typedef struct name##__* name

BW_DECLARE_HANDLE(HWND);
BW_DECLARE_HANDLE(HDC);
BW_DECLARE_HANDLE(HBITMAP);
BW_DECLARE_HANDLE(HBRUSH);
BW_DECLARE_HANDLE(HICON);
BW_DECLARE_HANDLE(HMENU);
BW_DECLARE_HANDLE(HINSTANCE);
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;

#undef BW_DECLARE_HANDLE

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// A resource name is either a string or a small integer carried in the pointer.
#define MAKEINTRESOURCEA(i) ((LPSTR)((UINT_PTR)((WORD)(i))))
// True for pointer values below 65536: MAKEINTRESOURCEA(32512) is 0x7F00, and shifting that right
// by 16 leaves 0. A null pointer passes too, as the integer 0.
#define IS_INTRESOURCE(p) ((((UINT_PTR)(p)) >> 16) == 0)

struct RECT
{
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
typedef RECT* LPRECT;
typedef const RECT* LPCRECT;

// A 64-bit count, as the performance counter gives it; only QuadPart is used.
union LARGE_INTEGER
{
    struct
    {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

struct POINT
{
    LONG x;
    LONG y;
};

struct BITMAPINFOHEADER
{
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};

struct RGBQUAD
{
    // Blue comes first, so on a little-endian machine an entry with a zero reserved byte reads as
    // 0x00RRGGBB: blue 0x10, green 0x20, red 0x30 give 0x00302010.
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO
{
    BITMAPINFOHEADER bmiHeader;
    // Declared with one entry, but a palette runs on past the struct: 256 colours need 40 + 256 *
    // 4 = 1064 bytes, not sizeof(BITMAPINFO).
    RGBQUAD bmiColors[1];
};

#pragma pack(push, 2)
// Two-byte packing puts bfSize at offset 2, straight after bfType. Natural alignment would move it
// to 4 and make the struct 16 bytes, no longer matching the header stored in a bitmap file.
struct BITMAPFILEHEADER
{
    WORD bfType;
    DWORD bfSize;
    WORD bfReserved1;
    WORD bfReserved2;
    DWORD bfOffBits;
};
#pragma pack(pop)

struct BITMAP
{
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
static_assert(sizeof(BITMAPINFO) == 44, "BITMAPINFO is 44 bytes");
static_assert(sizeof(BITMAPFILEHEADER) == 14, "BITMAPFILEHEADER is 14 bytes");
// The members before bmBits take 4 * 4 + 2 * 2 = 20 bytes. An 8-byte pointer needs 4 bytes of
// padding first, giving 32; a 4-byte one follows directly, giving 24.
static_assert(sizeof(BITMAP) == (sizeof(void*) == 8 ? 32 : 24),
              "BITMAP is 32 bytes in a 64-bit build, 24 in a 32-bit one");

struct MSG
{
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
typedef MSG* LPMSG;

struct PAINTSTRUCT
{
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};
typedef PAINTSTRUCT* LPPAINTSTRUCT;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);

struct WNDCLASSA
{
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
};

struct CREATESTRUCTA
{
    LPVOID lpCreateParams;
    HINSTANCE hInstance;
    HMENU hMenu;
    HWND hwndParent;
    // Height precedes width and y precedes x, the reverse of CreateWindowExA's parameters, so a
    // positional initialiser must swap them.
    int cy;
    int cx;
    int y;
    int x;
    LONG style;
    LPCSTR lpszName;
    LPCSTR lpszClass;
    DWORD dwExStyle;
};
