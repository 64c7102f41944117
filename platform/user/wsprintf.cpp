// The system's small formatter, written out here: no C library printf is involved, so its rules
// (and its 1024-character limit) are the system's, not the C library's.
#include "platform/win32.h"

#include <cstdarg>
#include <cwchar>

namespace
{

// The most the system ever writes, terminator included.
const int OUTPUT_LIMIT = 1024;
// Width and precision beyond the output limit change nothing; capping them keeps the parse from
// overflowing.
const int FIELD_LIMIT = OUTPUT_LIMIT;

class Output
{
public:
    explicit Output(char* buffer) : m_buffer(buffer) {}

    void Put(char c)
    {
        if (m_length < OUTPUT_LIMIT - 1)
            m_buffer[m_length++] = c;
    }
    void Repeat(char c, int count)
    {
        for (int i = 0; i < count; ++i)
            Put(c);
    }
    // Terminates; a text that filled the buffer to its last character reports the buffer's size,
    // as the system does.
    int Finish()
    {
        m_buffer[m_length] = '\0';
        return m_length >= OUTPUT_LIMIT - 1 ? OUTPUT_LIMIT : m_length;
    }

private:
    char* m_buffer;
    int m_length = 0;
};

struct Field
{
    bool left = false;   // '-'
    bool prefix = false; // '#': 0x or 0X before hexadecimal digits
    bool zero = false;   // '0'
    int width = 0;
    int precision = 0; // 0 when absent: the system treats ".0" like no precision
    bool wide = false; // 'l' on c and s
    bool quad = false; // "I64"
};

int ReadCount(const char*& f)
{
    int value = 0;
    for (; *f >= '0' && *f <= '9'; ++f)
        if (value < FIELD_LIMIT)
            value = value * 10 + (*f - '0');
    return value;
}

void PutPadded(Output& out, const Field& field, const char* text, int length)
{
    if (!field.left)
        out.Repeat(' ', field.width - length);
    for (int i = 0; i < length; ++i)
        out.Put(text[i]);
    if (field.left)
        out.Repeat(' ', field.width - length);
}

// A number as the system lays it out: the width and the precision count the sign and the digits
// but never the 0x prefix; zero padding goes between the sign or prefix and the digits.
void PutNumber(Output& out, const Field& field, bool negative, uint64_t magnitude, unsigned base,
               bool upper, const char* prefix)
{
    char digits[24];
    int count = 0;
    const char* alphabet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    do
    {
        digits[count++] = alphabet[magnitude % base];
        magnitude /= base;
    } while (magnitude);

    const int sign = negative ? 1 : 0;
    int zeros = field.precision - (sign + count);
    if (zeros < 0)
        zeros = 0;
    if (field.zero && !field.left && field.width > sign + zeros + count)
        zeros = field.width - sign - count;
    const int length = sign + zeros + count;

    if (!field.left)
        out.Repeat(' ', field.width - length);
    if (negative)
        out.Put('-');
    for (; prefix && *prefix; ++prefix)
        out.Put(*prefix);
    out.Repeat('0', zeros);
    while (count)
        out.Put(digits[--count]);
    if (field.left)
        out.Repeat(' ', field.width - length);
}

char Narrow(unsigned value)
{
    return value < 256 ? static_cast<char>(value) : '?';
}

} // namespace

int WINAPIV wsprintfA(LPSTR buffer, LPCSTR format, ...)
{
    if (!buffer)
        return 0;
    Output out(buffer);
    if (!format)
        return out.Finish();
    va_list args;
    va_start(args, format);
    const char* f = format;
    while (*f)
    {
        if (*f != '%')
        {
            out.Put(*f++);
            continue;
        }
        ++f;
        if (*f == '%')
        {
            out.Put('%');
            ++f;
            continue;
        }
        // Flags are taken in this order only; anything else ends the conversion.
        Field field;
        if (*f == '-')
            field.left = true, ++f;
        if (*f == '#')
            field.prefix = true, ++f;
        if (*f == '0')
            field.zero = true, ++f;
        field.width = ReadCount(f);
        if (*f == '.')
        {
            ++f;
            field.precision = ReadCount(f);
        }
        if (*f == 'l')
            field.wide = true, ++f;
        else if (*f == 'h')
            ++f; // short and narrow are what the plain forms read anyway
        else if (*f == 'I')
        {
            ++f;
            if (f[0] == '6' && f[1] == '4')
                field.quad = true, f += 2;
            else if (f[0] == '3' && f[1] == '2')
                f += 2;
        }
        if (!*f)
            break;

        const char type = *f;
        switch (type)
        {
        case 'c':
        case 'C':
        {
            const char c = Narrow(static_cast<unsigned>(va_arg(args, int)));
            field.zero = false;
            PutPadded(out, field, &c, 1);
            break;
        }
        case 's':
        case 'S':
        {
            int limit = field.precision > 0 ? field.precision : -1;
            if (type == 'S' || field.wide)
            {
                const wchar_t* text = va_arg(args, const wchar_t*);
                if (!text)
                    text = L"(null)";
                int length = 0;
                while (text[length] && length != limit)
                    ++length;
                char narrow[FIELD_LIMIT];
                const int kept = length < FIELD_LIMIT ? length : FIELD_LIMIT;
                for (int i = 0; i < kept; ++i)
                    narrow[i] = Narrow(static_cast<unsigned>(text[i]));
                PutPadded(out, field, narrow, kept);
            }
            else
            {
                const char* text = va_arg(args, const char*);
                if (!text)
                    text = "(null)";
                int length = 0;
                while (text[length] && length != limit && length < FIELD_LIMIT)
                    ++length;
                PutPadded(out, field, text, length);
            }
            break;
        }
        case 'd':
        case 'i':
        {
            // 'l' is the system's 32-bit long, whatever this compiler's long is.
            const int64_t value = field.quad   ? va_arg(args, long long)
                                  : field.wide ? static_cast<int32_t>(va_arg(args, long))
                                               : va_arg(args, int);
            const uint64_t magnitude =
                value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
            PutNumber(out, field, value < 0, magnitude, 10, false, nullptr);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        {
            const uint64_t value = field.quad   ? va_arg(args, unsigned long long)
                                   : field.wide ? static_cast<uint32_t>(va_arg(args, unsigned long))
                                                : va_arg(args, unsigned);
            const char* prefix = nullptr;
            if (type != 'u' && field.prefix)
                prefix = type == 'x' ? "0x" : "0X";
            PutNumber(out, field, false, value, type == 'u' ? 10 : 16, type == 'X', prefix);
            break;
        }
        case 'p':
        {
            // Every digit of the pointer, upper case; the width is not used.
            Field pointer;
            pointer.precision = static_cast<int>(sizeof(void*) * 2);
            const uint64_t value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
            PutNumber(out, pointer, false, value, 16, true, field.prefix ? "0X" : nullptr);
            break;
        }
        default:
            // Not a conversion: the system pads a right-aligned field, then the character reads
            // as ordinary text.
            if (!field.left)
                out.Repeat(' ', field.width);
            continue;
        }
        ++f;
    }
    va_end(args);
    return out.Finish();
}
