// The counter behind AllocationCount. Natively the executable's definitions of malloc and its
// relatives win over the C library's for the whole process, and forward to the C library's own
// entry points; under AddressSanitizer, whose runtime owns malloc, its allocation hook counts
// instead. The global operator new and delete go through malloc and free, in this file of their
// own so that no caller inlines one beside the other.
#include "support/allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BW_COUNTER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define BW_COUNTER_ASAN 1
#endif

namespace
{

std::atomic<unsigned long> g_allocations{0};

inline void Count()
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

unsigned long AllocationCount()
{
    return g_allocations.load(std::memory_order_relaxed);
}

#if defined(BW_COUNTER_ASAN)

#include <sanitizer/allocator_interface.h>

namespace
{

void OnMalloc(const volatile void*, size_t)
{
    Count();
}

void OnFree(const volatile void*) {}

// Installed before main, so no allocation of a test comes before it.
const int g_hooksInstalled = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree);

} // namespace

void* operator new(std::size_t size)
{
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

#elif defined(__GLIBC__)

#include <cerrno>
#include <unistd.h>

extern "C"
{
    void* __libc_malloc(size_t size);
    void* __libc_calloc(size_t count, size_t size);
    void* __libc_realloc(void* block, size_t size);
    void* __libc_memalign(size_t alignment, size_t size);
    void __libc_free(void* block);

    void* malloc(size_t size)
    {
        Count();
        return __libc_malloc(size);
    }

    void* calloc(size_t count, size_t size)
    {
        Count();
        return __libc_calloc(count, size);
    }

    void* realloc(void* block, size_t size)
    {
        Count();
        return __libc_realloc(block, size);
    }

    void free(void* block)
    {
        __libc_free(block);
    }

    void* memalign(size_t alignment, size_t size)
    {
        Count();
        return __libc_memalign(alignment, size);
    }

    void* aligned_alloc(size_t alignment, size_t size)
    {
        Count();
        return __libc_memalign(alignment, size);
    }

    int posix_memalign(void** out, size_t alignment, size_t size)
    {
        if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0)
            return EINVAL;
        Count();
        void* block = __libc_memalign(alignment, size);
        if (!block)
            return ENOMEM;
        *out = block;
        return 0;
    }

    void* valloc(size_t size)
    {
        Count();
        return __libc_memalign(static_cast<size_t>(sysconf(_SC_PAGESIZE)), size);
    }
} // extern "C"

// Through the counted malloc.
void* operator new(std::size_t size)
{
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

#else // the system's C library stays: operator new alone is counted

void* operator new(std::size_t size)
{
    Count();
    if (void* block = std::malloc(size ? size : 1))
        return block;
    throw std::bad_alloc();
}

#endif

void operator delete(void* block) noexcept
{
    std::free(block);
}

void operator delete(void* block, std::size_t) noexcept
{
    std::free(block);
}
