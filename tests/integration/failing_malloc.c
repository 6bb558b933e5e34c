/* Preloaded into a program under test: every allocation of FAILING_MALLOC_FROM
   bytes or more fails as it would when memory is short; smaller ones are the
   C library's own. */
#include <errno.h>
#include <stddef.h>

#define FAILING_MALLOC_FROM (768u * 1024u)

extern void* __libc_malloc(size_t size);

void* malloc(size_t size) {
  if (size >= FAILING_MALLOC_FROM) {
    errno = ENOMEM;
    return NULL;
  }
  return __libc_malloc(size);
}
