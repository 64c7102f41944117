// Replaces the global operator new and delete in its own file, so no caller inlines one beside the
// other.
#include "support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace
{
unsigned long g_allocations;
} // namespace

unsigned long AllocationCount()
{
    return g_allocations;
}

void* operator new(std::size_t size)
{
    ++g_allocations;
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
