// The program's resources as the native build compiles them in: a generated source file (made from
// resources/brindlework.rc by cmake/Resources.cmake) registers each one at static-init time, and
// LoadImageA finds them here. No file is read at run time.
#pragma once

#include "platform/win32.h"

#include <cstddef>

// One compiled-in resource. The generator defines these as static objects; the registry links
// them into a list, so registering allocates nothing and works before main().
struct ResourceEntry
{
    LPCSTR name;         // a string, or MAKEINTRESOURCEA(id) for a numeric name
    LPCSTR type;         // RT_BITMAP, ...
    const void* data;    // the resource's bytes (for RT_BITMAP a packed DIB); static storage
    size_t size;         // byte count of `data`
    ResourceEntry* next; // set by ResourceRegister
};

// Adds `entry` (which must live for the whole run) to the program's resources; returns true so a
// generated file can run it as a static initialiser.
bool ResourceRegister(ResourceEntry* entry);

// The resource of this type named `name`: a string compared without regard to ASCII case, "#N"
// for the numeric name N, or MAKEINTRESOURCEA(N). Null when there is none.
const ResourceEntry* ResourceFind(LPCSTR name, LPCSTR type);
