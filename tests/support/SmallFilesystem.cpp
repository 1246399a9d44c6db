/*
 * Mounts a size-capped tmpfs over a temporary folder (root only; otherwise why_ holds the reason)
 * and writes zeros into a file until no write succeeds.
 */
#include "support/SmallFilesystem.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qv::test {

SmallFilesystem::SmallFilesystem(int kilobytes) {
  if (::geteuid() != 0) {
    why_ = "mounting a small file system needs root";
    return;
  }
  const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0700";
  if (::mount("qvtest-small", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC,
              options.c_str()) != 0) {
    why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallFilesystem::~SmallFilesystem() {
  // MNT_DETACH unmounts lazily, so a file still open there does not make the unmount fail.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

void SmallFilesystem::fill(const std::string& name) {
  const int fd = ::open(file(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const char zeros[512] = {};
  // Stops once a 512-byte write returns 0 or -1; a partial write still counts as progress.
  while (::write(fd, zeros, sizeof zeros) > 0) {
  }
  // The last partial page: byte by byte until nothing more fits.
  while (::write(fd, zeros, 1) == 1) {
  }
  ::close(fd);
}

}  // namespace qv::test
