// The native start-up: what the system's runtime does before it calls WinMain.
#include "platform/win32.h"

#include <string>

int main(int argc, char** argv)
{
    // WinMain's command line is the arguments after the program name, as one string.
    std::string commandLine;
    for (int i = 1; i < argc; ++i)
    {
        if (i > 1)
            commandLine += ' ';
        commandLine += argv[i];
    }
    return WinMain(GetModuleHandleA(nullptr), nullptr, &commandLine[0], SW_SHOWDEFAULT);
}
