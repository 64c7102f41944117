// Rectangle helpers of USER. Only comparisons, never width arithmetic, so every LONG is exact.
#include "platform/win32.h"

BOOL WINAPI SetRect(LPRECT rect, int left, int top, int right, int bottom)
{
    if (!rect)
        return FALSE;
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
    return TRUE;
}

BOOL WINAPI IntersectRect(LPRECT dst, const RECT* a, const RECT* b)
{
    if (!dst || !a || !b)
        return FALSE;
    // Read everything before writing: dst may be a or b.
    const LONG left = a->left > b->left ? a->left : b->left;
    const LONG top = a->top > b->top ? a->top : b->top;
    const LONG right = a->right < b->right ? a->right : b->right;
    const LONG bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
    // An empty source makes the overlap empty too, so one test covers both rules.
    if (right <= left || bottom <= top)
    {
        dst->left = dst->top = dst->right = dst->bottom = 0;
        return FALSE;
    }
    dst->left = left;
    dst->top = top;
    dst->right = right;
    dst->bottom = bottom;
    return TRUE;
}
