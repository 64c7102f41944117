// Presenting through XPutImage: an image in this process whose rows go to the server through the
// socket (a remote display, or a server without MIT-SHM).
#include "pixels/row_copy.h"
#include "platform/display/x11/x11_internal.h"
#include "platform/pixel_block.h"

#include <sys/socket.h>

#include <cstdlib>

namespace
{

class PutPresenter final : public X11Presenter
{
public:
    explicit PutPresenter(const X11Target& target)
        : m_target(target), m_display(target.connection->display)
    {
    }
    ~PutPresenter() override
    {
        if (m_image)
            XDestroyImage(m_image); // frees the pixel block too
    }

    // Makes the image; false when it cannot be made.
    bool Open();

    void Present(int x, int y, int w, int h, const uint8_t* firstRow, ptrdiff_t stride) override
    {
        const PixelFormat& format = m_target.connection->format;
        uint8_t* dst = reinterpret_cast<uint8_t*>(m_image->data) +
                       static_cast<ptrdiff_t>(y) * m_image->bytes_per_line +
                       static_cast<ptrdiff_t>(x) * format.bytesPerPixel;
        // Plain stores: the rows are read next by this process, on its way to the socket.
        if (PixelFormatIsXrgb(format))
            CopyRows(dst, m_image->bytes_per_line, firstRow, stride, w, h);
        else
            ConvertPixelRows(format, dst, m_image->bytes_per_line, firstRow, stride, w, h);
        XPutImage(m_display, m_target.window, m_target.gc, m_image, x, y, x, y, w, h);
        XFlush(m_display);
    }

    bool TakeEvent(const XEvent&) override { return false; }
    const char* Path() const override { return "XPutImage"; }

private:
    void EnlargeSendBuffer();

    X11Target m_target;
    Display* m_display;
    XImage* m_image = nullptr;
};

bool PutPresenter::Open()
{
    const PixelFormat& format = m_target.connection->format;
    PixelBlock block;
    if (!PixelBlockLayout(m_target.width, m_target.height, format.bytesPerPixel * 8, &block))
        return false;
    const int bytesPerLine = static_cast<int>(block.stride);
    char* pixels = static_cast<char*>(std::calloc(block.bytes, 1));
    if (!pixels)
        return false;
    m_image = XCreateImage(m_display, m_target.connection->visual,
                           static_cast<unsigned>(m_target.connection->depth), ZPixmap, 0, pixels,
                           m_target.width, m_target.height, format.bytesPerPixel * 8, bytesPerLine);
    if (!m_image)
    {
        std::free(pixels);
        return false;
    }
    // Our pixels are the host's 16- or 32-bit words, little-endian on every target built for
    // (x86-64, arm64); Xlib swaps them on the way when the server's order differs.
    m_image->byte_order = LSBFirst;
    m_image->bitmap_bit_order = LSBFirst;
    if (m_target.connection->local)
        EnlargeSendBuffer();
    return true;
}

// A send buffer that holds a whole frame lets XPutImage return once the frame is in the kernel,
// so the next frame is composed while the server still reads this one. Measured under Xvfb
// without MIT-SHM (640 x 480, 8-12 interleaved rounds, as a fraction of an XPutImage + XSync
// loop): default buffer 0.79-0.90, this one 0.90-1.20 (unpinned 0.81 against 1.20, taskset -c
// 0,1 from even to 0.79 against 1.06). The kernel caps the size at net.core.wmem_max, so where
// that is small this changes nothing. Only on a local socket: on TCP a buffer size set by hand
// turns off the kernel's tuning of it to the link, which knows the link better than we do.
void PutPresenter::EnlargeSendBuffer()
{
    const int fd = ConnectionNumber(m_display);
    const int frameBytes = m_image->bytes_per_line * m_target.height + 65536;
    int current = 0;
    socklen_t length = sizeof current;
    if (getsockopt(fd, SOL_SOCKET, SO_SNDBUF, &current, &length) == 0 && current < frameBytes)
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &frameBytes, sizeof frameBytes);
}

} // namespace

std::unique_ptr<X11Presenter> X11OpenPutPresenter(const X11Target& target)
{
    std::unique_ptr<PutPresenter> presenter(new PutPresenter(target));
    if (!presenter->Open())
        return nullptr;
    return presenter;
}
