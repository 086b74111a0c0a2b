/*
 * Reads a whole file into a string through raw POSIX calls, 16384 bytes at a time; a read
 * interrupted by a signal is retried, and other failures are reported by the system's message.
 */
#include "platform/storage/file_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace vekora::platform {

Result<std::string> read_whole_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(Error(std::system_category().message(errno)));
  std::string text;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is saved first because close may overwrite it.
      const int code = errno;
      ::close(fd);
      return fail(Error(std::system_category().message(code)));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace vekora::platform
