// Stands in for an LX loader in the session tests. It writes what it was
// started with (its arguments, working directory and LD_LIBRARY_PATH) to the
// file that RECORDING_LOADER_OUT names, and ends with exit code 7, which the
// caller must not care about. When RECORDING_LOADER_GATE names a FIFO, it
// first reads that FIFO to its end, so a test decides when it may finish.
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const char* gate = std::getenv("RECORDING_LOADER_GATE");
  if (gate != nullptr) {
    int fd = open(gate, O_RDONLY);
    char buf[64];
    while (fd >= 0 && read(fd, buf, sizeof buf) > 0) {
    }
    if (fd >= 0) close(fd);
  }
  const char* out = std::getenv("RECORDING_LOADER_OUT");
  if (out == nullptr) return 2;
  FILE* f = std::fopen(out, "w");
  if (f == nullptr) return 2;
  for (int i = 0; i < argc; ++i) std::fprintf(f, "arg=%s\n", argv[i]);
  char cwd[PATH_MAX];
  std::fprintf(f, "cwd=%s\n", getcwd(cwd, sizeof cwd) != nullptr ? cwd : "?");
  const char* ld = std::getenv("LD_LIBRARY_PATH");
  std::fprintf(f, "ld=%s\n", ld != nullptr ? ld : "");
  std::fprintf(f, "end\n");
  std::fclose(f);
  return 7;
}
