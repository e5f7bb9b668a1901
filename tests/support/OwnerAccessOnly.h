// While it lives, the calling thread, and every thread it starts meanwhile,
// meets file modes as a user does: root's overrides of read, write and search
// permissions (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH) are off, so that a file
// of mode 0200 cannot be opened to read. Threads that run already keep them.
// Without root it changes nothing.
#ifndef BRAMBLE_TESTS_SUPPORT_OWNERACCESSONLY_H
#define BRAMBLE_TESTS_SUPPORT_OWNERACCESSONLY_H

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

class OwnerAccessOnly
{
public:
    OwnerAccessOnly()
    {
        m_known = ::syscall(SYS_capget, &m_header, m_saved) == 0;
        if (!m_known)
            return;
        __user_cap_data_struct off[2] = {m_saved[0], m_saved[1]};
        off[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        // The raw call changes this thread only (glibc's wrappers would change all).
        m_known = ::syscall(SYS_capset, &m_header, off) == 0;
    }
    ~OwnerAccessOnly()
    {
        if (m_known)
            (void)::syscall(SYS_capset, &m_header, m_saved);
    }
    bool Ok() const { return m_known; }

private:
    __user_cap_header_struct m_header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2] = {};
    bool m_known = false;

    OwnerAccessOnly(const OwnerAccessOnly&) = delete;
    OwnerAccessOnly& operator=(const OwnerAccessOnly&) = delete;
};

#endif
