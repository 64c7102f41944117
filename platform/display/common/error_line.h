// The one way the layer reports a failure it cannot hand back through a result: a line on stderr
// that starts with the running program's name, as a command-line program's messages do.
#pragma once

#if defined(__GNUC__)
#define BW_PRINTF_FORMAT(formatIndex, firstArgument)                                               \
    __attribute__((format(printf, formatIndex, firstArgument)))
#else
#define BW_PRINTF_FORMAT(formatIndex, firstArgument)
#endif

// The name the lines start with: "brindlework" until a program names itself (NativeSetProgramName
// in platform/native_display.h).
const char* DisplayProgramName();

// Writes "<program>: <message>\n" to stderr with one write, so that the lines of two processes
// never mix; the message is made as printf makes it, cut at 1 KiB.
void DisplayErrorLine(const char* format, ...) BW_PRINTF_FORMAT(1, 2);
