// The parts of the desktop backend that need no display: a message queue
// that waits in a toolkit's event loop (woken by every post, so that a
// message from the worker is never left waiting), and the style a
// window's presentation parameters give its text.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/posix/windows/desktop_style.h"
#include "platform/posix/windows/event_loop.h"
#include "platform/posix/windows/pm_registry.h"

namespace {

using posixhost::MessageQueue;

// An event loop whose Serve returns only when woken, or after a long
// while, which counts as a stall (a wake-up that was lost).
class WakeOnlyLoop final : public posixhost::EventLoop {
 public:
  void Serve() override {
    std::unique_lock<std::mutex> g(lock_);
    ++served_;
    if (!cv_.wait_for(g, std::chrono::seconds(10), [this] { return woken_; })) ++stalls_;
    woken_ = false;
  }
  void Wake() override {
    std::lock_guard<std::mutex> g(lock_);
    woken_ = true;
    cv_.notify_all();
  }
  int served() {
    std::lock_guard<std::mutex> g(lock_);
    return served_;
  }
  int stalls() {
    std::lock_guard<std::mutex> g(lock_);
    return stalls_;
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool woken_ = false;
  int served_ = 0, stalls_ = 0;
};

QMSG Message(ULONG msg, MPARAM mp1) {
  QMSG m{};
  m.hwnd = 0x100;
  m.msg = msg;
  m.mp1 = mp1;
  return m;
}

TEST(QueueInAnEventLoop, APostFromAnotherThreadEndsTheWait) {
  MessageQueue queue;
  WakeOnlyLoop loop;
  queue.WaitIn(&loop);
  // Posted while the loop is served, between two serves or before the
  // first: each post must reach the waiting Get.
  std::thread worker([&] {
    for (MPARAM i = 1; i <= 50; ++i) {
      queue.Post(Message(WM_USER, i));
      if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  QMSG m;
  for (MPARAM i = 1; i <= 50; ++i) {
    ASSERT_TRUE(queue.Get(NULLHANDLE, 0, 0, &m));
    EXPECT_EQ(m.mp1, i);
  }
  worker.join();
  EXPECT_EQ(loop.stalls(), 0) << "a post did not wake the loop";
}

TEST(QueueInAnEventLoop, TheLoopIsServedOnlyWhileNothingPassesTheFilter) {
  MessageQueue queue;
  WakeOnlyLoop loop;
  queue.WaitIn(&loop);
  queue.Post(Message(WM_USER, 1));
  QMSG m;
  ASSERT_TRUE(queue.Get(NULLHANDLE, 0, 0, &m));
  EXPECT_EQ(loop.served(), 0) << "served although a message was there";

  // A message the filter passes over wakes the loop, which goes on
  // waiting until the one asked for comes.
  std::thread worker([&] {
    queue.Post(Message(WM_USER + 1, 2));
    while (loop.served() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    queue.Post(Message(WM_USER, 3));
  });
  ASSERT_TRUE(queue.Get(NULLHANDLE, WM_USER, WM_USER, &m));
  EXPECT_EQ(m.mp1, 3u);
  worker.join();
  EXPECT_GE(loop.served(), 2);
  EXPECT_EQ(loop.stalls(), 0);

  // Destroying the queue ends a wait too.
  std::thread destroyer([&] {
    while (loop.served() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    queue.Destroy();
  });
  EXPECT_FALSE(queue.Get(NULLHANDLE, WM_USER, WM_USER, &m));
  destroyer.join();
  EXPECT_EQ(loop.stalls(), 0);
}

std::map<ULONG, std::vector<BYTE>> Font(const std::string& value) {
  std::vector<BYTE> bytes(value.begin(), value.end());
  bytes.push_back(0);
  return {{PP_FONTNAMESIZE, bytes}};
}

TEST(PresParamStyle, ColoursAndFontsBecomeTheTextsStyle) {
  struct Case {
    std::map<ULONG, std::vector<BYTE>> params;
    const char* style;
  };
  const Case cases[] = {
      // The progress window's: black on white, bold 9-point.
      {{{PP_FOREGROUNDCOLOR, {0, 0, 0, 0}},
        {PP_BACKGROUNDCOLOR, {0xFF, 0xFF, 0xFF, 0}},
        {PP_FONTNAMESIZE, {'9', '.', 'W', 'a', 'r', 'p', 'S', 'a', 'n', 's', ' ', 'B', 'o', 'l',
                           'd', 0}}},
       "* { color: rgb(0,0,0); background-color: rgb(255,255,255); font-family: \"WarpSans\", "
       "sans-serif; font-size: 9pt; font-weight: bold; }"},
      // Blue in the lowest byte, red in the third.
      {{{PP_FOREGROUNDCOLOR, {0x30, 0x20, 0x10, 0}}}, "* { color: rgb(16,32,48); }"},
      {Font("12.Tms Rmn Italic Bold"),
       "* { font-family: \"Tms Rmn\", sans-serif; font-size: 12pt; font-weight: bold; "
       "font-style: italic; }"},
      // A name cannot end the quoted family.
      {Font("10.Evil\"; } * { color: red"),
       "* { font-family: \"Evil    color red\", sans-serif; font-size: 10pt; }"},
      {Font("8.Bold"), "* { font-family: \"Bold\", sans-serif; font-size: 8pt; }"},
      // Not a size and a face: nothing.
      {Font("WarpSans Bold"), ""},
      {Font(".WarpSans"), ""},
      {Font("0.WarpSans"), ""},
      {Font("1234.WarpSans"), ""},
      {{{PP_BACKGROUNDCOLOR, {1, 2, 3}}}, ""},
      {{}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(posixhost::PresParamStyle(c.params), c.style);
}

}  // namespace
