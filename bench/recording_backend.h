// The frame benchmarks' way to reach the window the program opens: a backend that passes windows
// through from a real one and keeps the last, so a run can check which way it presents and set
// the window's benchmark switches.
#pragma once

#include "platform/display/display.h"

class RecordingBackend final : public DisplayBackend
{
public:
    // Windows come from the backend `inner` returns (null when it is not built in).
    explicit RecordingBackend(DisplayBackend* (*inner)()) : m_inner(inner) {}

    // The window `inner`'s backend opens, kept as m_last; null when it fails or is not built in.
    DisplayWindow* OpenWindow(int width, int height, const char* title) override
    {
        DisplayBackend* backend = m_inner();
        m_last = backend ? backend->OpenWindow(width, height, title) : nullptr;
        return m_last;
    }

    DisplayWindow* m_last = nullptr;

private:
    DisplayBackend* (*m_inner)();
};
