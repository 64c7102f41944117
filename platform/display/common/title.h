// Window titles as the display backends send them: the program's titles are Latin-1 (the "A"
// calls take bytes), the servers' title properties and requests UTF-8.
#pragma once

#include <cstddef>

// The longest title a window carries, in characters: what wsprintfA can make. In UTF-8 each
// Latin-1 character takes at most two bytes, well inside every protocol's message size.
const size_t DISPLAY_TITLE_MAX = 1024;
// The bytes a buffer for DisplayTitleToUtf8 holds.
const size_t DISPLAY_TITLE_UTF8_BYTES = 2 * DISPLAY_TITLE_MAX + 1;

// Writes `title` (null: "") as UTF-8 into `out`, cut at DISPLAY_TITLE_MAX characters and ended
// with '\0'; returns the UTF-8 bytes before the '\0'. *latinLength, when given, gets the
// characters taken from `title`.
inline size_t DisplayTitleToUtf8(const char* title, char* out, size_t* latinLength = nullptr)
{
    const unsigned char* in = reinterpret_cast<const unsigned char*>(title ? title : "");
    size_t n = 0, i = 0;
    for (; in[i] && i < DISPLAY_TITLE_MAX; ++i)
    {
        if (in[i] < 0x80)
            out[n++] = static_cast<char>(in[i]);
        else
        {
            out[n++] = static_cast<char>(0xC0 | (in[i] >> 6));
            out[n++] = static_cast<char>(0x80 | (in[i] & 0x3F));
        }
    }
    out[n] = '\0';
    if (latinLength)
        *latinLength = i;
    return n;
}
