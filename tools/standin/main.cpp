// standin: a stand-in for the installer program, for the demo and the
// tests. Run through OS2_LX_LOADER, it gets the host path of the module it
// stands in for, then the installer's arguments. It says what it was asked
// to run and with what, lists the archive named by its last argument with
// the archive reader, and ends.
//
// Environment, for tests:
//   STANDIN_RECORD    append what it saw to this file, one "key=value" a line
//                     (among them the files beside the module, with their sizes,
//                     and whether it started with SIGPIPE ignored)
//   STANDIN_WAIT_FOR  before ending, wait (at most 30 s) until this file exists
//   STANDIN_EXIT      the exit code (default 0)
//   STANDIN_LITTER    leave files of its own beside the module: a log file
//                     and a directory with a file in it, as an installer may;
//                     "special": also a FIFO, a socket, links (to the
//                     directory STANDIN_OUTSIDE, to a file in it, to nothing)
//                     and nested directories holding such names, one of
//                     them read-only; "hostile": also a tree 40 levels deep,
//                     one whose path is over 4096 characters long,
//                     directories of mode 000 and 300 with files in them,
//                     and then all of it made read-only (chmod -R a-w)
//   STANDIN_SIGNALS   on SIGINT, SIGTERM or SIGHUP, append "signal=N" to the
//                     record and end as that signal would
//   STANDIN_STOP      once it has recorded, stop itself (SIGSTOP), as a job
//                     in the background is stopped when it reads the terminal
//   STANDIN_READ_LINE once it has recorded, read a line from standard input
//                     (a console installer's question) and record "line=" it
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <utility>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "platform/posix/host_platform.h"

namespace {

struct Report {
  std::vector<std::string> lines;
  void Add(const std::string& key, const std::string& value) { lines.push_back(key + "=" + value); }
};

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::vector<std::string> EntriesOf(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void ListArchive(const char* path, Report& report) {
  QVArchive archive;
  ResultCode rc = archive.openArchive(path);
  report.Add("archive", path);
  report.Add("open", std::to_string(rc));
  if (rc != 0) {
    std::printf("standin: cannot open the archive %s (code %u)\n", path, rc);
  } else {
    std::printf("standin: archive %s holds %d package(s):\n", path, archive.packageList().count());
    for (QVPackHeaderLI* item : archive.packageList()) {
      int index = GetI16(item->packageHeader->index);
      int files = GetI16(item->packageHeader->fileCount);
      std::printf("standin:   package %d, %d file(s):", index, files);
      report.Add("package", std::to_string(index));
      for (QVFileLI* file : archive.fileList()) {
        if (file->fileEntry->packageIndex != index) continue;
        std::printf(" %s", file->fileEntry->name);
        report.Add("file", std::to_string(index) + " " + file->fileEntry->name);
      }
      std::printf("\n");
    }
  }
  if (archive.archiveHandle() != -1) archive.closeArchive();
}

const char* recordPath = nullptr;

void RecordSignal(int sig) {
  if (recordPath != nullptr) {
    int fd = open(recordPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char line[32] = "signal=";
      int n = 7;
      if (sig >= 10) line[n++] = static_cast<char>('0' + sig / 10);
      line[n++] = static_cast<char>('0' + sig % 10);
      line[n++] = '\n';
      ssize_t ignored = write(fd, line, static_cast<size_t>(n));
      (void)ignored;
      close(fd);
    }
  }
  signal(sig, SIG_DFL);
  raise(sig);
}

void Litter(const std::string& dir) {
  if (std::FILE* f = std::fopen((dir + "/installer.log").c_str(), "w")) {
    std::fputs("installed\n", f);
    std::fclose(f);
  }
  mkdir((dir + "/cache").c_str(), 0755);
  if (std::FILE* f = std::fopen((dir + "/cache/state.bin").c_str(), "w")) {
    std::fputs("state\n", f);
    std::fclose(f);
  }
}

void MakeSocket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  if (fd >= 0 && path.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
      std::perror("standin: socket");
  }
  if (fd >= 0) close(fd);
}

void Link(const std::string& target, const std::string& name) {
  if (symlink(target.c_str(), name.c_str()) != 0) std::perror("standin: symlink");
}

void LitterSpecial(const std::string& dir, const char* outside) {
  std::string o = outside != nullptr ? outside : "/nonexistent";
  mkfifo((dir + "/pipe").c_str(), 0600);
  MakeSocket(dir + "/socket");
  Link(o + "/kept.txt", dir + "/to-file");
  Link(o, dir + "/to-dir");
  Link(dir + "/nothing-there", dir + "/dangling");
  for (const char* sub : {"/deep", "/deep/er", "/deep/er/est", "/locked", "/locked/in"})
    mkdir((dir + sub).c_str(), 0755);
  mkfifo((dir + "/deep/er/est/pipe").c_str(), 0600);
  Link(o, dir + "/deep/er/to-dir");
  if (std::FILE* f = std::fopen((dir + "/locked/in/file").c_str(), "w")) std::fclose(f);
  chmod((dir + "/locked/in").c_str(), 0555);
  chmod((dir + "/locked").c_str(), 0555);
}

// A chain of `levels` directories named `name` below `at`, with a file at
// the bottom; made by handles, as its paths outgrow any path buffer.
void MakeChain(int at, const char* name, int levels) {
  int fd = dup(at);
  for (int i = 0; i < levels && fd >= 0; ++i) {
    mkdirat(fd, name, 0755);
    int next = openat(fd, name, O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = next;
  }
  if (fd < 0) return;
  int file = openat(fd, "bottom.txt", O_WRONLY | O_CREAT, 0644);
  if (file >= 0) close(file);
  close(fd);
}

// chmod -R a-w below `at`: what cannot be entered keeps its mode.
void RemoveWriteBits(int at) {
  DIR* d = fdopendir(dup(at));
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    struct stat st;
    if (fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode)) continue;
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(at, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
      if (sub >= 0) {
        RemoveWriteBits(sub);
        close(sub);
      }
    }
    // Litter that keeps its bits is litter all the same.
    if (fchmodat(at, e->d_name, st.st_mode & 07555, 0) != 0) continue;
  }
  closedir(d);
}

void LitterHostile(const std::string& dir) {
  int top = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (top < 0) return;
  MakeChain(top, "d", 40);
  MakeChain(top, std::string(200, 'n').c_str(), 24);
  for (const auto& closed : {std::make_pair("closed", 0000), std::make_pair("blind", 0300)}) {
    mkdirat(top, closed.first, 0700);
    int sub = openat(top, closed.first, O_RDONLY | O_DIRECTORY);
    if (sub >= 0) {
      int file = openat(sub, "inside.txt", O_WRONLY | O_CREAT, 0644);
      if (file >= 0) close(file);
      close(sub);
    }
    if (fchmodat(top, closed.first, closed.second, 0) != 0) continue;
  }
  RemoveWriteBits(top);
  struct stat st;
  if (fstat(top, &st) == 0) fchmod(top, st.st_mode & 07555);
  close(top);
}

}  // namespace

int main(int argc, char** argv) {
  platform::SetCurrent(&posixhost::HostPlatform());
  Report report;
  if (argc < 2) {
    std::fputs("standin: run me through OS2_LX_LOADER: standin MODULE [ARGUMENTS]\n", stderr);
    return 2;
  }
  std::printf("standin: asked to run %s\n", argv[1]);
  report.Add("module", argv[1]);
  for (int i = 2; i < argc; ++i) {
    std::printf("standin: argument %d: %s\n", i - 1, argv[i]);
    report.Add("arg", argv[i]);
  }
  char cwd[4096];
  report.Add("cwd", getcwd(cwd, sizeof cwd) ? cwd : "?");
  // How it was started with SIGPIPE: a program that inherits it ignored
  // would not end when its reader goes.
  struct sigaction pipe = {};
  sigaction(SIGPIPE, nullptr, &pipe);
  report.Add("sigpipe", pipe.sa_handler == SIG_IGN ? "ignored" : "default");
  const char* libraryPath = std::getenv("LD_LIBRARY_PATH");
  report.Add("ld_library_path", libraryPath ? libraryPath : "");
  std::string dir = DirectoryOf(argv[1]);
  for (const std::string& name : EntriesOf(dir)) {
    struct stat st;
    long size = stat((dir + "/" + name).c_str(), &st) == 0 ? static_cast<long>(st.st_size) : -1;
    report.Add("beside", name + " " + std::to_string(size));
  }
  if (argc > 2) ListArchive(argv[argc - 1], report);
  std::fflush(stdout);
  if (const char* litter = std::getenv("STANDIN_LITTER")) {
    Litter(dir);
    if (std::strcmp(litter, "special") == 0 || std::strcmp(litter, "hostile") == 0)
      LitterSpecial(dir, std::getenv("STANDIN_OUTSIDE"));
    if (std::strcmp(litter, "hostile") == 0) LitterHostile(dir);
  }
  recordPath = std::getenv("STANDIN_RECORD");
  if (std::getenv("STANDIN_SIGNALS") != nullptr) {
    // The other end signals wait while one is recorded: otherwise a second
    // one could be recorded last while the first, still pending, ends the
    // process, and the record would name a signal that did not end it.
    struct sigaction action = {};
    action.sa_handler = RecordSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, sig);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);
  }

  if (const char* record = std::getenv("STANDIN_RECORD")) {
    if (std::FILE* f = std::fopen(record, "a")) {
      for (const std::string& line : report.lines) std::fprintf(f, "%s\n", line.c_str());
      std::fprintf(f, "end=\n");
      std::fclose(f);
    }
  }
  if (std::getenv("STANDIN_STOP") != nullptr) raise(SIGSTOP);
  if (std::getenv("STANDIN_READ_LINE") != nullptr) {
    char line[256] = "";
    if (std::fgets(line, sizeof line, stdin) == nullptr) std::strcpy(line, "(none)\n");
    if (std::FILE* f = std::fopen(recordPath != nullptr ? recordPath : "/dev/null", "a")) {
      std::fprintf(f, "line=%s", line);
      std::fclose(f);
    }
  }
  if (const char* waitFor = std::getenv("STANDIN_WAIT_FOR")) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (access(waitFor, F_OK) != 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const char* exitCode = std::getenv("STANDIN_EXIT");
  return exitCode ? std::atoi(exitCode) : 0;
}
