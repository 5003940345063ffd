#pragma once
// For its scope, the calling thread meets file permissions as a program of an ordinary user does,
// also when the tests run as root (as CI does): the capabilities that let root pass over
// permission bits (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER) leave the thread's effective
// set, access() answers with that set as it does for any other user, and all comes back at the
// scope's end. So a folder made read-only or a file made unreadable with chmod refuses the code
// under test as it refuses a user. Capabilities belong to threads: the code under test must run
// on this thread (threads already running keep theirs). Without those capabilities (not root) it changes
// nothing.
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <initializer_list>

namespace orvika_test {

class WithoutFilePrivileges {
public:
    WithoutFilePrivileges() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        // access() answers for root with root's permitted capabilities, not the effective ones,
        // unless the thread keeps them apart (which needs CAP_SETPCAP, as root has).
        saved_bits_ = ::prctl(PR_GET_SECUREBITS);
        if (saved_bits_ < 0) return;
        const bool root = ::getuid() == 0;
        if (root && ::prctl(PR_SET_SECUREBITS, saved_bits_ | SECBIT_NO_SETUID_FIXUP) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            lowered[capability / 32].effective &= ~(1u << (capability % 32));
        active_ = ::syscall(SYS_capset, &header_, lowered) == 0;
        bits_changed_ = root;
        if (!active_ && bits_changed_) ::prctl(PR_SET_SECUREBITS, saved_bits_);
    }
    ~WithoutFilePrivileges() {
        if (!active_) return;
        ::syscall(SYS_capset, &header_, saved_);
        if (bits_changed_) ::prctl(PR_SET_SECUREBITS, saved_bits_);
    }
    WithoutFilePrivileges(const WithoutFilePrivileges&) = delete;
    WithoutFilePrivileges& operator=(const WithoutFilePrivileges&) = delete;

    // False when the thread's capabilities could not be lowered: permissions would not hold.
    bool active() const { return active_; }

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};  // 0: the calling thread
    __user_cap_data_struct saved_[2] = {};
    int saved_bits_ = 0;
    bool bits_changed_ = false;
    bool active_ = false;
};

}  // namespace orvika_test
