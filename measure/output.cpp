#include "measure/output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace
{

const char* const PROGRAM = "brindlework-measure";

int ProcessId()
{
#ifdef _WIN32
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// Creates `path`, which must not exist yet, for writing.
std::FILE* CreateNew(const std::string& path)
{
#ifdef _WIN32
    const int fd = _open(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY, 0666);
    std::FILE* file = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !file)
        _close(fd);
#else
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    std::FILE* file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !file)
        close(fd);
#endif
    return file;
}

// Puts the whole file `from` in the place of `to`, replacing what is there at once.
bool Replace(const std::string& from, const std::string& to)
{
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// Sends what was written to the disk before the rename, so a crash leaves the old or the new.
bool Sync(std::FILE* file)
{
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0 || errno == EINVAL; // EINVAL: a file that cannot be synced
#endif
}

} // namespace

ReportFile::~ReportFile()
{
    if (m_file)
    {
        std::fclose(m_file);
        if (!m_direct)
            std::remove(m_temporary.c_str());
    }
}

bool ReportFile::Open(const std::string& path)
{
    m_path = path;
    // A device, a pipe or a terminal is written as it is: a rename would put a plain file in its
    // place (as root, over /dev/full itself).
    std::error_code ignored;
    const std::filesystem::file_status status = std::filesystem::status(path, ignored);
    m_direct = std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
    if (m_direct)
    {
        m_file = std::fopen(path.c_str(), "wb");
        if (!m_file)
        {
            std::fprintf(stderr, "%s: cannot write '%s': %s\n", PROGRAM, path.c_str(),
                         std::strerror(errno));
            return false;
        }
        m_open = true;
        return true;
    }
    m_temporary = path + "." + std::to_string(ProcessId()) + ".partial";
    // Made and removed again: the folder takes the file, and a run ended by force (SIGKILL, a
    // Windows process terminated) leaves nothing behind.
    std::FILE* probe = CreateNew(m_temporary);
    if (!probe)
    {
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", PROGRAM, path.c_str(),
                     std::strerror(errno));
        return false;
    }
    std::fclose(probe);
    std::remove(m_temporary.c_str());
    m_open = true;
    return true;
}

bool ReportFile::Write(const std::string& text)
{
    if (!m_file && !(m_file = CreateNew(m_temporary)))
        return false;
    return std::fwrite(text.data(), 1, text.size(), m_file) == text.size();
}

bool ReportFile::Commit(bool ok)
{
    m_open = false;
    const bool written = ok && m_file;
    errno = 0;
    ok = written && std::fflush(m_file) == 0 && (m_direct || Sync(m_file));
    int error = ok ? 0 : errno;
    const bool closed = !m_file || std::fclose(m_file) == 0;
    m_file = nullptr;
    if (ok && !closed)
        error = errno;
    ok = ok && closed && (m_direct || Replace(m_temporary, m_path));
    if (!ok)
    {
        if (!error && written)
            error = errno;
        if (!m_direct)
            std::remove(m_temporary.c_str());
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", PROGRAM, m_path.c_str(),
                     !written ? "a write failed"
                     : error  ? std::strerror(error)
                              : "unknown error");
    }
    return ok;
}

bool StandardOutputOpen()
{
#ifdef _WIN32
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    const bool open = out != nullptr && out != INVALID_HANDLE_VALUE;
#else
    // Closed, its number would go to the next file opened, and the report with it.
    const bool open = fcntl(STDOUT_FILENO, F_GETFD) != -1;
#endif
    if (!open)
        std::fprintf(stderr, "%s: standard output is closed: nowhere to write the report\n",
                     PROGRAM);
    return open;
}

bool WriteStandardOutput(const std::string& text)
{
    errno = 0;
    const bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() &&
                    std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!ok)
        std::fprintf(stderr, "%s: cannot write the report to standard output: %s\n", PROGRAM,
                     errno ? std::strerror(errno) : "write failed");
    return ok;
}

bool SameFile(const std::string& a, const std::string& b)
{
    std::error_code error;
    if (std::filesystem::equivalent(a, b, error))
        return true;
    const std::filesystem::path ca = std::filesystem::weakly_canonical(a, error);
    if (error)
        return a == b;
    const std::filesystem::path cb = std::filesystem::weakly_canonical(b, error);
    return error ? a == b : ca == cb;
}
