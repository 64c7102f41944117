#include "platform/user/resources.h"

#include "platform/gdi/bitmap_reader.h"

#include <cstdint>
#include <cstring>

namespace
{

// Zero-initialised before any static constructor runs, so registration order does not matter.
ResourceEntry* g_firstResource;

char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool SameNameIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b)
        if (AsciiUpper(*a) != AsciiUpper(*b))
            return false;
    return *a == *b;
}

// A name as the resource compiler stores it: a numeric id, or a string.
struct ResourceName
{
    bool numeric;
    WORD id;
    const char* text;
};

ResourceName ParseName(LPCSTR name)
{
    if (IS_INTRESOURCE(name))
        return {true, static_cast<WORD>(reinterpret_cast<UINT_PTR>(name)), nullptr};
    // "#123" names the numeric resource 123, as on the real platform.
    if (name[0] == '#' && name[1] != '\0')
    {
        uint32_t id = 0;
        const char* p = name + 1;
        for (; *p >= '0' && *p <= '9' && id <= 0xFFFF; ++p)
            id = id * 10 + static_cast<uint32_t>(*p - '0');
        if (*p == '\0' && id <= 0xFFFF)
            return {true, static_cast<WORD>(id), nullptr};
    }
    return {false, 0, name};
}

bool NamesMatch(const ResourceName& a, const ResourceName& b)
{
    if (a.numeric != b.numeric)
        return false;
    return a.numeric ? a.id == b.id : SameNameIgnoringCase(a.text, b.text);
}

// The BITMAPINFO CreateDIBSection takes for 8 bits: the header and a full colour table.
struct PalettedInfo
{
    BITMAPINFOHEADER header;
    RGBQUAD colors[256];
};

} // namespace

bool ResourceRegister(ResourceEntry* entry)
{
    entry->next = g_firstResource;
    g_firstResource = entry;
    return true;
}

const ResourceEntry* ResourceFind(LPCSTR name, LPCSTR type)
{
    if (!name || !type)
        return nullptr;
    const ResourceName wanted = ParseName(name);
    const ResourceName wantedType = ParseName(type);
    for (const ResourceEntry* entry = g_firstResource; entry; entry = entry->next)
        if (NamesMatch(ParseName(entry->type), wantedType) &&
            NamesMatch(ParseName(entry->name), wanted))
            return entry;
    return nullptr;
}

HBITMAP ResourceCreateDibSection(const void* data, size_t size)
{
    PackedDib dib;
    if (!ReadPackedDib(data, size, &dib))
        return nullptr;

    PalettedInfo info = {};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = dib.width;
    info.header.biHeight = dib.height; // bottom-up, whatever the resource's own order
    info.header.biPlanes = 1;
    info.header.biBitCount = static_cast<WORD>(dib.bitCount);
    info.header.biCompression = BI_RGB;
    if (dib.bitCount == 8)
    {
        info.header.biClrUsed = 256;
        std::memcpy(info.colors, dib.colors,
                    static_cast<size_t>(dib.paletteSize) * sizeof(RGBQUAD));
    }

    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, reinterpret_cast<const BITMAPINFO*>(&info),
                                      DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap)
        return nullptr;

    // Both row layouts share the stride (same width and bit count, rows padded to 4 bytes).
    uint8_t* target = static_cast<uint8_t*>(bits);
    for (int row = 0; row < dib.height; ++row)
    {
        const int sourceRow = dib.bottomUp ? row : dib.height - 1 - row;
        std::memcpy(target + static_cast<size_t>(row) * dib.stride,
                    dib.pixels + static_cast<size_t>(sourceRow) * dib.stride, dib.stride);
    }
    return bitmap;
}

HANDLE WINAPI LoadImageA(HINSTANCE instance, LPCSTR name, UINT type, int cx, int cy, UINT flags)
{
    // The layer holds one module; a null instance would mean the system's own images.
    if (!instance || instance != GetModuleHandleA(nullptr))
        return nullptr;
    if (type != IMAGE_BITMAP || flags != LR_CREATEDIBSECTION || cx != 0 || cy != 0)
        return nullptr;
    const ResourceEntry* entry = ResourceFind(name, RT_BITMAP);
    if (!entry)
        return nullptr;
    return ResourceCreateDibSection(entry->data, entry->size);
}
