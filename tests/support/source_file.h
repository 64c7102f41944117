// Reads a file of the source tree, such as the committed bitmap, straight from disk rather than
// through the code under test.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The bytes of `path` (absolute), empty when it cannot be read.
inline std::vector<uint8_t> ReadSourceFile(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
#ifdef _WIN32
    // Under Wine a Unix path starting at / lives on the Z: drive; fopen finds it there when the
    // current drive is Z: (the usual case) and through the explicit drive otherwise.
    if (!file && !path.empty() && path[0] == '/')
        file = std::fopen(("Z:" + path).c_str(), "rb");
#endif
    std::vector<uint8_t> bytes;
    if (!file)
        return bytes;
    uint8_t chunk[4096];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    std::fclose(file);
    return bytes;
}
