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
#include <poll.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace
{

// Two shared images, so the client fills one while the server still reads the other.
const int SHM_IMAGE_COUNT = 2;

// The marker pixmap's pixel (see SetUpMarker): 24 bits of sequence number; the value written and
// read back once at start-up.
const uint32_t MARKER_MASK = 0xFFFFFF;
const uint32_t MARKER_CHECK = 1;
// Waiting for the marker: the first sleep, the longest, and how long it may stand still before a
// round trip checks it.
const long MARKER_SLEEP_MIN_NS = 20000;
const long MARKER_SLEEP_MAX_NS = 1000000;
const uint64_t MARKER_STALL_NS = 250000000;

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
    bool UsesMarker() const override { return m_marker != 0; }
    // From now on the marker is read from memory the server never writes.
    void FreezeMarker() override
    {
        if (!m_markerPixel)
            return;
        m_frozenPixel = *m_markerPixel;
        m_markerPixel = &m_frozenPixel;
    }

private:
    struct ShmImage
    {
        XImage* image = nullptr;
        XShmSegmentInfo segment = {};
        size_t bytes = 0;     // of the mapping, when passed by file descriptor
        bool pending = false; // put, and not yet known to be read by the server
        uint32_t marker = 0;  // the marker value that follows its last put
    };

    // `refuse`: the test hook's attach that the server refuses.
    bool OpenImages(bool byFd, bool refuse);
    bool AttachByFd(XShmSegmentInfo* segment, size_t bytes, bool readOnly);
    bool AttachById(ShmImage* shm, bool refuse);
    bool ProveSegment(ShmImage* shm);
    void FreeShmImage(ShmImage* shm);
    void FreeImages();
    bool SetUpMarker();
    void FreeMarker();
    bool MarkerPassed(uint32_t value) const;
    void WaitUntilRead(ShmImage* shm);
    void WaitForMarker(ShmImage* shm);
    void WaitForCompletion(ShmImage* shm);

    X11Target m_target;
    Display* m_display;
    ShmImage m_shm[SHM_IMAGE_COUNT];
    int m_shmNext = 0; // the image the next Present fills
    int m_completionType = -1;
    bool m_byFd = false; // the memory went to the server by file descriptor, not by SysV id
    // The server's progress through our puts, read without an event (see SetUpMarker); while
    // m_marker is 0, each put asks for a completion event instead.
    Pixmap m_marker = 0;
    XShmSegmentInfo m_markerSegment = {};
    size_t m_markerBytes = 0;
    GC m_markerGc = nullptr;
    const uint32_t* m_markerPixel = nullptr;
    uint32_t m_markerNext = 0;  // the value the next put's fill writes
    uint32_t m_frozenPixel = 0; // what m_markerPixel points at after FreezeMarker
    RowStoreChooser m_chooser;
};

ShmPresenter::~ShmPresenter()
{
    FreeMarker();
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
    const X11Connection& connection = *m_target.connection;
    if (!connection.local || connection.shm == X11_SHM_OFF || !XShmQueryExtension(m_display))
        return false;
    m_completionType = XShmGetEventBase(m_display) + ShmCompletion;

    const bool refuse = g_refuseNextShmAttach;
    g_refuseNextShmAttach = false;
    if (connection.shm == X11_SHM_AUTO && ServerTakesFds(m_display) && OpenImages(true, refuse))
        m_byFd = true;
    else if (!OpenImages(false, refuse))
        return false;
    // Without the marker, the puts are followed through their completion events.
    SetUpMarker();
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
            byFd ? !refuse && AttachByFd(&shm.segment, bytes, true) : AttachById(&shm, refuse);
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

// Maps a new memfd of `bytes` and passes it to the server, which maps the same pages. No id, so
// nothing another process owns can stand in for it.
bool ShmPresenter::AttachByFd(XShmSegmentInfo* segment, size_t bytes, bool readOnly)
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
    xcb_generic_error_t* error = xcb_request_check(
        connection, xcb_shm_attach_fd_checked(connection, id, fd, readOnly ? 1 : 0));
    if (error)
    {
        std::free(error);
        munmap(address, bytes);
        return false;
    }
    segment->shmseg = id;
    segment->shmid = -1;
    segment->shmaddr = static_cast<char*>(address);
    segment->readOnly = readOnly ? True : False;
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
    // places cannot pass.
    values[0] &= depthBits;
    values[1] = (values[1] & depthBits) == values[0] ? values[0] ^ 1 : values[1] & depthBits;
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

// Knowing when the server has read a shared image without being told by an event: reading any
// event allocates in libxcb (the event and its queue entry), and a completion per frame made two
// allocations a frame. Instead, right after each put, the server fills a 1x1 pixmap that lives in
// shared memory with a sequence number. It handles our requests in order, so once the pixel holds
// a put's number (or a later one) that put is done, and the client reads that from memory: no
// event, no reply, no allocation. The first fill is read back after a round trip here, so a
// server whose shared pixmaps are not the memory we see is found out before the first frame.
//
// The server writes into the marker's memory, so the marker lives only in memory passed by file
// descriptor, which cannot be anyone else's; windows on SysV segments (which the server attaches
// read-only) and on visuals of fewer than 24 bits (too few for the sequence) use completion
// events.
//
// Fences in shared memory that the client could block on (SYNC fences made through DRI3) would
// spare the short sleeps of WaitForMarker, but Xvfb and many servers have no DRI3, and the sleeps
// measured no slower than completion events (see Present). Without shared pixmaps the window
// stays on completion events.
bool ShmPresenter::SetUpMarker()
{
    int major = 0, minor = 0;
    Bool sharedPixmaps = False;
    if (!m_byFd || m_target.connection->depth < 24 ||
        !XShmQueryVersion(m_display, &major, &minor, &sharedPixmaps) || !sharedPixmaps ||
        XShmPixmapFormat(m_display) != ZPixmap)
        return false;
    const long page = sysconf(_SC_PAGESIZE);
    const size_t bytes = static_cast<size_t>(page > 0 ? page : 4096);
    if (!AttachByFd(&m_markerSegment, bytes, false))
        return false;
    m_markerBytes = bytes;

    X11ErrorTrap trap(m_display);
    m_marker =
        XShmCreatePixmap(m_display, m_target.window, m_markerSegment.shmaddr, &m_markerSegment, 1,
                         1, static_cast<unsigned>(m_target.connection->depth));
    XGCValues values = {};
    values.graphics_exposures = False;
    values.foreground = MARKER_CHECK;
    m_markerGc = XCreateGC(m_display, m_marker, GCGraphicsExposures | GCForeground, &values);
    XFillRectangle(m_display, m_marker, m_markerGc, 0, 0, 1, 1);
    const int error = trap.End(); // a round trip: the fill is done when it returns
    m_markerPixel = reinterpret_cast<const uint32_t*>(m_markerSegment.shmaddr);
    if (error != 0 || (*m_markerPixel & MARKER_MASK) != MARKER_CHECK)
    {
        // After an error the ids may name nothing: freeing them fails the same way.
        X11ErrorTrap cleanup(m_display);
        FreeMarker();
        cleanup.End();
        return false;
    }
    m_markerNext = MARKER_CHECK + 1;
    return true;
}

void ShmPresenter::FreeMarker()
{
    if (m_markerGc)
        XFreeGC(m_display, m_markerGc);
    if (m_marker)
        XFreePixmap(m_display, m_marker);
    if (m_markerSegment.shmaddr)
    {
        XShmDetach(m_display, &m_markerSegment);
        XSync(m_display, False);
        munmap(m_markerSegment.shmaddr, m_markerBytes);
    }
    m_markerGc = nullptr;
    m_marker = 0;
    m_markerSegment = XShmSegmentInfo();
    m_markerBytes = 0;
    m_markerPixel = nullptr;
}

// True once the server has made the fill that writes `value`. The numbers run in the pixel's 24
// bits and wrap, so "reached" is "at most half the range behind".
bool ShmPresenter::MarkerPassed(uint32_t value) const
{
    // Acquire: our writes to the image come after this read, as the server's reads of the image
    // came before its write of the pixel.
    const uint32_t now = __atomic_load_n(m_markerPixel, __ATOMIC_ACQUIRE) & MARKER_MASK;
    return ((now - value) & MARKER_MASK) <= MARKER_MASK / 2;
}

void ShmPresenter::WaitUntilRead(ShmImage* shm)
{
    if (!shm->pending)
        return;
    if (m_marker)
    {
        if (!MarkerPassed(shm->marker))
            WaitForMarker(shm);
    }
    else
        WaitForCompletion(shm);
    shm->pending = false;
}

// Waits for the marker without an event to wake us: short sleeps on the connection, growing from
// MARKER_SLEEP_MIN_NS to MARKER_SLEEP_MAX_NS. The server has the other image's put queued behind
// this one, so waking a little late costs no frame rate. Whatever arrives meanwhile is read into
// the queue for PollEvent; a closed connection shows there at once and ends in the lost-connection
// handler. A marker that has not moved for MARKER_STALL_NS is checked with a round trip, after
// which it must show; if it does not, the server's pixmap is not our memory after all and the
// window goes over to completion events.
void ShmPresenter::WaitForMarker(ShmImage* shm)
{
    const uint64_t start = NowNs();
    pollfd connection = {ConnectionNumber(m_display), POLLIN, 0};
    long sleepNs = MARKER_SLEEP_MIN_NS;
    while (!MarkerPassed(shm->marker))
    {
        const timespec sleep = {0, sleepNs};
        connection.revents = 0;
        if (ppoll(&connection, 1, &sleep, nullptr) > 0)
            XPending(m_display);
        sleepNs = std::min(sleepNs * 2, MARKER_SLEEP_MAX_NS);
        if (NowNs() - start < MARKER_STALL_NS)
            continue;
        XSync(m_display, False);
        if (!MarkerPassed(shm->marker))
        {
            // Every put so far is done (the round trip says so): the images are free.
            FreeMarker();
            for (ShmImage& image : m_shm)
                image.pending = false;
        }
        return;
    }
}

void ShmPresenter::WaitForCompletion(ShmImage* shm)
{
    // Takes only this image's completion from the queue; every other event stays for PollEvent.
    // If the server goes away meanwhile, the read fails and the lost-connection handler ends us.
    CompletionWanted wanted = {m_completionType, shm->segment.shmseg, m_target.window};
    XEvent event;
    XIfEvent(m_display, &event, IsWantedCompletion, reinterpret_cast<XPointer>(&wanted));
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
// share one (nothing can overlap there). A third image measured the same as two. Learning that an
// image is free from the marker instead of a completion event: 0.87 against 0.80 unpinned,
// 0.79-0.97 against 0.76-0.83 with both on two cores, 0.39-0.45 either way on one; the client
// waits in about one frame in twenty and uses the same CPU time (0.9 of a core) as with events.
// Spinning on sched_yield instead of the short sleeps measured no faster and ran 15-25 yields a
// wait.
//
// The row stores into the shared image are the ones RowStoreChooser found faster.
void ShmPresenter::Present(int x, int y, int w, int h, const uint8_t* firstRow, ptrdiff_t stride)
{
    ShmImage* shm = &m_shm[m_shmNext];
    m_shmNext = (m_shmNext + 1) % SHM_IMAGE_COUNT;
    WaitUntilRead(shm);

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
    XShmPutImage(m_display, m_target.window, m_target.gc, image, x, y, x, y, w, h,
                 m_marker ? False : True);
    if (m_marker)
    {
        // Xlib keeps the GC's values and sends only the change, with the fill: no allocation.
        shm->marker = m_markerNext;
        m_markerNext = (m_markerNext + 1) & MARKER_MASK;
        XSetForeground(m_display, m_markerGc, shm->marker);
        XFillRectangle(m_display, m_marker, m_markerGc, 0, 0, 1, 1);
    }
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
