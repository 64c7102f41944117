// The window's wl_shm buffers: one memfd pool, mapped once for the most buffers it may ever hold,
// so growing it moves nothing; each buffer is written only while the compositor does not hold it.
#include "platform/display/wayland/wayland_internal.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace
{

bool g_refuseNextPool;

void OnRelease(void* data, wl_buffer* buffer)
{
    static_cast<WaylandBuffers*>(data)->OnRelease(buffer);
}

const wl_buffer_listener BUFFER_LISTENER = {OnRelease};

int MakePoolFd()
{
    if (g_refuseNextPool)
    {
        // A pipe passes as a file descriptor but cannot be mapped: the compositor must refuse it.
        g_refuseNextPool = false;
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return -1;
        close(ends[1]);
        return ends[0];
    }
    return memfd_create("brindlework-frames", MFD_CLOEXEC);
}

} // namespace

WaylandBuffers::~WaylandBuffers()
{
    for (int i = 0; i < m_count; ++i)
        wl_buffer_destroy(m_buffers[i].buffer);
    if (m_pool)
        wl_shm_pool_destroy(m_pool);
    if (m_pixels)
        munmap(m_pixels, m_mapBytes);
    if (m_fd >= 0)
        close(m_fd);
}

bool WaylandBuffers::Open(WaylandConnection* connection, int width, int height)
{
    m_connection = connection;
    m_width = width;
    m_height = height;
    m_stride = static_cast<size_t>(width) * 4;
    m_bufferBytes = m_stride * static_cast<size_t>(height);
    m_mapBytes = m_bufferBytes * BUFFERS_MAX;
    if (m_mapBytes > INT32_MAX)
    {
        std::fprintf(stderr, "brindlework: a %dx%d window is too large for Wayland buffers\n",
                     width, height);
        return false;
    }
    const bool refused = g_refuseNextPool;
    m_fd = MakePoolFd();
    if (m_fd < 0)
    {
        std::fprintf(stderr, "brindlework: cannot make shared memory for Wayland buffers: %s\n",
                     std::strerror(errno));
        return false;
    }
    const size_t initialBytes = m_bufferBytes * BUFFERS_INITIAL;
    if (!refused)
    {
        if (ftruncate(m_fd, static_cast<off_t>(initialBytes)) != 0)
        {
            std::fprintf(stderr, "brindlework: cannot size %zu bytes of shared memory: %s\n",
                         initialBytes, std::strerror(errno));
            return false;
        }
        // Beyond the file's end the mapping is only address space until the pool grows into it.
        void* map = mmap(nullptr, m_mapBytes, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0);
        if (map == MAP_FAILED)
        {
            std::fprintf(stderr, "brindlework: cannot map %zu bytes of shared memory: %s\n",
                         m_mapBytes, std::strerror(errno));
            return false;
        }
        m_pixels = static_cast<uint8_t*>(map);
    }
    m_pool = wl_shm_create_pool(connection->shm, m_fd, static_cast<int32_t>(initialBytes));
    for (int i = 0; i < BUFFERS_INITIAL; ++i)
        AddBuffer();
    // The compositor maps the pool when it gets it; a refusal is a protocol error, reported now
    // rather than at the first frame.
    const int answered = WaylandRoundtrip(connection->display, WAYLAND_ANSWER_MS);
    if (answered == 0)
    {
        std::fprintf(stderr,
                     "brindlework: the Wayland compositor did not answer within %d s (buffers)\n",
                     WAYLAND_ANSWER_MS / 1000);
        return false;
    }
    if (answered < 0)
    {
        std::fprintf(stderr, "brindlework: the Wayland compositor refused the shared-memory pool");
        const int error = wl_display_get_error(connection->display);
        if (error == EPROTO)
        {
            uint32_t id = 0;
            const wl_interface* interface = nullptr;
            const uint32_t code =
                wl_display_get_protocol_error(connection->display, &interface, &id);
            std::fprintf(stderr, " (%s@%u: error %u)", interface ? interface->name : "unknown", id,
                         code);
        }
        else
            std::fprintf(stderr, " (%s)", std::strerror(error));
        std::fprintf(stderr, "\n");
        return false;
    }
    if (!m_pixels)
    {
        std::fprintf(stderr, "brindlework: the Wayland buffers' shared memory is not mapped\n");
        return false;
    }
    return true;
}

bool WaylandBuffers::AddBuffer()
{
    if (m_count == BUFFERS_MAX)
        return false;
    const size_t needed = m_bufferBytes * static_cast<size_t>(m_count + 1);
    if (m_count >= BUFFERS_INITIAL)
    {
        // Growing: the file first (the kernel may refuse), then the compositor's view of it.
        if (ftruncate(m_fd, static_cast<off_t>(needed)) != 0)
            return false;
        wl_shm_pool_resize(m_pool, static_cast<int32_t>(needed));
    }
    Entry& entry = m_buffers[m_count];
    entry.buffer = wl_shm_pool_create_buffer(
        m_pool, static_cast<int32_t>(m_bufferBytes * static_cast<size_t>(m_count)), m_width,
        m_height, static_cast<int32_t>(m_stride), WL_SHM_FORMAT_XRGB8888);
    entry.busy = false;
    wl_buffer_add_listener(entry.buffer, &BUFFER_LISTENER, this);
    ++m_count;
    return true;
}

int WaylandBuffers::Acquire(int preferred)
{
    for (;;)
    {
        if (preferred >= 0 && preferred < m_count && !m_buffers[preferred].busy)
            return preferred;
        for (int i = 0; i < m_count; ++i)
            if (!m_buffers[i].busy)
                return i;
        // Every buffer is held. Releases already in the socket come first, then a new buffer,
        // and only at the cap a sleep until the compositor lets one go.
        WaylandPump(m_connection, 0);
        bool free = false;
        for (int i = 0; i < m_count && !free; ++i)
            free = !m_buffers[i].busy;
        if (free)
            continue;
        if (AddBuffer())
            return m_count - 1;
        WaylandPump(m_connection, -1);
    }
}

void WaylandBuffers::OnRelease(wl_buffer* buffer)
{
    for (int i = 0; i < m_count; ++i)
        if (m_buffers[i].buffer == buffer)
            m_buffers[i].busy = false;
}

void WaylandDisplayRefuseNextPool()
{
    g_refuseNextPool = true;
}

void WaylandBuffers::BreakProtocol()
{
    wl_shm_pool_create_buffer(m_pool, 0, m_width, m_height, 0, WL_SHM_FORMAT_XRGB8888);
}
