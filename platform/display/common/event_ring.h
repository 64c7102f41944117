// The events a backend has taken from its server (or a test) and not yet handed to PollEvent:
// a fixed ring, oldest first, that allocates nothing.
#pragma once

#include "platform/display/display.h"

class DisplayEventRing
{
public:
    // Queues `event`; false, dropping it, when the ring is full.
    bool Push(const DisplayEvent& event)
    {
        if (m_count == CAPACITY)
            return false;
        m_events[(m_head + m_count) % CAPACITY] = event;
        ++m_count;
        return true;
    }
    // Queues an event of `kind` with only the size set (for DISPLAY_EVENT_EXPOSE, the area).
    bool Push(DisplayEventKind kind, int width = 0, int height = 0)
    {
        DisplayEvent event = {};
        event.kind = kind;
        event.width = width;
        event.height = height;
        return Push(event);
    }
    // Takes the oldest event; false when none is waiting.
    bool Pop(DisplayEvent* event)
    {
        if (m_count == 0)
            return false;
        *event = m_events[m_head];
        m_head = (m_head + 1) % CAPACITY;
        --m_count;
        return true;
    }

private:
    static const int CAPACITY = 64;
    DisplayEvent m_events[CAPACITY] = {};
    int m_head = 0;
    int m_count = 0;
};
