// Where the measuring command's reports go: files written whole or not at all, and standard
// output, every write checked.
#pragma once

#include <cstdio>
#include <string>

// A report file, written into a temporary file in the same folder and renamed over the asked
// name only once it is whole; until then (and after a failure) the asked file stays as it was.
// A name that is there but is no plain file (a device, a pipe) is written straight to instead.
class ReportFile
{
public:
    ReportFile() = default;
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;
    // Removes the temporary file when it was not committed.
    ~ReportFile();

    // Checks that a temporary file for `path` can be made beside it (or opens `path` itself when
    // it is no plain file); false after one line on stderr. The file is made by the first Write.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_open; }
    // The temporary file once written to; null before.
    std::FILE* File() { return m_file; }
    // Appends `text`, making the temporary file first; false when that or the write failed.
    bool Write(const std::string& text);
    // With `ok` (every write went through), flushes, closes and renames the file into place;
    // otherwise, or when any of that fails, removes it. False after one line on stderr.
    bool Commit(bool ok);

private:
    std::string m_path, m_temporary;
    std::FILE* m_file = nullptr;
    bool m_open = false;
    bool m_direct = false; // writing to `path` itself, no temporary file
};

// False, after one line on stderr, when standard output is closed.
bool StandardOutputOpen();
// Writes `text` to standard output and flushes it; false after one line on stderr.
bool WriteStandardOutput(const std::string& text);
// True when `a` and `b` name one file (the same path, or links to one file).
bool SameFile(const std::string& a, const std::string& b);
