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
    return CreateDibSectionFromPackedDib(entry->data, entry->size);
}
