/*
 * Keeps the table of window classes that window creation searches by name or atom, and hands out
 * the stock icon and cursor. Registering reuses the first dead slot or appends one, and the slot
 * index fixes the atom. Unregistering only marks a record dead, so no other class changes its slot
 * or atom.
 */
#include "platform/hooks/hook_points.h"
#include "platform/user/user_internal.h"

#include <memory>
#include <vector>

namespace
{

// Atoms of registered classes count up from here, as the system's string atoms do.
const ATOM FIRST_CLASS_ATOM = 0xC000;

// Records stay at one address while the class lives: windows point at them.
std::vector<std::unique_ptr<UserClass>> g_classes;

// Only the addresses of these two matter: they give distinct, non-null handles.
char g_applicationIcon;
char g_arrowCursor;

bool SameName(const char* a, const char* b)
{
    for (;; ++a, ++b)
    {
        // Only ASCII letters are folded, so the locale plays no part. A shorter name differs at
        // its terminator, which stops the walk before either string is overrun.
        char ca = *a, cb = *b;
        if (ca >= 'a' && ca <= 'z')
            ca = static_cast<char>(ca - 'a' + 'A');
        if (cb >= 'a' && cb <= 'z')
            cb = static_cast<char>(cb - 'a' + 'A');
        if (ca != cb)
            return false;
        if (!ca)
            return true;
    }
}

bool Matches(const UserClass& windowClass, LPCSTR name)
{
    if (!windowClass.live)
        return false;
    // An atom arrives in place of a pointer, so it must be compared as a number before anything
    // reads through it.
    if (IS_INTRESOURCE(name))
        return reinterpret_cast<UINT_PTR>(name) == windowClass.atom;
    return SameName(windowClass.name.c_str(), name);
}

// A null instance stands for the program's own module.
HINSTANCE ModuleOf(HINSTANCE instance)
{
    return instance ? instance : GetModuleHandleA(nullptr);
}

} // namespace

UserClass* UserFindClass(LPCSTR name, HINSTANCE instance)
{
    if (!name)
        return nullptr;
    UserClass* other = nullptr;
    for (auto& windowClass : g_classes)
    {
        if (!Matches(*windowClass, name))
            continue;
        if (windowClass->instance == ModuleOf(instance))
            return windowClass.get();
        // The search goes on, since the caller's own module may have a match later in the table.
        // Among matches from other modules the last one wins.
        other = windowClass.get();
    }
    return other;
}

ATOM WINAPI RegisterClassA(const WNDCLASSA* wndClass)
{
    // The pending failure is used up even when the arguments would have been refused anyway.
    if (TestTakeFailure(TEST_FAIL_REGISTER_CLASS))
        return 0;
    if (!wndClass || !wndClass->lpszClassName || IS_INTRESOURCE(wndClass->lpszClassName) ||
        !wndClass->lpszClassName[0])
        return 0;
    const HINSTANCE instance = ModuleOf(wndClass->hInstance);
    // The table size stands for no free slot found. The loop runs on after finding one, because a
    // duplicate may sit further along.
    size_t freeSlot = g_classes.size();
    for (size_t i = 0; i < g_classes.size(); ++i)
    {
        const UserClass& existing = *g_classes[i];
        if (Matches(existing, wndClass->lpszClassName) && existing.instance == instance)
            return 0;
        if (!existing.live && freeSlot == g_classes.size())
            freeSlot = i;
    }
    if (freeSlot == g_classes.size())
    {
        // Atoms are 16 bits wide: slot 0x3FFF gets 0xFFFF, the last one possible.
        if (FIRST_CLASS_ATOM + freeSlot > 0xFFFF)
            return 0;
        g_classes.push_back(std::make_unique<UserClass>());
    }
    UserClass& windowClass = *g_classes[freeSlot];
    windowClass.name = wndClass->lpszClassName;
    windowClass.proc = wndClass->lpfnWndProc;
    windowClass.instance = instance;
    windowClass.atom = static_cast<ATOM>(FIRST_CLASS_ATOM + freeSlot);
    windowClass.windows = 0;
    windowClass.live = true;
    return windowClass.atom;
}

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance)
{
    if (!className)
        return FALSE;
    for (auto& windowClass : g_classes)
    {
        if (!Matches(*windowClass, className) || windowClass->instance != ModuleOf(instance))
            continue;
        // Windows point at this record and lower its count when they go, so the slot must not be
        // reused before then.
        if (windowClass->windows > 0)
            return FALSE;
        windowClass->live = false;
        return TRUE;
    }
    return FALSE;
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR name)
{
    if (instance || name != IDI_APPLICATION)
        return nullptr;
    return reinterpret_cast<HICON>(&g_applicationIcon);
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR name)
{
    if (instance || name != IDC_ARROW)
        return nullptr;
    return reinterpret_cast<HCURSOR>(&g_arrowCursor);
}
