// The native start-up: what the system's runtime does before it calls WinMain.
#include "platform/win32.h"

#include <string>

extern LPSTR g_bwCommandLine;

int main(int argc, char** argv)
{
    // WinMain's command line is the arguments after the program name, as one string.
    static std::string commandLine;
    for (int i = 1; i < argc; ++i)
    {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    g_bwCommandLine = &commandLine[0];
    return WinMain(GetModuleHandleA(nullptr), nullptr, g_bwCommandLine, SW_SHOWDEFAULT);
}
