/*
 * Keeps each window's client area as a block of 32-bit pixels in process memory. Present and Read
 * copy rows between that block and the caller's, while the title, show state and present count are
 * only remembered. Events enter through MemoryDisplayQueueEvent and leave oldest first through
 * PollEvent; SetShow and the rest queue none themselves.
 */
#include "platform/display/memory/memory_display.h"

#include "platform/display/common/error_line.h"
#include "platform/display/common/event_ring.h"
#include "platform/pixel_block.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{

class MemoryWindow : public DisplayWindow
{
public:
    // The vector zeroes its pixels, so a Read before the first Present gives black.
    MemoryWindow(int width, int height, const char* title)
        : m_width(width), m_height(height),
          m_pixels(static_cast<size_t>(width) * static_cast<size_t>(height)),
          m_title(title ? title : ""), m_show(DISPLAY_SHOW_HIDDEN)
    {
    }

    void SetTitle(const char* title) override { m_title.assign(title ? title : ""); }
    void SetShow(DisplayShow show) override { m_show = show; }

    bool Present(int x, int y, int w, int h, const uint8_t* firstRow, ptrdiff_t stride) override
    {
        if (!Inside(x, y, w, h) || !firstRow)
            return false;
        // A negative `stride` walks back through the caller's memory, so bottom-up rows still land
        // top-down here.
        for (int i = 0; i < h; ++i)
            std::memcpy(Row(y + i) + x, firstRow + i * stride, static_cast<size_t>(w) * 4);
        ++m_presents;
        return true;
    }

    bool Read(int x, int y, int w, int h, uint8_t* firstRow, ptrdiff_t stride) override
    {
        if (!Inside(x, y, w, h) || !firstRow)
            return false;
        for (int i = 0; i < h; ++i)
            std::memcpy(firstRow + i * stride, Row(y + i) + x, static_cast<size_t>(w) * 4);
        return true;
    }

    const char* PresentPath() const override { return "memory"; }

    bool PollEvent(DisplayEvent* event) override { return m_events.Pop(event); }

    bool Queue(const DisplayEvent& event) { return m_events.Push(event); }

    void GetState(MemoryDisplayState* state) const
    {
        state->title = m_title.c_str();
        state->show = m_show;
        state->width = m_width;
        state->height = m_height;
        state->presents = m_presents;
    }

private:
    bool Inside(int x, int y, int w, int h) const
    {
        // Subtracting keeps x + w from overflowing. In a window 100 wide, x = 90 allows w up to
        // 10, and x = 120 leaves -20, which no w passes. An empty block passes.
        return x >= 0 && y >= 0 && w >= 0 && h >= 0 && w <= m_width - x && h <= m_height - y;
    }
    uint32_t* Row(int y) { return m_pixels.data() + static_cast<size_t>(y) * m_width; }

    int m_width;
    int m_height;
    std::vector<uint32_t> m_pixels; // top-down rows of 0x00RRGGBB
    std::string m_title;
    DisplayShow m_show;
    unsigned m_presents = 0;
    DisplayEventRing m_events;
};

class MemoryBackend : public DisplayBackend
{
public:
    DisplayWindow* OpenWindow(int width, int height, const char* title) override
    {
        // A client area of no pixels needs no block; the system makes such windows too.
        PixelBlock block;
        // Negative sizes must stop here: the constructor's cast to size_t would turn them into
        // huge counts.
        if (width < 0 || height < 0 ||
            (width > 0 && height > 0 && !PixelBlockLayout(width, height, 32, &block)))
        {
            DisplayErrorLine("memory display: no %d x %d client area", width, height);
            return nullptr;
        }
        // The pixel vector and the title allocate too, so the constructor can throw as well as
        // `new`; callers expect null, not an exception.
        try
        {
            return new MemoryWindow(width, height, title);
        }
        catch (const std::bad_alloc&)
        {
            DisplayErrorLine("memory display: out of memory for %d x %d", width, height);
            return nullptr;
        }
    }
};

} // namespace

DisplayBackend* DisplayMemoryBackend()
{
    static MemoryBackend backend;
    return &backend;
}

bool MemoryDisplayQueueEvent(DisplayWindow* window, const DisplayEvent& event)
{
    // The cast gives null for a null window as well as for another backend's, so both return
    // false.
    MemoryWindow* memory = dynamic_cast<MemoryWindow*>(window);
    return memory && memory->Queue(event);
}

bool MemoryDisplayGetState(DisplayWindow* window, MemoryDisplayState* state)
{
    const MemoryWindow* memory = dynamic_cast<const MemoryWindow*>(window);
    if (!memory)
        return false;
    memory->GetState(state);
    return true;
}
