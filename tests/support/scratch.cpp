// Scratch environments and child processes of the tests that run the built
// programs (see scratch.h).
#include "tests/support/scratch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zpint {
// Gives tests small file helpers and a way to run a program as a child with a chosen environment.
// Start forks the child with its output going to two files, Wait polls until it ends or its time
// is up and then reads those files, and Run joins the two and deletes the files. Because the
// output goes to files and not to pipes, a child that prints a lot does not block while nobody
// reads. Os2 turns "/tmp/a" into "C:\tmp\a".
std::string Os2(const std::string& hostPath) {
  std::string out = "C:";
  for (char c : hostPath) out += c == '/' ? '\\' : c;
  return out;
}

void WriteFile(const std::string& path, const std::string& bytes, int mode) {
  size_t slash = path.find_last_of('/');
  if (slash != std::string::npos && slash > 0) MakeDirs(path.substr(0, slash));
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  f.close();
  // Tested after close, so that a failed open, a short write and a failed final flush all end
  // here.
  if (!f) throw std::runtime_error("cannot write " + path);
  // Sets the mode even on a file that existed before, and free of the umask.
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

// A file that cannot be opened reads as an empty string, so callers that care must ask Exists.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st;
  // lstat makes a dangling symbolic link count as existing.
  return lstat(path.c_str(), &st) == 0;
}

void MakeDirs(const std::string& path) {
  // Starting at 1 skips a leading slash: "/a/b" makes "/a", then "/a/b". Results of mkdir are
  // ignored, since a parent usually exists already.
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') mkdir(path.substr(0, i).c_str(), 0755);
  }
}

std::vector<std::string> Entries(const std::string& dir) { return zptest::DirectoryEntries(dir); }

std::vector<std::string> Tree(const std::string& dir) {
  std::vector<std::string> out;
  for (const std::string& e : Entries(dir)) {
    out.push_back(e);
    struct stat st;
    // lstat, not stat: a link to a directory is listed but not entered, so a link cycle cannot
    // recurse forever.
    if (lstat((dir + "/" + e).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      for (const std::string& below : Tree(dir + "/" + e)) out.push_back(e + "/" + below);
  }
  return out;
}

Child Start(const std::string& program, const std::vector<std::string>& args,
            const std::string& startDir, const std::map<std::string, std::string>& env,
            const std::string& outputPrefix) {
  Child child;
  child.outPath = outputPrefix + ".out";
  child.errPath = outputPrefix + ".err";

  std::vector<std::string> envStrings;
  for (const auto& e : env) envStrings.push_back(e.first + "=" + e.second);
  // A sanitizer report must not pass for the message box's exit code 1.
  for (const char* pass : {"ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* v = std::getenv(pass);
    // Our exitcode goes last, after any inherited options, because the later setting wins: "a=1"
    // becomes "a=1:exitcode=86".
    if (env.count(pass) == 0)
      envStrings.push_back(std::string(pass) + "=" + (v ? std::string(v) + ":" : "") +
                           "exitcode=86");
  }
  if (const char* v = std::getenv("LSAN_OPTIONS"); v != nullptr && env.count("LSAN_OPTIONS") == 0)
    envStrings.push_back(std::string("LSAN_OPTIONS=") + v);
  std::vector<char*> envp;
  // These pointers reach into envStrings, so it must not grow from here on.
  for (std::string& s : envStrings) envp.push_back(&s[0]);
  envp.push_back(nullptr);
  std::vector<std::string> argStrings = {program};
  argStrings.insert(argStrings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argStrings) argv.push_back(&s[0]);
  argv.push_back(nullptr);

  int out = open(child.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int err = open(child.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  int in = open("/dev/null", O_RDONLY);
  pid_t pid = fork();
  if (pid == 0) {
    // _exit leaves the stdio buffers copied from the parent unflushed; 126 means no start
    // directory, 127 a failed execve.
    if (chdir(startDir.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  close(in);
  close(out);
  close(err);
  child.pid = pid;
  return child;
}

RunResult Wait(const Child& child, int seconds) {
  RunResult r;
  if (child.pid <= 0) return r;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child.pid, &status, WNOHANG);
    if (done == child.pid) {
      r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() > until) {
      kill(child.pid, SIGKILL);
      // Reaps the killed child; exitCode keeps its initial -1.
      waitpid(child.pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  r.out = ReadFile(child.outPath);
  r.err = ReadFile(child.errPath);
  return r;
}

RunResult Run(const std::string& program, const std::vector<std::string>& args,
              const std::string& startDir, const std::map<std::string, std::string>& env,
              int seconds) {
  // The child's output goes to files of a directory of this process's own,
  // outside every test's tree, whose contents the tests look at.
  static const zptest::ScratchDir logs("zp-run-logs");
  static int counter = 0;
  std::string prefix = logs / ("run-" + std::to_string(++counter));
  RunResult r = Wait(Start(program, args, startDir, env, prefix), seconds);
  unlink((prefix + ".out").c_str());
  unlink((prefix + ".err").c_str());
  return r;
}

std::vector<std::pair<std::string, std::string>> TakeRecord(const std::string& path) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::string text = ReadFile(path);
  unlink(path.c_str());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(pos, nl - pos);
    pos = nl + 1;
    size_t eq = line.find('=');
    // Splits at the first '=', so "k=a=b" gives "k" and "a=b"; a line without one is dropped.
    if (eq != std::string::npos) lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return lines;
}

}  // namespace zpint
