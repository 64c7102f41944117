/*
 * Builds one diagnostic line, prefixed with a program name kept in a file-wide pointer, in a fixed
 * stack buffer and writes it straight to standard error.
 */
#include "platform/display/common/error_line.h"

#include "platform/native_display.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace
{

const char* g_programName = "brindlework";

} // namespace

// Keeps the pointer, not a copy, so the string must outlive every later report.
void NativeSetProgramName(const char* name)
{
    g_programName = name && *name ? name : "brindlework";
}

const char* DisplayProgramName()
{
    return g_programName;
}

void DisplayErrorLine(const char* format, ...)
{
    char line[1024 + 128];
    int length = std::snprintf(line, sizeof line, "%s: ", g_programName);
    if (length < 0 || static_cast<size_t>(length) >= sizeof line - 2)
        length = 0;
    va_list arguments;
    va_start(arguments, format);
    const int message = std::vsnprintf(line + length, sizeof line - 1 - static_cast<size_t>(length),
                                       format, arguments);
    va_end(arguments);
    if (message > 0)
        length += message;
    // vsnprintf returns the untruncated length: a 13-byte prefix and a 2000-byte message give
    // 2013, cut here to 1150 so the newline replaces the terminator inside the buffer.
    if (static_cast<size_t>(length) > sizeof line - 2)
        length = static_cast<int>(sizeof line - 2);
    line[length++] = '\n';
    // Whatever stdio holds goes first, so the lines keep their order.
    std::fflush(stderr);
    ssize_t written = write(STDERR_FILENO, line, static_cast<size_t>(length));
    (void)written; // nowhere left to report a failed report
}
