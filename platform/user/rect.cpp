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
    // Comparisons only: no width is ever computed, so edges near INT_MIN/INT_MAX stay exact.
    // Read everything before writing, since dst may be a or b.
    const LONG left = a->left > b->left ? a->left : b->left;
    const LONG top = a->top > b->top ? a->top : b->top;
    const LONG right = a->right < b->right ? a->right : b->right;
    const LONG bottom = a->bottom < b->bottom ? a->bottom : b->bottom;
    const bool empty = a->right <= a->left || a->bottom <= a->top || b->right <= b->left ||
                       b->bottom <= b->top || right <= left || bottom <= top;
    if (empty)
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
