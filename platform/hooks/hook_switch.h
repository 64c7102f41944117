// A one-shot switch that a test hook sets and the layer takes: a refusal or a fault the next call
// of some kind must show. In bw_platform (BW_LAYER_HOOKS unset) it is a constant off, so what it
// guards is compiled out of the shipped programs.
#pragma once

#if BW_LAYER_HOOKS

class HookSwitch
{
public:
    // Sets the switch for the next Take.
    void Set() { m_on = true; }
    // Whether it is set, leaving it so.
    bool Peek() const { return m_on; }
    // Whether it was set; clears it.
    bool Take()
    {
        const bool on = m_on;
        m_on = false;
        return on;
    }

private:
    bool m_on = false;
};

#else

class HookSwitch
{
public:
    constexpr bool Peek() const { return false; }
    constexpr bool Take() const { return false; }
};

#endif
