// The stub carries the parts of the C++ runtime it uses instead of loading
// the shared one: loading and relocating that library costs more than the
// rest of a short run's start. Linked in, the runtime's error paths would
// bring along what the stub never needs: the name demangler of the default
// terminate handler and the string-carrying exception classes that the
// library's checks throw. These definitions take the place of both.
//
// Only out of memory is an error the stub handles (the profile calls turn
// it into ERROR_NOT_ENOUGH_MEMORY; elsewhere the terminate handler ends the
// run with that code, see main.cpp); a container asked for more than can
// ever be allocated is the same lack. Every other check is a broken
// invariant that nothing catches, which ends the run through abort,
// without a message.
#include <cstdlib>
#include <new>

// The terminate handler is main.cpp's: it ends a run out of memory.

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
