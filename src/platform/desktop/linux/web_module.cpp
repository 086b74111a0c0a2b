#include "linux/web_module.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

// The module's bytes, put into the program's read-only data by the assembler. The program
// stays one file, which is what the updater replaces and what a restart runs again, and a
// program that never shows a window never reads these pages.
asm(".section .rodata.vekora_web_module,\"a\",@progbits\n"
    ".balign 64\n"
    ".globl vekora_web_module_begin\n"
    ".hidden vekora_web_module_begin\n"
    "vekora_web_module_begin:\n"
    ".incbin \"" VEKORA_WEB_MODULE_IMAGE "\"\n"
    ".globl vekora_web_module_end\n"
    ".hidden vekora_web_module_end\n"
    "vekora_web_module_end:\n"
    ".previous\n");

extern "C" const unsigned char vekora_web_module_begin[];
extern "C" const unsigned char vekora_web_module_end[];

namespace vekora::platform::linux_desktop {
namespace {

Error system_error(const char* call) { return Error(std::string(call) + ": " + std::strerror(errno)); }

}  // namespace

Result<void*> load_web_module() {
  // An anonymous in-memory file: the dynamic loader maps it like any library, and nothing is
  // left on disk that another program could swap under us or that a crash leaves behind.
  const int fd = ::memfd_create("vekora-web", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return fail(system_error("memfd_create"));
  const unsigned char* next = vekora_web_module_begin;
  while (next < vekora_web_module_end) {
    const ssize_t written = ::write(fd, next, static_cast<std::size_t>(vekora_web_module_end - next));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      Error failure = system_error("write");
      ::close(fd);
      return fail(std::move(failure));
    }
    next += written;
  }
  // Sealed before it is mapped: from here on the module is exactly the program's copy.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    Error failure = system_error("sealing the module");
    ::close(fd);
    return fail(std::move(failure));
  }
  void* module = ::dlopen(("/proc/self/fd/" + std::to_string(fd)).c_str(), RTLD_NOW | RTLD_LOCAL);
  // The loader holds its own mappings; the descriptor is no longer needed either way.
  const char* why = module ? nullptr : ::dlerror();
  Error failure(why ? why : "");
  ::close(fd);
  if (!module) return fail(std::move(failure));
  return module;
}

}  // namespace vekora::platform::linux_desktop
