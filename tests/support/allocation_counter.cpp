// The counter of support/allocation_counter.h. It replaces the allocator in its own file, so no
// caller inlines an allocation beside its release.
#include "support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#ifdef _WIN32

namespace
{
std::atomic<bool> g_counting{true};
std::atomic<unsigned long> g_allocations{0};
} // namespace

void* operator new(std::size_t size)
{
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}

unsigned long LibraryAllocationCount()
{
    return 0;
}

bool WaylandClientLoaded()
{
    return false;
}

#else // natively: every allocator

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <link.h>
#include <unistd.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BW_ALLOC_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BW_ALLOC_ASAN 1
#endif

namespace
{

std::atomic<bool> g_counting{true};
std::atomic<unsigned long> g_allocations{0};
// Left out of g_allocations: the client libraries' (see the header).
std::atomic<unsigned long> g_libraryAllocations{0};

// Where the code of this executable and of the client libraries lies, noted before main (every
// library the program links is loaded by then).
struct CodeRange
{
    uintptr_t begin, end;
};
const int MAX_RANGES = 16;
CodeRange g_programCode[MAX_RANGES];
int g_programRanges;
CodeRange g_libraryCode[MAX_RANGES];
int g_libraryRanges;
bool g_waylandClientLoaded;

int NoteCode(dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name;
    const bool program = !name || !*name; // the first entry, the executable itself
    const bool wayland = name && std::strstr(name, "/libwayland-client.so") != nullptr;
    const bool library = wayland || (name && std::strstr(name, "/libxcb") != nullptr);
    if (!program && !library)
        return 0;
    g_waylandClientLoaded = g_waylandClientLoaded || wayland;
    CodeRange* ranges = program ? g_programCode : g_libraryCode;
    int* count = program ? &g_programRanges : &g_libraryRanges;
    for (int i = 0; i < info->dlpi_phnum && *count < MAX_RANGES; ++i)
    {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || !(header.p_flags & PF_X))
            continue;
        const uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        ranges[(*count)++] = CodeRange{begin, begin + header.p_memsz};
    }
    return 0;
}

const bool g_codeNoted = (dl_iterate_phdr(NoteCode, nullptr), true);

bool InRanges(const CodeRange* ranges, int count, uintptr_t address)
{
    for (int i = 0; i < count; ++i)
        if (address >= ranges[i].begin && address < ranges[i].end)
            return true;
    return false;
}

bool InProgram(uintptr_t address)
{
    return InRanges(g_programCode, g_programRanges, address);
}

// Counts one allocation; `caller` is the first return address outside this executable, or 0 when
// the whole chain up to the allocator is ours.
inline void Count(uintptr_t caller)
{
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    if (caller != 0 && InRanges(g_libraryCode, g_libraryRanges, caller))
        g_libraryAllocations.fetch_add(1, std::memory_order_relaxed);
    else
        g_allocations.fetch_add(1, std::memory_order_relaxed);
}

// The caller of an interposed allocator function, as Count wants it.
#define BW_CALLER()                                                                                \
    (InProgram(reinterpret_cast<uintptr_t>(__builtin_return_address(0)))                           \
         ? uintptr_t(0)                                                                            \
         : reinterpret_cast<uintptr_t>(__builtin_return_address(0)))

} // namespace

#ifdef BW_ALLOC_ASAN
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>

namespace
{

// The sanitizer has recorded the allocation's stack by the time it runs the hook; its first
// frames are the sanitizer's own, in this executable.
void OnSanitizerMalloc(const volatile void* block, size_t)
{
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    void* frames[32];
    int thread = 0;
    const size_t depth = __asan_get_alloc_stack(const_cast<void*>(block), frames, 32, &thread);
    uintptr_t caller = 0;
    for (size_t i = 0; i < depth && caller == 0; ++i)
        if (!InProgram(reinterpret_cast<uintptr_t>(frames[i])))
            caller = reinterpret_cast<uintptr_t>(frames[i]);
    Count(caller);
}

void OnSanitizerFree(const volatile void*) {}

// Installed before main, so no allocation of the test can come before it.
const int g_hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(OnSanitizerMalloc, OnSanitizerFree);

} // namespace

#else  // plain build: interpose the allocator

extern "C"
{
    void* __libc_malloc(size_t size);
    void* __libc_calloc(size_t count, size_t size);
    void* __libc_realloc(void* block, size_t size);
    void* __libc_memalign(size_t alignment, size_t size);
    void __libc_free(void* block);

    void* malloc(size_t size)
    {
        Count(BW_CALLER());
        return __libc_malloc(size);
    }

    void* calloc(size_t count, size_t size)
    {
        Count(BW_CALLER());
        return __libc_calloc(count, size);
    }

    void* realloc(void* block, size_t size)
    {
        Count(BW_CALLER());
        return __libc_realloc(block, size);
    }

    void free(void* block)
    {
        __libc_free(block);
    }

    void* memalign(size_t alignment, size_t size)
    {
        Count(BW_CALLER());
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(size_t alignment, size_t size)
    {
        Count(BW_CALLER());
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** out, size_t alignment, size_t size)
    {
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        Count(BW_CALLER());
        void* block = __libc_memalign(alignment, size);
        if (!block)
            return ENOMEM;
        *out = block;
        return 0;
    }

    void* valloc(size_t size)
    {
        Count(BW_CALLER());
        return __libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
    }
} // extern "C"

// The plain forms of the global operator new and delete, through the counted malloc. The aligned
// forms are left to the standard library, which takes them from aligned_alloc above.
void* operator new(size_t size)
{
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size)
{
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept
{
    return std::malloc(size ? size : 1);
}
void operator delete(void* block) noexcept
{
    std::free(block);
}
void operator delete[](void* block) noexcept
{
    std::free(block);
}
void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}
void operator delete[](void* block, size_t) noexcept
{
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
    std::free(block);
}
#endif // BW_ALLOC_ASAN

unsigned long LibraryAllocationCount()
{
    return g_libraryAllocations.load();
}

bool WaylandClientLoaded()
{
    return g_waylandClientLoaded;
}

#endif // _WIN32

void CountAllocations(bool on)
{
    g_counting = on;
}

void ResetAllocationCounts()
{
    g_allocations = 0;
#ifndef _WIN32
    g_libraryAllocations = 0;
#endif
}

unsigned long AllocationCount()
{
    return g_allocations.load();
}
