#include "log/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <system_error>

#include "core/clock.hpp"
#include "platform/storage/known_folders.hpp"

namespace vekora {

std::optional<std::filesystem::path> log_dir() {
  auto local = platform::local_data_dir();
  if (!local) return std::nullopt;
  return *local / "Vekora" / "logs";
}

void append_log_file(std::string_view file_name, std::string_view message) {
  const auto dir = log_dir();
  if (!dir) return;
  std::error_code ec;
  std::filesystem::create_directories(*dir, ec);
  // The logs hold what the user dictated and what the server answered: for the user alone,
  // also where an earlier version left them open to others.
  (void)::chmod(dir->c_str(), 0700);
  const auto path = *dir / file_name;
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0) (void)::fchmod(fd, 0600);
  std::string line;
  line.reserve(message.size() + 24);
  line += '[';
  line += utc_timestamp();
  line += "] ";
  line += message;
  line += '\n';
  // One write: with O_APPEND the whole line lands at the end of the file, also when other
  // threads or processes append at the same time.
  [[maybe_unused]] const ssize_t written = ::write(fd, line.data(), line.size());
  ::close(fd);
}

void log_line(std::string_view message) { append_log_file("app.log", message); }

}  // namespace vekora
