/*
 * Opens a bare Xlib connection, with a window if asked, and shares an image with the server
 * through MIT-SHM. Open must have made the window before an image is created, because the image
 * takes its visual and depth. After a Put, the pixels should stay unchanged until
 * RawWaitCompletion has seen the event whose type RawCompletionType gives. The image has no
 * destructor of its own, so Free must be called while the connection is still open.
 */
#include "bench/raw_x11.h"

#include "app/scene.h"
#include "bench/bench_scene.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <map>

RawDisplay::~RawDisplay()
{
    if (!display)
        return;
    if (gc)
        XFreeGC(display, gc);
    if (window)
        XDestroyWindow(display, window);
    XCloseDisplay(display);
}

std::string RawDisplay::Open(const std::string& name, bool makeWindow)
{
    display = XOpenDisplay(name.c_str());
    if (!display)
        return "cannot open display '" + name + "'";
    if (!makeWindow)
        return "";
    const int screen = DefaultScreen(display);
    XVisualInfo info;
    if (!XMatchVisualInfo(display, screen, 24, TrueColor, &info))
        return "no 24-bit TrueColor visual";
    visual = info.visual;
    depth = info.depth;
    const Window root = RootWindow(display, screen);
    XSetWindowAttributes attributes = {};
    // A window needs a colormap that fits its visual, and the matched visual may not be the
    // root's. The event mask must include exposures, or the loop below would never end.
    attributes.colormap = XCreateColormap(display, root, visual, AllocNone);
    attributes.event_mask = StructureNotifyMask | ExposureMask;
    window = XCreateWindow(display, root, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT, 0, depth, InputOutput,
                           visual, CWColormap | CWEventMask, &attributes);
    XGCValues values = {};
    values.graphics_exposures = False;
    gc = XCreateGC(display, window, GCGraphicsExposures, &values);
    XMapWindow(display, window);
    // Drawing before the window is shown could be lost, so this blocks, without a time limit,
    // until the first Expose.
    for (XEvent event;;)
    {
        XNextEvent(display, &event);
        if (event.type == Expose)
            break;
    }
    return "";
}

std::string RawShmImage::Create(RawDisplay& raw, bool wantHugePages)
{
    if (!XShmQueryExtension(raw.display))
        return "the server has no MIT-SHM";
    // Made without pixels, to learn the row length the server wants before the segment is sized.
    image = XShmCreateImage(raw.display, raw.visual, raw.depth, ZPixmap, nullptr, &segment,
                            SCREEN_WIDTH, SCREEN_HEIGHT);
    if (!image)
        return "XShmCreateImage failed";
    const size_t bytes = static_cast<size_t>(image->bytes_per_line) * image->height;
    segment.shmid = -1;
    if (wantHugePages)
    {
        // Huge-page segments come in whole 2 MiB pages.
        const size_t huge = size_t{2} << 20;
        // Rounds up: 1,228,800 bytes become one page of 2,097,152. If the system refuses, shmid
        // stays negative and the ordinary request below takes over.
        segment.shmid =
            shmget(IPC_PRIVATE, (bytes + huge - 1) / huge * huge, IPC_CREAT | SHM_HUGETLB | 0600);
        hugePages = segment.shmid >= 0;
    }
    if (segment.shmid < 0)
        segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (segment.shmid < 0)
    {
        XDestroyImage(image);
        image = nullptr;
        return "shmget failed";
    }
    void* address = shmat(segment.shmid, nullptr, 0);
    // Marked for removal before the result is checked, so a failed shmat leaves no segment behind.
    // Linux still lets the server attach a marked segment while this process holds it.
    shmctl(segment.shmid, IPC_RMID, nullptr); // freed once both sides detach
    if (address == reinterpret_cast<void*>(-1))
    {
        XDestroyImage(image);
        image = nullptr;
        return "shmat failed";
    }
    segment.shmaddr = image->data = static_cast<char*>(address);
    segment.readOnly = False;
    XShmAttach(raw.display, &segment);
    // XShmAttach is only queued; this waits until the server has handled it.
    XSync(raw.display, False);
    FillPattern(image);
    return "";
}

void RawShmImage::Free(RawDisplay& raw)
{
    if (!image)
        return;
    XShmDetach(raw.display, &segment);
    // The server must be done with earlier puts and have detached before the memory goes away.
    XSync(raw.display, False);
    // XDestroyImage would otherwise pass `data` to free, though it came from shmat.
    image->data = nullptr;
    XDestroyImage(image);
    shmdt(segment.shmaddr);
    image = nullptr;
}

void RawShmImage::Put(RawDisplay& raw) const
{
    XShmPutImage(raw.display, raw.window, raw.gc, image, 0, 0, 0, 0, SCREEN_WIDTH, SCREEN_HEIGHT,
                 True);
}

int XServerPid(const std::string& display)
{
    static std::map<std::string, int> known;
    auto found = known.find(display);
    if (found != known.end())
        return found->second;
    int pid = 0;
    if (Display* connection = display.empty() ? nullptr : XOpenDisplay(display.c_str()))
    {
        ucred peer = {};
        socklen_t length = sizeof peer;
        if (getsockopt(ConnectionNumber(connection), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0)
            pid = peer.pid;
        XCloseDisplay(connection);
    }
    // A failed lookup is kept too, so a name that once gave 0 goes on giving 0.
    known[display] = pid;
    return pid;
}

int RawCompletionType(Display* display)
{
    // The server assigns extension event numbers at run time, so the type is computed for each
    // display.
    return XShmGetEventBase(display) + ShmCompletion;
}

void RawWaitCompletion(Display* display, int completion, ShmSeg segment)
{
    for (XEvent event;;)
    {
        // XNextEvent also flushes queued requests, so a Put just made does get sent. With no put
        // outstanding this blocks.
        XNextEvent(display, &event);
        if (event.type == completion &&
            (segment == 0 || reinterpret_cast<XShmCompletionEvent&>(event).shmseg == segment))
            return;
    }
}

void FillPattern(XImage* image)
{
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
        {
            // The remainders repeat one tile across the image. Four bytes a pixel are assumed,
            // while the row length comes from the image.
            const uint32_t p = BenchTilePixel(x % TILE_SIZE, y % TILE_SIZE);
            std::memcpy(image->data + y * image->bytes_per_line + x * 4, &p, 4);
        }
}
