// Presenting through MIT-SHM: two images in shared memory that the server reads straight from
// ours, each reused only once the server has read it.
//
// The memory goes to the server one of two ways. Where the server offers MIT-SHM 1.2, it is a
// memfd passed over the connection (xcb_shm_attach_fd): the server maps exactly our pages, so
// nothing can be mixed up, in a container without a shared IPC namespace too. Otherwise it is a
// SysV segment named by its id, and an id names a segment only within one IPC namespace: a server
// in another one attaches whatever segment has that id there. So each segment is attached
// read-only (the server never writes into it) and shown to be ours before any frame: a value we
// wrote at its first and last pixel must come back through the server (a put from the segment
// into a pixmap, read back) inside the error trap. A segment that fails, or is too small for the
// server's idea of it (BadValue), sends the window to XPutImage.
#include "pixels/row_copy.h"
#include "platform/display/x11/x11_internal.h"

#include <X11/Xlib-xcb.h>
#include <X11/extensions/XShm.h>
#include <xcb/shm.h>

#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

namespace
{

// Two shared images, so the client fills one while the server still reads the other.
const int SHM_IMAGE_COUNT = 2;

bool g_refuseNextShmAttach;

// The pixels of a segment that the proof writes and reads back: the first and the last.
const int PROOF_PIXELS = 2;

uint64_t NowNs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Matches the completion of the put from one shared segment to one window.
struct CompletionWanted
{
    int type;
    ShmSeg segment;
    Window window;
};

Bool IsWantedCompletion(Display*, XEvent* event, XPointer argument)
{
    const CompletionWanted* wanted = reinterpret_cast<const CompletionWanted*>(argument);
    if (event->type != wanted->type)
        return False;
    const XShmCompletionEvent* done = reinterpret_cast<const XShmCompletionEvent*>(event);
    return done->shmseg == wanted->segment && done->drawable == wanted->window ? True : False;
}

class ShmPresenter final : public X11Presenter
{
public:
    explicit ShmPresenter(const X11Target& target)
        : m_target(target), m_display(target.connection->display)
    {
    }
    ~ShmPresenter() override;

    // Makes and attaches the images; false when the server cannot take them or sees other memory.
    bool Open();

    void Present(int x, int y, int w, int h, const uint8_t* firstRow, ptrdiff_t stride) override;
    bool TakeEvent(const XEvent& event) override;
    const char* Path() const override { return m_byFd ? "MIT-SHM fd" : "MIT-SHM id"; }
    RowStoreChooser* StoreChooser() override { return &m_chooser; }

private:
    struct ShmImage
    {
        XImage* image = nullptr;
        XShmSegmentInfo segment = {};
        size_t bytes = 0;     // of the mapping, when passed by file descriptor
        bool pending = false; // put, and its completion not yet seen
    };

    // `refuse`: the test hook's attach that the server refuses.
    bool OpenImages(bool byFd, bool refuse);
    bool AttachByFd(XShmSegmentInfo* segment, size_t bytes);
    bool AttachById(ShmImage* shm, bool refuse);
    bool ProveSegment(ShmImage* shm);
    void FreeShmImage(ShmImage* shm);
    void FreeImages();
    void WaitForCompletion(ShmImage* shm);

    X11Target m_target;
    Display* m_display;
    ShmImage m_shm[SHM_IMAGE_COUNT];
    int m_shmNext = 0; // the image the next Present fills
    int m_completionType = -1;
    bool m_byFd = false; // the memory went to the server by file descriptor, not by SysV id
    RowStoreChooser m_chooser;
};

ShmPresenter::~ShmPresenter()
{
    FreeImages();
}

// True when the server takes memory by file descriptor (MIT-SHM 1.2 or later).
bool ServerTakesFds(Display* display)
{
    xcb_connection_t* connection = XGetXCBConnection(display);
    xcb_shm_query_version_reply_t* reply =
        xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr);
    if (!reply)
        return false;
    const bool fds =
        reply->major_version > 1 || (reply->major_version == 1 && reply->minor_version >= 2);
    std::free(reply);
    return fds;
}

bool ShmPresenter::Open()
{
    const X11ShmChoice shm = m_target.shm;
    if (!m_target.connection->local || shm == X11_SHM_OFF || !XShmQueryExtension(m_display))
        return false;
    m_completionType = XShmGetEventBase(m_display) + ShmCompletion;

    const bool refuse = g_refuseNextShmAttach;
    g_refuseNextShmAttach = false;
    if ((shm == X11_SHM_AUTO || shm == X11_SHM_FD) && ServerTakesFds(m_display) &&
        OpenImages(true, refuse))
        m_byFd = true;
    else if (shm == X11_SHM_FD || !OpenImages(false, refuse))
        return false;
    return true;
}

bool ShmPresenter::OpenImages(bool byFd, bool refuse)
{
    const X11Connection& connection = *m_target.connection;
    for (ShmImage& shm : m_shm)
    {
        shm.image =
            XShmCreateImage(m_display, connection.visual, static_cast<unsigned>(connection.depth),
                            ZPixmap, nullptr, &shm.segment, m_target.width, m_target.height);
        // Our rows are little-endian; a server of the other order gets them through XPutImage,
        // where Xlib swaps them.
        if (!shm.image || shm.image->bits_per_pixel != connection.format.bytesPerPixel * 8 ||
            shm.image->byte_order != LSBFirst)
        {
            FreeImages();
            return false;
        }
        const size_t bytes = static_cast<size_t>(shm.image->bytes_per_line) * m_target.height;
        const bool attached =
            byFd ? !refuse && AttachByFd(&shm.segment, bytes) : AttachById(&shm, refuse);
        if (!attached)
        {
            FreeImages();
            return false;
        }
        shm.bytes = byFd ? bytes : 0;
        shm.image->data = shm.segment.shmaddr;
        if (!byFd && !ProveSegment(&shm))
        {
            FreeImages();
            return false;
        }
    }
    return true;
}

// Maps a new memfd of `bytes` and passes it to the server, which maps the same pages read-only.
// No id, so nothing another process owns can stand in for it.
bool ShmPresenter::AttachByFd(XShmSegmentInfo* segment, size_t bytes)
{
    const int fd = memfd_create("brindlework-frame", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0)
        return false;
    // The size is fixed: the server may rely on it, and a shrink would fault its reads.
    void* address = MAP_FAILED;
    if (ftruncate(fd, static_cast<off_t>(bytes)) == 0 &&
        fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0)
        address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED)
    {
        close(fd);
        return false;
    }
    xcb_connection_t* connection = XGetXCBConnection(m_display);
    // Xlib takes its ids from the same XCB connection, so this id is free for Xlib's use too.
    const xcb_shm_seg_t id = xcb_generate_id(connection);
    // XCB closes the descriptor once it is sent; our mapping stays.
    xcb_generic_error_t* error =
        xcb_request_check(connection, xcb_shm_attach_fd_checked(connection, id, fd, 1));
    if (error)
    {
        std::free(error);
        munmap(address, bytes);
        return false;
    }
    segment->shmseg = id;
    segment->shmid = -1;
    segment->shmaddr = static_cast<char*>(address);
    segment->readOnly = True;
    return true;
}

bool ShmPresenter::AttachById(ShmImage* shm, bool refuse)
{
    const size_t bytes = static_cast<size_t>(shm->image->bytes_per_line) * m_target.height;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0)
        return false;
    void* address = shmat(id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1))
    {
        shmctl(id, IPC_RMID, nullptr);
        return false;
    }
    shm->segment.shmid = refuse ? -1 : id; // -1: an id no segment has, so the server's shmat fails
    shm->segment.shmaddr = static_cast<char*>(address);
    // The server only reads frames: read-only, it cannot write into a segment that is not ours.
    shm->segment.readOnly = True;

    // The server may refuse the segment (another host, other credentials): that shows only as an
    // error, so it is checked here rather than on the first frame.
    X11ErrorTrap trap(m_display);
    const Bool sent = XShmAttach(m_display, &shm->segment);
    const int error = trap.End();
    shm->segment.shmid = id;
    // Marked for removal now, so the segment goes when both sides detach, even after a crash.
    shmctl(id, IPC_RMID, nullptr);
    if (!sent || error != 0)
    {
        shmdt(address);
        shm->segment = XShmSegmentInfo();
        return false;
    }
    return true;
}

// Shows that the segment the server attached under our id is our memory: a random value at the
// first and at the last pixel, put by the server from the segment into a pixmap and read back.
// Another process's segment under the same id holds other values, or is smaller and makes the
// put fail; either way the answer is no. The server only reads the segment (it is attached
// read-only), and only those two pixels.
bool ShmPresenter::ProveSegment(ShmImage* shm)
{
    const X11Connection& connection = *m_target.connection;
    XImage* image = shm->image;
    const int lastX = m_target.width - 1, lastY = m_target.height - 1;
    const uint32_t depthBits = connection.depth >= 32 ? 0xFFFFFFFFu : (1u << connection.depth) - 1;
    uint32_t values[PROOF_PIXELS];
    if (getrandom(values, sizeof values, 0) != static_cast<ssize_t>(sizeof values))
        return false;
    // Two different values that no pixel of the visual drops, so a copy of one pixel into both
    // places cannot pass; an image of one pixel has one place, and one value.
    const bool onePixel = lastX == 0 && lastY == 0;
    values[0] &= depthBits;
    values[1] &= depthBits;
    if (onePixel)
        values[1] = values[0];
    else if (values[1] == values[0])
        values[1] ^= 1;
    XPutPixel(image, 0, 0, values[0]);
    XPutPixel(image, lastX, lastY, values[1]);

    X11ErrorTrap trap(m_display);
    const Pixmap pixmap = XCreatePixmap(m_display, m_target.window, PROOF_PIXELS, 1,
                                        static_cast<unsigned>(connection.depth));
    XShmPutImage(m_display, pixmap, m_target.gc, image, 0, 0, 0, 0, 1, 1, False);
    XShmPutImage(m_display, pixmap, m_target.gc, image, lastX, lastY, 1, 0, 1, 1, False);
    XImage* back = XGetImage(m_display, pixmap, 0, 0, PROOF_PIXELS, 1, AllPlanes, ZPixmap);
    XFreePixmap(m_display, pixmap);
    const int error = trap.End();
    bool ours = back && error == 0;
    for (int i = 0; ours && i < PROOF_PIXELS; ++i)
        ours = (static_cast<uint32_t>(XGetPixel(back, i, 0)) & depthBits) == values[i];
    if (back)
        XDestroyImage(back);
    XPutPixel(image, 0, 0, 0);
    XPutPixel(image, lastX, lastY, 0);
    return ours;
}

void ShmPresenter::FreeShmImage(ShmImage* shm)
{
    if (shm->segment.shmaddr)
    {
        XShmDetach(m_display, &shm->segment);
        // The server must have let go before our side unmaps.
        XSync(m_display, False);
        if (shm->bytes)
            munmap(shm->segment.shmaddr, shm->bytes);
        else
            shmdt(shm->segment.shmaddr);
    }
    if (shm->image)
    {
        shm->image->data = nullptr;
        XDestroyImage(shm->image);
    }
    *shm = ShmImage();
}

void ShmPresenter::FreeImages()
{
    for (ShmImage& shm : m_shm)
        FreeShmImage(&shm);
}

void ShmPresenter::WaitForCompletion(ShmImage* shm)
{
    if (!shm->pending)
        return;
    // Takes only this image's completion from the queue; every other event stays for PollEvent.
    // If the server goes away meanwhile, the read fails and the lost-connection handler ends us.
    CompletionWanted wanted = {m_completionType, shm->segment.shmseg, m_target.window};
    XEvent event;
    XIfEvent(m_display, &event, IsWantedCompletion, reinterpret_cast<XPointer>(&wanted));
    shm->pending = false;
}

bool ShmPresenter::TakeEvent(const XEvent& event)
{
    if (event.type != m_completionType)
        return false;
    const XShmCompletionEvent& done = reinterpret_cast<const XShmCompletionEvent&>(event);
    for (ShmImage& shm : m_shm)
        if (shm.segment.shmseg == done.shmseg)
            shm.pending = false;
    return true;
}

// Presenting a 640 x 480 frame is bound by the server's copy (a bare XShmPutImage loop takes
// 75-120 us a frame under Xvfb here), so the client overlaps it: each Present fills the image the
// server finished with (waiting only when that one is still being read), puts it and flushes at
// once, and the next frame is composed while the server copies. Measured with compose, flip and
// put: 0.71-0.86 of the bare loop when client and server have two or more cores, 0.39 when they
// share one (nothing can overlap there). A third image measured the same as two.
//
// The server says it has read an image with a completion event. Learning it instead from a 1x1
// shared pixmap the server fills with a sequence number after each put (no event to read, so no
// allocation in libxcb) did not pay: in interleaved 2 s rounds of the program's loop its frame
// rate was a median 1.07 of the events' under Xvfb (32 rounds, single rounds 0.57-1.64) and 0.99
// under XWayland (20 rounds), and it needed shared pixmaps, short sleeps and a fallback for a
// marker that never moves.
//
// The row stores into the shared image are the ones RowStoreChooser found faster.
void ShmPresenter::Present(int x, int y, int w, int h, const uint8_t* firstRow, ptrdiff_t stride)
{
    ShmImage* shm = &m_shm[m_shmNext];
    m_shmNext = (m_shmNext + 1) % SHM_IMAGE_COUNT;
    WaitForCompletion(shm);

    XImage* image = shm->image;
    const PixelFormat& format = m_target.connection->format;
    uint8_t* dst = reinterpret_cast<uint8_t*>(image->data) +
                   static_cast<ptrdiff_t>(y) * image->bytes_per_line +
                   static_cast<ptrdiff_t>(x) * format.bytesPerPixel;
    // 0x00RRGGBB goes in as it is; any other visual's pixels are made in the same single pass.
    if (PixelFormatIsXrgb(format))
        RowCopyFor(m_chooser.Next(NowNs()))(dst, image->bytes_per_line, firstRow, stride, w, h);
    else
        ConvertPixelRows(format, dst, image->bytes_per_line, firstRow, stride, w, h);

    // One request for the whole block: splitting it into bands that the server could start on
    // while the rest is flipped measured no faster, with either path.
    XShmPutImage(m_display, m_target.window, m_target.gc, image, x, y, x, y, w, h, True);
    shm->pending = true;
    XFlush(m_display);
}

} // namespace

std::unique_ptr<X11Presenter> X11OpenShmPresenter(const X11Target& target)
{
    std::unique_ptr<ShmPresenter> presenter(new ShmPresenter(target));
    if (!presenter->Open())
        return nullptr;
    return presenter;
}

void X11RefuseNextShmAttach()
{
    g_refuseNextShmAttach = true;
}
