// Whether anyone holds the lock on a lock file, asked as another program
// would: through an open file description of its own, which conflicts with
// every other description's lock, this process's included.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

namespace kivtest {

inline bool lockTaken(const std::filesystem::path& lockFile) {
  const int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  const bool taken = ::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK;
  ::close(fd);
  return taken;
}

}  // namespace kivtest
