// The handles of the layer's objects (GDI objects and windows): the object's kind in the low byte,
// its record's index + 1 above that, and the record's generation in the bits left, so a handle is
// never null, and a stale handle (its record freed, perhaps reused) or one of another kind is
// refused instead of followed. The fields fit a 32-bit pointer as well as a 64-bit one.
#pragma once

#include <cstdint>

// The kinds, one per table. Windows' tag is far from GDI's small numbers.
enum HandleKind : uint8_t
{
    HANDLE_BITMAP = 1,
    HANDLE_DC = 2,
    HANDLE_BRUSH = 3,
    HANDLE_WINDOW = 0x57,
};

// The layout for a handle of `Word` (uintptr_t in the layer; fixed widths in its tests).
template <typename Word>
struct HandleLayout
{
    static constexpr unsigned KIND_BITS = 8;
    static constexpr unsigned INDEX_BITS = sizeof(Word) >= 8 ? 24 : 16;
    // What is left, at most 31 bits: 31 with 64-bit pointers, 8 with 32-bit ones.
    static constexpr unsigned GENERATION_BITS = sizeof(Word) * 8 - KIND_BITS - INDEX_BITS < 31
                                                    ? sizeof(Word) * 8 - KIND_BITS - INDEX_BITS
                                                    : 31;
    // Records a table may hold: index + 1 fills the index field, and 0 there is never a handle.
    static constexpr uint32_t MAX_RECORDS = (uint32_t{1} << INDEX_BITS) - 1;
    static constexpr uint32_t GENERATION_MASK = (uint32_t{1} << GENERATION_BITS) - 1;

    // The handle of record `index` (below MAX_RECORDS) in `generation` (within GENERATION_MASK).
    static Word Encode(HandleKind kind, uint32_t index, uint32_t generation)
    {
        return static_cast<Word>(static_cast<Word>(generation) << (KIND_BITS + INDEX_BITS) |
                                 static_cast<Word>(index + 1) << KIND_BITS | kind);
    }

    // The record index and generation a handle of `kind` carries; false for any other value.
    static bool Decode(Word handle, HandleKind kind, uint32_t* index, uint32_t* generation)
    {
        if ((handle & 0xFF) != kind)
            return false;
        const uint32_t slot = static_cast<uint32_t>(handle >> KIND_BITS) & MAX_RECORDS;
        const Word rest = handle >> (KIND_BITS + INDEX_BITS);
        if (slot == 0 || rest > GENERATION_MASK)
            return false;
        *index = slot - 1;
        *generation = static_cast<uint32_t>(rest);
        return true;
    }

    // The generation a record takes when it is freed, so handles to its old life stop working.
    static uint32_t NextGeneration(uint32_t generation)
    {
        return (generation + 1) & GENERATION_MASK;
    }
};

using Handles = HandleLayout<uintptr_t>;

// The handle of a record, as the handle type the Win32 call returns.
template <typename Handle>
Handle MakeHandle(HandleKind kind, uint32_t index, uint32_t generation)
{
    return reinterpret_cast<Handle>(Handles::Encode(kind, index, generation));
}

// Decode for a handle as the Win32 call takes it.
inline bool ReadHandle(const void* handle, HandleKind kind, uint32_t* index, uint32_t* generation)
{
    return Handles::Decode(reinterpret_cast<uintptr_t>(handle), kind, index, generation);
}
