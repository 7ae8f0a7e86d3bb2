/*
 * Takes write permission off the folder and, for root, CAP_DAC_OVERRIDE out of the effective set.
 * The destructor puts the saved capabilities back and gives the folder mode 0700.
 */
#include "support/NoNewFilesIn.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>

namespace {

void capget(__user_cap_data_struct* data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    syscall(SYS_capget, &header, data);
}

void capset(__user_cap_data_struct* data) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    syscall(SYS_capset, &header, data);
}

}  // namespace

NoNewFilesIn::NoNewFilesIn(std::string dir) : dir_(std::move(dir)) {
    chmod(dir_.c_str(), 0555);
    if (geteuid() == 0) {
        capget(saved_);
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        // The permitted set keeps the bit, without which the destructor could not raise it again.
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
        capset(reduced);
    }
}

NoNewFilesIn::~NoNewFilesIn() {
    if (geteuid() == 0) capset(saved_);
    chmod(dir_.c_str(), 0700);
}
