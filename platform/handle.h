// The handles of the layer's objects (GDI objects and windows): the object's kind in the low byte,
// its record's index + 1 above that, and the record's generation in the bits left, so a handle is
// never null, and a stale handle (its record freed, perhaps reused) or one of another kind is
// refused instead of followed. The fields fit a 32-bit pointer as well as a 64-bit one.
// HandleTable, below, holds the records those handles name.
#pragma once

#include <cstdint>
#include <deque>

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

// The records that handles name, one table per family of kinds (GDI's objects, windows). A record
// keeps its address for its life: a deque never moves what it holds as it grows, so the layer may
// hold a record while a window procedure makes or ends others. A freed slot takes the next
// generation and is reused before the table grows, last freed first, so making and freeing a record
// per frame allocates nothing once the table has its working size. `Word` is uintptr_t in the
// layer; its tests use fixed widths.
template <typename Record, typename Word = uintptr_t>
class HandleTable
{
public:
    using Layout = HandleLayout<Word>;

    // A value-initialised record of `kind` and its index, live until Free; null when the table
    // holds MAX_RECORDS live records.
    Record* Allocate(HandleKind kind, uint32_t* index)
    {
        if (m_firstFree != NO_SLOT)
        {
            *index = m_firstFree;
            m_firstFree = m_slots[m_firstFree].nextFree;
        }
        else
        {
            if (m_slots.size() >= Layout::MAX_RECORDS)
                return nullptr;
            *index = static_cast<uint32_t>(m_slots.size());
            m_slots.emplace_back();
        }
        Slot& slot = m_slots[*index];
        slot.kind = kind;
        slot.nextFree = NO_SLOT;
        slot.record = Record{};
        return &slot.record;
    }

    // The live record a handle of `kind` names; null for a freed record's handle (even once its
    // slot is reused), a handle of another kind, or any value no record handed out.
    Record* Lookup(Word handle, HandleKind kind)
    {
        uint32_t index, generation;
        if (kind == FREE || !Layout::Decode(handle, kind, &index, &generation) ||
            index >= m_slots.size())
            return nullptr;
        Slot& slot = m_slots[index];
        return slot.kind == kind && slot.generation == generation ? &slot.record : nullptr;
    }

    // Lookup for a handle as a Win32 call takes it.
    template <typename Handle>
    Record* Lookup(Handle* handle, HandleKind kind)
    {
        return Lookup(reinterpret_cast<Word>(handle), kind);
    }

    // The handle of live record `index`, as `Handle` (a Win32 handle type, or Word).
    template <typename Handle = Word>
    Handle HandleOf(uint32_t index) const
    {
        const Slot& slot = m_slots[index];
        return reinterpret_cast<Handle>(
            Layout::Encode(static_cast<HandleKind>(slot.kind), index, slot.generation));
    }

    // Ends live record `index`: every handle to it is refused from now on, and its slot is the
    // first to be reused. The record stays where it is, as its last life left it.
    void Free(uint32_t index)
    {
        Slot& slot = m_slots[index];
        slot.kind = FREE;
        slot.generation = Layout::NextGeneration(slot.generation);
        slot.nextFree = m_firstFree;
        m_firstFree = index;
    }

    // The first live record, in index order, for which match(record) is true; null when none.
    // `match` may make and free records: the walk reaches those made meanwhile and skips those
    // freed ahead of it.
    template <typename Match>
    Record* Find(Match match)
    {
        // By index, the size read each time: growing the deque invalidates its iterators only.
        for (size_t i = 0; i < m_slots.size(); ++i)
        {
            Slot& slot = m_slots[i];
            if (slot.kind != FREE && match(slot.record))
                return &slot.record;
        }
        return nullptr;
    }

    // Calls visit(record) for each live record, in index order, as Find walks them.
    template <typename Visit>
    void ForEach(Visit visit)
    {
        Find(
            [&visit](Record& record)
            {
                visit(record);
                return false;
            });
    }

private:
    static constexpr uint8_t FREE = 0; // no kind has this value
    static constexpr uint32_t NO_SLOT = UINT32_MAX;

    struct Slot
    {
        Record record;
        uint32_t generation = 0;
        uint32_t nextFree = NO_SLOT; // while free: the next free slot, or NO_SLOT
        uint8_t kind = FREE;
    };

    std::deque<Slot> m_slots;
    uint32_t m_firstFree = NO_SLOT;
};
