// Drives Surface::Blt with arbitrary arguments over small surfaces and checks every pixel against
// the per-pixel model. Under ASan a read or write outside either surface's storage stops the run;
// a wrong pixel, inside the rectangle or out of it, traps.
#include "support/blit_model.h"
#include "support/test_surface.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{

// Reads fixed-size values from the input, then zeros once it runs out.
class Input
{
public:
    Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint32_t U32()
    {
        uint32_t value = 0;
        const size_t n = m_size < sizeof(value) ? m_size : sizeof(value);
        std::memcpy(&value, m_data, n);
        m_data += n;
        m_size -= n;
        return value;
    }
    uint8_t U8()
    {
        if (!m_size)
            return 0;
        --m_size;
        return *m_data++;
    }
    int Int() { return static_cast<int>(U32()); }

private:
    const uint8_t* m_data;
    size_t m_size;
};

// Empty when a side is 0; DIB or memory storage; pixels from the input, often the key.
void Fill(TestSurface* s, Input* in, int width, int height, bool dib, uint32_t keyPixel)
{
    if (width == 0 || height == 0)
        return;
    if ((dib ? s->CreateDib(width, height) : s->CreateMemory(width, height, nullptr)) != 1)
        __builtin_trap();
    uint32_t* p = reinterpret_cast<uint32_t*>(s->Pixels());
    for (int i = 0; i < width * height; ++i)
    {
        const uint8_t pick = in->U8();
        p[i] = pick < 64   ? keyPixel
               : pick < 96 ? keyPixel ^ 0xFF000000u
                           : 0x80000000u | i << 8 | pick;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Input in(data, size);
    const uint8_t shape = in.U8();
    const bool same = shape & 1;
    const bool dstDib = shape & 2;
    const bool srcDib = shape & 4;
    const int dstW = in.U8() % 17, dstH = in.U8() % 17;
    const int srcW = in.U8() % 17, srcH = in.U8() % 17;
    const int dstX = in.Int(), dstY = in.Int(), width = in.Int(), height = in.Int();
    const int srcX = in.Int(), srcY = in.Int();
    const int keyed = in.Int();
    const COLORREF key = in.U32();
    const uint32_t keyPixel = blit_model::KeyPixelOf(key);

    TestSurface dst, other;
    Fill(&dst, &in, dstW, dstH, dstDib, keyPixel);
    TestSurface* src = &dst;
    if (!same)
    {
        src = &other;
        Fill(&other, &in, srcW, srcH, srcDib, keyPixel);
        dst.SetColorKey(in.U32()); // must play no part
    }
    src->SetColorKey(key);

    const blit_model::Image source = blit_model::Snapshot(*src);
    blit_model::Image expected = blit_model::Snapshot(dst);
    blit_model::Blt(&expected, dstX, dstY, width, height, source, srcX, srcY, keyed != 0, keyPixel);
    dst.Blt(dstX, dstY, width, height, src, srcX, srcY, keyed);
    if (!(blit_model::Snapshot(dst) == expected))
        __builtin_trap();
    if (!same && !(blit_model::Snapshot(*src) == source))
        __builtin_trap();
    return 0;
}
