// Message queues and the message loop: a message posted from a second
// thread reaches the first thread's loop, the filters, WM_QUIT, and the
// default handling of WM_CLOSE.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/posix/windows/host_messages.h"
#include "platform/posix/process/host_process.h"
#include "platform/posix/windows/host_windows.h"
#include "platform/posix/windows/terminal_display.h"

namespace {

// Posts WM_QUIT to the window after a long while unless cancelled, so that a
// message that never comes ends the loop (and fails the test) instead of
// hanging it.
class LoopGuard {
 public:
  LoopGuard(posixhost::HostMessages* messages, HWND window)
      : thread_([this, messages, window] {
          std::unique_lock<std::mutex> g(lock_);
          // The wait gives false only if done_ is still unset after 20 seconds; the predicate also
          // covers spurious wakeups and a destructor that ran before the wait began.
          if (!cv_.wait_for(g, std::chrono::seconds(20), [this] { return done_; }))
            messages->WinPostMsg(window, WM_QUIT, 0, 0);
        }) {}
  ~LoopGuard() {
    {
      std::lock_guard<std::mutex> g(lock_);
      done_ = true;
    }
    cv_.notify_all();
    // The thread uses this object's members and must end before they go; a std::thread destroyed
    // while joinable would also terminate the program.
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable cv_;
  bool done_ = false;
  // Declared last, because the thread starts at once and uses the lock, the condition variable and
  // the flag, which must be built by then.
  std::thread thread_;
};

class MessagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hab_ = messages_.WinInitialize(0);
    // The queue comes before the window, since a thread without a queue can make no window.
    hmq_ = messages_.WinCreateMsgQueue(hab_, 0);
    ASSERT_NE(hmq_, NULLHANDLE);
    object_ = windows_.WinCreateWindow(HWND_OBJECT, WC_BUTTON, "", 0, 0, 0, 0, 0, NULLHANDLE,
                                       HWND_BOTTOM, 0, nullptr, nullptr);
    ASSERT_NE(object_, NULLHANDLE);
  }
  void TearDown() override {
    windows_.WinDestroyWindow(object_);
    messages_.WinDestroyMsgQueue(hmq_);
  }

  posixhost::HostMessages messages_;
  posixhost::TerminalDisplay display_{-1, -1};
  // Takes the address of display_, which is therefore declared first and destroyed after it.
  posixhost::HostWindows windows_{&display_};
  HAB hab_ = 0;
  HMQ hmq_ = 0;
  HWND object_ = 0;
};

// A thread's entry takes a single integer, so both values travel behind one pointer.
struct WorkerArgs {
  posixhost::HostMessages* messages;
  HWND window;
};

void postResult(uintptr_t param) {
  WorkerArgs* a = reinterpret_cast<WorkerArgs*>(param);
  a->messages->WinPostMsg(a->window, WM_USER, 42, 0);
}

TEST_F(MessagesTest, AMessagePostedFromAWorkerThreadReachesTheLoop) {
  LoopGuard guard(&messages_, object_);
  posixhost::HostProcess process;
  WorkerArgs args{&messages_, object_};
  TID tid = 0;
  // args lives in this test's frame. The worker reads it before it posts, and the loop below waits
  // for that post, so the pointer is still good when it is used.
  ASSERT_EQ(process.DosCreateThread(&tid, postResult, reinterpret_cast<uintptr_t>(&args),
                                    CREATE_READY, 288000),
            NO_ERROR);
  QMSG msg;
  ASSERT_EQ(messages_.WinGetMsg(hab_, &msg, NULLHANDLE, 0, 0), TRUE32) << "no result arrived";
  EXPECT_EQ(msg.hwnd, object_);
  EXPECT_EQ(msg.msg, WM_USER);
  EXPECT_EQ(msg.mp1, 42u);
  EXPECT_EQ(msg.mp2, 0u);
  EXPECT_EQ(messages_.WinDispatchMsg(hab_, &msg), 0u);
}

TEST_F(MessagesTest, MessagesFromManyThreadsArriveEachInTheirOrder) {
  LoopGuard guard(&messages_, object_);
  constexpr int THREADS = 4;
  constexpr int EACH = 200;
  std::vector<std::thread> posters;
  for (int t = 0; t < THREADS; ++t)
    posters.emplace_back([this, t] {
      for (int i = 0; i < EACH; ++i) messages_.WinPostMsg(object_, WM_USER + t, i, 0);
    });
  int next[THREADS] = {};
  QMSG msg;
  for (int n = 0; n < THREADS * EACH; ++n) {
    ASSERT_EQ(messages_.WinGetMsg(hab_, &msg, NULLHANDLE, 0, 0), TRUE32);
    int t = static_cast<int>(msg.msg - WM_USER);
    ASSERT_GE(t, 0);
    ASSERT_LT(t, THREADS);
    EXPECT_EQ(msg.mp1, static_cast<MPARAM>(next[t]));
    ++next[t];
  }
  for (std::thread& p : posters) p.join();
}

TEST_F(MessagesTest, FiltersPickTheirMessagesAndWmQuitEndsTheLoop) {
  HWND other = windows_.WinCreateWindow(HWND_OBJECT, WC_BUTTON, "", 0, 0, 0, 0, 0, NULLHANDLE,
                                        HWND_BOTTOM, 0, nullptr, nullptr);
  // Three messages wait in the queue, and the filters take them out of order: the second by its
  // window, the third by its number, and the first once no filter is set.
  ASSERT_EQ(messages_.WinPostMsg(object_, WM_USER, 1, 0), TRUE32);
  ASSERT_EQ(messages_.WinPostMsg(other, WM_USER + 5, 2, 0), TRUE32);
  ASSERT_EQ(messages_.WinPostMsg(object_, WM_USER + 9, 3, 0), TRUE32);
  QMSG msg;
  ASSERT_EQ(messages_.WinGetMsg(hab_, &msg, other, 0, 0), TRUE32);
  EXPECT_EQ(msg.mp1, 2u);
  ASSERT_EQ(messages_.WinGetMsg(hab_, &msg, NULLHANDLE, WM_USER + 9, WM_USER + 9), TRUE32);
  EXPECT_EQ(msg.mp1, 3u);
  ASSERT_EQ(messages_.WinGetMsg(hab_, &msg, NULLHANDLE, 0, 0), TRUE32);
  EXPECT_EQ(msg.mp1, 1u);

  ASSERT_EQ(messages_.WinPostMsg(NULLHANDLE, WM_QUIT, 0, 0), TRUE32);  // this thread's queue
  EXPECT_EQ(messages_.WinGetMsg(hab_, &msg, other, 0, 0), FALSE32);   // passes any filter
  EXPECT_EQ(msg.msg, WM_QUIT);

  // Dispatching WM_CLOSE quits the loop of the window's thread.
  msg.hwnd = other;
  msg.msg = WM_CLOSE;
  messages_.WinDispatchMsg(hab_, &msg);
  EXPECT_EQ(messages_.WinGetMsg(hab_, &msg, NULLHANDLE, 0, 0), FALSE32);
  windows_.WinDestroyWindow(other);
  EXPECT_EQ(messages_.WinPostMsg(other, WM_USER, 0, 0), FALSE32);  // gone
}

TEST_F(MessagesTest, AQueueBelongsToOneThread) {
  EXPECT_EQ(messages_.WinCreateMsgQueue(hab_, 0), NULLHANDLE);  // this thread has one
  // Starts as a value other than NULLHANDLE, so the check after the join can pass only if the
  // failed creation wrote the result.
  HWND made = 1;
  std::thread([&] {
    // Without a queue a thread can make no window and has no loop.
    made = windows_.WinCreateWindow(HWND_OBJECT, WC_BUTTON, "", 0, 0, 0, 0, 0, NULLHANDLE,
                                    HWND_BOTTOM, 0, nullptr, nullptr);
    QMSG msg;
    EXPECT_EQ(messages_.WinGetMsg(0, &msg, NULLHANDLE, 0, 0), FALSE32);
    HMQ own = messages_.WinCreateMsgQueue(0, 0);
    EXPECT_NE(own, NULLHANDLE);
    // Queues are counted by thread: the first thread's queue neither blocks this one nor is handed
    // out again.
    EXPECT_NE(own, hmq_);
    messages_.WinDestroyMsgQueue(own);
  }).join();
  EXPECT_EQ(made, NULLHANDLE);
  // Posting to a window whose thread's queue is gone fails.
  messages_.WinDestroyMsgQueue(hmq_);
  EXPECT_EQ(messages_.WinPostMsg(object_, WM_USER, 0, 0), FALSE32);
  // TearDown destroys hmq_, so it gets a live queue again.
  hmq_ = messages_.WinCreateMsgQueue(hab_, 0);
}

}  // namespace
