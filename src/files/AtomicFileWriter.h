#pragma once

#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "files/FileDescriptor.h"
#include "files/FileWriteError.h"

// The one way the program writes a file: all of it or nothing. The bytes go to a new file
// with a fresh random name beside the target, made with O_EXCL and O_NOFOLLOW so that
// nothing placed there (a link, a FIFO) is ever opened; its mode is set before the first
// byte; it is flushed to the disk, renamed over the target, and the folder is flushed.
// On any failure, an exception of the producer included, the new file is removed and the
// target is as it was.
//
// The target may be missing or a regular file. A symbolic link there is replaced by the
// file, never written through. A folder, FIFO, socket or device there is refused at once.
// Every failure is a FileWriteError naming the target.
class AtomicFileWriter {
  public:
    // Hands the bytes of a file out in pieces.
    using Sink = std::function<void(const unsigned char* bytes, std::size_t size)>;
    using Producer = std::function<void(const Sink& sink)>;

    // The new file gets exactly mode's permission bits, whatever the umask.
    AtomicFileWriter(std::string path, mode_t mode);

    // From now on a regular file in place keeps its permission bits; mode is for a new one.
    AtomicFileWriter& keepExistingMode();

    // Writes what produce hands to its sink and puts it in place. Returns the new file,
    // still open for reading and writing: it keeps its bytes readable even when the path
    // later leads elsewhere.
    FileDescriptor replaceKeepingOpen(const Producer& produce) const;
    // Writes bytes and puts them in place; the new file is closed before it takes the name.
    void replace(std::string_view bytes) const;
    // The same, the bytes handed out by produce.
    void replace(const Producer& produce) const;

  private:
    FileDescriptor write(const Producer& produce, bool keepOpen) const;
    // The mode the new file gets; throws when the target is no file to replace.
    mode_t checkTarget() const;
    [[noreturn]] void fail(FileWriteError::Step step, int error) const;

    std::string path_;
    mode_t mode_;
    bool keepExistingMode_ = false;
};
