// The stub carries the parts of the C++ runtime it uses instead of loading
// the shared one: loading and relocating that library costs more than the
// rest of a short run's start. Linked in, the runtime's error paths would
// bring along what the stub never needs: the name demangler of the default
// terminate handler and the string-carrying exception classes that the
// library's checks throw. These definitions take the place of both.
//
// Only out of memory is an error the stub handles (the profile calls turn
// it into ERROR_NOT_ENOUGH_MEMORY; elsewhere the terminate handler ends the
// run with that code as its exit code, once the private directory is
// gone); a container asked for more than can ever be allocated is the same
// lack. Every other check is a broken invariant that nothing catches, which
// ends the run through abort, without a message.
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "common/result_codes.h"
#include "stub/private_dir.h"

namespace {

// Given back when an allocation has failed, so that the private
// directory's removal finds the little memory it needs. Above the
// library's mapping threshold, so that freeing it returns the address
// space itself; never touched, so it costs no pages.
void* reserve = std::malloc(256 * 1024);

}  // namespace

namespace __gnu_cxx {
// Only a failed allocation is thrown in the stub, and only the profile code
// catches it: anywhere else (on any thread) it ends up here. The run ends
// with the code of the lack, its private directory removed; a second lack
// on the way ends it at once.
void __verbose_terminate_handler() {
  static std::atomic<bool> ending{false};
  if (!ending.exchange(true)) {
    std::free(reserve);
    RemovePrivateDir();
  }
  static const char text[] = "Tesmor: Error\nNot enough memory (error 8).\n";
  ssize_t written = write(STDERR_FILENO, text, sizeof text - 1);
  (void)written;
  std::_Exit(static_cast<int>(ERROR_NOT_ENOUGH_MEMORY));
}
}  // namespace __gnu_cxx

namespace std {

void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_alloc(); }
void __throw_length_error(const char*) { throw std::bad_alloc(); }

void __throw_logic_error(const char*) { std::abort(); }
void __throw_invalid_argument(const char*) { std::abort(); }
void __throw_out_of_range(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
void __throw_system_error(int) { std::abort(); }
void __throw_bad_function_call() { std::abort(); }

}  // namespace std
