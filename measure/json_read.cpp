/*
 * Parses JSON text by recursive descent into a tree of JsonValue, and looks up members in that
 * tree. ParseJson resets the caller's value and runs a Reader over the text; Document reads one
 * value through Value, which picks a routine from the next character, and Object and Array call
 * Value again for what they hold. The routines share one position, m_pos, which moves on as
 * characters are accepted. The first failure records the error at that position and false passes
 * up through the callers, which can leave the tree partly filled.
 */
#include "measure/json_read.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// Deep enough for any report; shallow enough that hostile nesting cannot exhaust the stack.
const int MAX_DEPTH = 64;

// Keeps a reference to the text and a pointer to the error, so both must outlive it. One object
// reads one text, as m_pos is never reset.
class Reader
{
public:
    Reader(const std::string& text, std::string* error) : m_text(text), m_error(error) {}

    bool Document(JsonValue* value)
    {
        SkipSpace();
        if (!Value(value, 0))
            return false;
        SkipSpace();
        return m_pos == m_text.size() || Fail("text after the value");
    }

private:
    const std::string& m_text;
    std::string* m_error;
    size_t m_pos = 0;

    bool Fail(const char* what)
    {
        size_t line = 1, column = 1;
        for (size_t i = 0; i < m_pos && i < m_text.size(); ++i)
        {
            if (m_text[i] == '\n')
            {
                ++line;
                column = 1;
            }
            else
                ++column;
        }
        *m_error =
            "line " + std::to_string(line) + ", column " + std::to_string(column) + ": " + what;
        return false;
    }

    bool AtEnd() const { return m_pos >= m_text.size(); }
    // The NUL given at the end matches no token, so most callers need no end check of their own.
    char Peek() const { return AtEnd() ? '\0' : m_text[m_pos]; }

    void SkipSpace()
    {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r'))
            ++m_pos;
    }

    // Near the end, compare looks only at the characters left, so a text cut to "tru" is unequal
    // rather than read past its end. What follows the word is the caller's concern: "truex" passes
    // here and Document then refuses the x.
    bool Literal(const char* word)
    {
        const size_t n = std::strlen(word);
        if (m_text.compare(m_pos, n, word) != 0)
            return Fail("not a JSON value");
        m_pos += n;
        return true;
    }

    bool Value(JsonValue* value, int depth)
    {
        // The outermost value has depth 0 and each array or object adds 1, so a value at depth 64
        // is read and one at 65 is refused.
        if (depth > MAX_DEPTH)
            return Fail("nested too deeply");
        switch (Peek())
        {
        case '{':
            return Object(value, depth);
        case '[':
            return Array(value, depth);
        case '"':
            value->kind = JsonValue::JSON_STRING;
            return String(&value->text);
        case 't':
            value->kind = JsonValue::JSON_BOOL;
            value->boolean = true;
            return Literal("true");
        case 'f':
            value->kind = JsonValue::JSON_BOOL;
            value->boolean = false;
            return Literal("false");
        case 'n':
            value->kind = JsonValue::JSON_NULL;
            return Literal("null");
        // The end of the text lands here too, and Number reports it as not a JSON value.
        default:
            return Number(value);
        }
    }

    bool Object(JsonValue* value, int depth)
    {
        value->kind = JsonValue::JSON_OBJECT;
        ++m_pos;
        SkipSpace();
        if (Peek() == '}')
        {
            ++m_pos;
            return true;
        }
        for (;;)
        {
            SkipSpace();
            if (Peek() != '"')
                return Fail("expected a member name");
            std::string name;
            if (!String(&name))
                return false;
            // Must come before members[name] below, which would otherwise hand back the first
            // member's value to be filled a second time.
            if (value->members.count(name))
                return Fail(("member \"" + name + "\" given twice").c_str());
            SkipSpace();
            if (Peek() != ':')
                return Fail("expected ':'");
            ++m_pos;
            SkipSpace();
            // The map creates the member in place and its nodes do not move, so the pointer stays
            // good during the recursion.
            if (!Value(&value->members[name], depth + 1))
                return false;
            SkipSpace();
            if (Peek() == ',')
            {
                ++m_pos;
                // The loop then insists on another name, which is how a comma before the closing
                // brace is refused.
                continue;
            }
            if (Peek() == '}')
            {
                ++m_pos;
                return true;
            }
            return Fail("expected ',' or '}'");
        }
    }

    bool Array(JsonValue* value, int depth)
    {
        value->kind = JsonValue::JSON_ARRAY;
        ++m_pos;
        SkipSpace();
        if (Peek() == ']')
        {
            ++m_pos;
            return true;
        }
        for (;;)
        {
            SkipSpace();
            // The recursion fills this element and does not grow this vector, so the pointer to
            // back() stays valid until Value returns.
            value->items.emplace_back();
            if (!Value(&value->items.back(), depth + 1))
                return false;
            SkipSpace();
            if (Peek() == ',')
            {
                ++m_pos;
                continue;
            }
            if (Peek() == ']')
            {
                ++m_pos;
                return true;
            }
            return Fail("expected ',' or ']'");
        }
    }

    static int HexDigit(char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Takes exactly four digits, the highest first: 00e9 builds up as 0, 0, 14, 233.
    bool Hex4(unsigned* code)
    {
        *code = 0;
        for (int i = 0; i < 4; ++i)
        {
            const int digit = HexDigit(Peek());
            if (AtEnd() || digit < 0)
                return Fail("bad \\u escape");
            *code = *code * 16 + static_cast<unsigned>(digit);
            ++m_pos;
        }
        return true;
    }

    // Chooses one to four bytes by the size of the code, with six bits in each byte after the
    // first: 0xE9 becomes 0xC3 0xA9. Escape has already joined or refused surrogates, so none
    // arrives here.
    static void AppendUtf8(unsigned code, std::string* out)
    {
        if (code < 0x80)
            *out += static_cast<char>(code);
        else if (code < 0x800)
        {
            *out += static_cast<char>(0xC0 | (code >> 6));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        }
        else if (code < 0x10000)
        {
            *out += static_cast<char>(0xE0 | (code >> 12));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        }
        else
        {
            *out += static_cast<char>(0xF0 | (code >> 18));
            *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            *out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Entered with m_pos just past the backslash; String has checked that a character follows.
    bool Escape(std::string* out)
    {
        const char c = Peek();
        ++m_pos;
        switch (c)
        {
        case '"':
        case '\\':
        case '/':
            *out += c;
            return true;
        case 'b':
            *out += '\b';
            return true;
        case 'f':
            *out += '\f';
            return true;
        case 'n':
            *out += '\n';
            return true;
        case 'r':
            *out += '\r';
            return true;
        case 't':
            *out += '\t';
            return true;
        case 'u':
            break;
        default:
            // Steps back so the error points at the unknown letter, not past it.
            --m_pos;
            return Fail("bad escape");
        }
        unsigned code;
        if (!Hex4(&code))
            return false;
        // A low half is valid only straight after a high one, where the branch below consumes it.
        if (code >= 0xDC00 && code <= 0xDFFF)
            return Fail("lone low surrogate");
        if (code >= 0xD800 && code <= 0xDBFF)
        {
            unsigned low;
            if (m_text.compare(m_pos, 2, "\\u") != 0)
                return Fail("high surrogate without its low half");
            m_pos += 2;
            if (!Hex4(&low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return Fail("high surrogate without its low half");
            // Each half carries ten bits above 0x10000: D83D and DE00 give 0x10000 + 0xF400 +
            // 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        AppendUtf8(code, out);
        return true;
    }

    // Appends without clearing, so the callers pass a string that is still empty.
    bool String(std::string* out)
    {
        ++m_pos; // the opening quote
        for (;;)
        {
            if (AtEnd())
                return Fail("unterminated string");
            // Unsigned, so that bytes from 0x80 up are not negative and taken for control
            // characters below.
            const unsigned char c = static_cast<unsigned char>(Peek());
            if (c == '"')
            {
                ++m_pos;
                return true;
            }
            if (c < 0x20)
                return Fail("control character in a string");
            ++m_pos;
            if (c == '\\')
            {
                if (AtEnd())
                    return Fail("unterminated string");
                if (!Escape(out))
                    return false;
            }
            else
                *out += static_cast<char>(c);
        }
    }

    bool Digits()
    {
        const size_t start = m_pos;
        while (Peek() >= '0' && Peek() <= '9')
            ++m_pos;
        return m_pos > start;
    }

    bool Number(JsonValue* value)
    {
        const size_t start = m_pos;
        if (Peek() == '-')
            ++m_pos;
        // A leading zero stands alone: in "01" the number ends after the 0, and the 1 fails in
        // whichever caller looks next.
        if (Peek() == '0')
            ++m_pos;
        else if (!Digits())
            return Fail("not a JSON value");
        if (Peek() == '.')
        {
            ++m_pos;
            if (!Digits())
                return Fail("digits expected after '.'");
        }
        if (Peek() == 'e' || Peek() == 'E')
        {
            ++m_pos;
            if (Peek() == '+' || Peek() == '-')
                ++m_pos;
            if (!Digits())
                return Fail("digits expected in the exponent");
        }
        // The grammar is checked above; strtod only converts what it accepted.
        const std::string number = m_text.substr(start, m_pos - start);
        errno = 0;
        value->kind = JsonValue::JSON_NUMBER;
        value->number = std::strtod(number.c_str(), nullptr);
        // ERANGE can also mean a number too close to zero, such as 1e-400; the infinity test lets
        // that one through with strtod's tiny or zero result.
        if (errno == ERANGE && std::isinf(value->number))
        {
            // Goes back so the error names where the number starts.
            m_pos = start;
            return Fail("number out of range");
        }
        return true;
    }
};

} // namespace

// The pointer refers into this value's own map, so it is good only as long as that member exists.
const JsonValue* JsonValue::Find(const std::string& name) const
{
    if (kind != JSON_OBJECT)
        return nullptr;
    auto it = members.find(name);
    return it == members.end() ? nullptr : &it->second;
}

bool ParseJson(const std::string& text, JsonValue* value, std::string* error)
{
    *value = JsonValue();
    return Reader(text, error).Document(value);
}
