/*
 * Mounts a tmpfs of limited size on a folder of its own; a failed step leaves its reason in why_
 * instead of throwing.
 */
#include "support/SmallDisk.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

SmallDisk::SmallDisk(std::string folder, std::size_t bytes) : folder_(std::move(folder)) {
    if (::mkdir(folder_.c_str(), 0700) != 0) {
        why_ = "cannot make " + folder_ + ": " + std::strerror(errno);
        return;
    }
    // For 65536 bytes this gives "size=65536,mode=0700".
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
        why_ = std::string("mounting a small tmpfs is not permitted here: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
}

bool SmallDisk::makeReadOnly() {
    // A remount replaces the mount's flags, so the first ones are repeated.
    return mounted_ && ::mount(nullptr, folder_.c_str(), nullptr,
                               MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

SmallDisk::~SmallDisk() {
    // MNT_DETACH works even while files there are open.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    ::rmdir(folder_.c_str());
}
