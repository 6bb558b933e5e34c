// The recording double's Presentation Manager: message queues, the
// message loop, windows and the message box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "tests/support/recording_internal.h"
#include "tests/support/recording_platform.h"

namespace zptest {

using namespace recording;

// --- Messages ---------------------------------------------------------------------------

HAB RecordingPlatform::WinInitialize(ULONG options) {
  RecordedCall call = Begin("WinInitialize(" + Dec(options) + ")", "WinInitialize");
  // The handle is the same constant on every successful call; a fault shows as NULLHANDLE.
  return call.faulted ? NULLHANDLE : ANCHOR;
}

BOOL RecordingPlatform::WinTerminate(HAB hab) {
  // No fault name is passed and the outcome is not looked at, so this call reports success
  // regardless.
  RecordedCall call = Begin("WinTerminate(" + Dec(hab) + ")");
  return TRUE32;
}

HMQ RecordingPlatform::WinCreateMsgQueue(HAB hab, LONG size) {
  RecordedCall call =
      Begin("WinCreateMsgQueue(" + Dec(hab) + ", " + Dec(size) + ")", "WinCreateMsgQueue");
  return call.faulted ? NULLHANDLE : QUEUE;
}

BOOL RecordingPlatform::WinDestroyMsgQueue(HMQ hmq) {
  RecordedCall call = Begin("WinDestroyMsgQueue(" + Dec(hmq) + ")");
  return TRUE32;
}

// Meant for filling the queue ahead of the loop: it leaves no record and does not notify
// messageArrived_, so a WinGetMsg that is already waiting is not woken by it.
void RecordingPlatform::QueueMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  std::lock_guard<std::mutex> g(lock_);
  messages_.push_back({hwnd, msg, mp1, mp2});
}

// Takes the oldest message from the one queue shared by all windows. The filter and the range are
// recorded but not applied.
BOOL RecordingPlatform::WinGetMsg(HAB hab, QMSG* msg, HWND filter, ULONG first, ULONG last) {
  // A unique_lock is needed because wait_for releases the mutex while waiting; otherwise no other
  // thread could post.
  std::unique_lock<std::mutex> g(lock_);
  Record("WinGetMsg(" + Dec(hab) + ", " + Dec(filter) + ", " + Dec(first) + ", " + Dec(last) + ")");
  // Only Real mode waits, for at most getMsgTimeoutMs, as another thread may still post. In other
  // modes thread functions have already run inline, so an empty queue is answered at once.
  if (messages_.empty() && threadMode == ThreadMode::Real)
    messageArrived_.wait_for(g, std::chrono::milliseconds(getMsgTimeoutMs),
                             [this] { return !messages_.empty(); });
  // Clears the fields that are not filled in below.
  std::memset(msg, 0, sizeof *msg);
  if (messages_.empty()) {
    Record("WinGetMsg: empty queue, as WM_QUIT");
    // An empty queue ends the caller's message loop instead of hanging the test, and the extra
    // record tells this apart from a WM_QUIT that was really posted.
    msg->msg = WM_QUIT;
    return FALSE32;
  }
  Message m = messages_.front();
  messages_.pop_front();
  msg->hwnd = m.hwnd;
  msg->msg = m.msg;
  msg->mp1 = m.mp1;
  msg->mp2 = m.mp2;
  // A WM_QUIT is removed from the queue like other messages, and those behind it stay for a later
  // call.
  return m.msg == WM_QUIT ? FALSE32 : TRUE32;
}

// Calls no window procedure; the record holds mp1 but not mp2.
MRESULT RecordingPlatform::WinDispatchMsg(HAB hab, const QMSG* msg) {
  RecordedCall call = Begin("WinDispatchMsg(" + Dec(hab) + ", " + Dec(msg->hwnd) + ", " +
                            Hex(msg->msg) + ", " + Dec(static_cast<int64_t>(msg->mp1)) + ")");
  return 0;
}

// A faulted post leaves the queue unchanged, so the message loop does not see the message.
BOOL RecordingPlatform::WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  RecordedCall call =
      Begin("WinPostMsg(" + Dec(hwnd) + ", " + Hex(msg) + ", " + Dec(static_cast<int64_t>(mp1)) +
                ", " + Dec(static_cast<int64_t>(mp2)) + ")",
            "WinPostMsg");
  if (call.faulted) return FALSE32;
  messages_.push_back({hwnd, msg, mp1, mp2});
  // Wakes a WinGetMsg that is waiting in Real mode; without it the wait could run to its timeout
  // although a message is there.
  messageArrived_.notify_all();
  return TRUE32;
}

BOOL RecordingPlatform::WinPostQueueMsg(HMQ hmq, ULONG msg, MPARAM mp1, MPARAM mp2) {
  RecordedCall call =
      Begin("WinPostQueueMsg(" + Dec(hmq) + ", " + Hex(msg) + ", " +
                Dec(static_cast<int64_t>(mp1)) + ", " + Dec(static_cast<int64_t>(mp2)) + ")",
            "WinPostQueueMsg");
  if (call.faulted) return FALSE32;
  // Uses the same messages_ as WinPostMsg, so the order between both kinds of post is kept. The
  // null window marks a message sent to the queue itself, and hmq is only recorded.
  messages_.push_back({NULLHANDLE, msg, mp1, mp2});
  messageArrived_.notify_all();
  return TRUE32;
}

APIRET RecordingPlatform::DosSleep(ULONG milliseconds) {
  // Has no wait of its own, so code that polls with DosSleep is not slowed by the requested time.
  RecordedCall call = Begin("DosSleep(" + Dec(milliseconds) + ")");
  return NO_ERROR;
}

// --- Windows ------------------------------------------------------------------------------

HWND RecordingPlatform::WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* createFlags,
                                           const char* clientClass, const char* title,
                                           ULONG clientStyle, HMODULE resources, ULONG id,
                                           HWND* client) {
  // createFlags is recorded by the value it points to, or as null when there is no pointer.
  RecordedCall call = Begin("WinCreateStdWindow(" + Dec(parent) + ", " + Hex(frameStyle) + ", " +
                                (createFlags ? Hex(*createFlags) : std::string("null")) + ", " +
                                Quote(clientClass) + ", " + Quote(title) + ", " + Hex(clientStyle) +
                                ", " + Dec(resources) + ", " + Dec(id) + ")",
                            "WinCreateStdWindow");
  if (call.faulted) {
    // The client handle is cleared too, so a caller does not go on with a stale one after a
    // failure.
    if (client) *client = NULLHANDLE;
    return NULLHANDLE;
  }
  // Both handles are constants, so a second window would get the same pair.
  if (client) *client = CLIENT;
  return FRAME;
}

// Writes the value into the record as hex, which lets a test compare binary parameters as text.
// The value must have size readable bytes.
BOOL RecordingPlatform::WinSetPresParam(HWND hwnd, ULONG id, ULONG size, const void* value) {
  std::lock_guard<std::mutex> g(lock_);
  std::string bytes;
  const BYTE* p = static_cast<const BYTE*>(value);
  for (ULONG i = 0; i < size; ++i) {
    static const char digits[] = "0123456789ABCDEF";
    // High half first: a byte of 0x3A gives 3 and then 10, so "3A".
    bytes += digits[p[i] >> 4];
    bytes += digits[p[i] & 15];
  }
  Record("WinSetPresParam(" + Dec(hwnd) + ", " + Dec(id) + ", " + Dec(size) + ", " + bytes + ")");
  return TRUE32;
}

BOOL RecordingPlatform::WinSetWindowText(HWND hwnd, const char* text) {
  RecordedCall call = Begin("WinSetWindowText(" + Dec(hwnd) + ", " + Quote(text) + ")");
  return TRUE32;
}

LONG RecordingPlatform::WinQuerySysValue(HWND desktop, LONG index) {
  RecordedCall call = Begin("WinQuerySysValue(" + Dec(desktop) + ", " + Dec(index) + ")");
  // Only the screen width and height have settable answers; another index yields 0.
  if (index == SV_CXSCREEN) return screenWidth;
  if (index == SV_CYSCREEN) return screenHeight;
  return 0;
}

BOOL RecordingPlatform::WinSetWindowPos(HWND hwnd, HWND behind, LONG x, LONG y, LONG cx, LONG cy,
                                        ULONG flags) {
  RecordedCall call =
      Begin("WinSetWindowPos(" + Dec(hwnd) + ", " + Dec(behind) + ", " + Dec(x) + ", " + Dec(y) +
            ", " + Dec(cx) + ", " + Dec(cy) + ", " + Hex(flags) + ")",
            "WinSetWindowPos");
  // The position is not stored, so the record is where a test finds it.
  return call.faulted ? FALSE32 : TRUE32;
}

HWND RecordingPlatform::WinCreateWindow(HWND parent, const char* windowClass, const char* text,
                                        ULONG style, LONG x, LONG y, LONG cx, LONG cy, HWND owner,
                                        HWND behind, ULONG id, void* controlData,
                                        void* presParams) {
  // controlData and presParams are recorded only as present or null, since addresses would differ
  // from run to run.
  RecordedCall call =
      Begin("WinCreateWindow(" + Dec(parent) + ", " + Quote(windowClass) + ", " + Quote(text) +
                ", " + Hex(style) + ", " + Dec(x) + ", " + Dec(y) + ", " + Dec(cx) + ", " +
                Dec(cy) + ", " + Dec(owner) + ", " + Dec(behind) + ", " + Dec(id) + ", " +
                (controlData ? "data" : "null") + ", " + (presParams ? "params" : "null") + ")",
            "WinCreateWindow");
  return call.faulted ? NULLHANDLE : OBJECT_WINDOW;
}

BOOL RecordingPlatform::WinDestroyWindow(HWND hwnd) {
  RecordedCall call = Begin("WinDestroyWindow(" + Dec(hwnd) + ")");
  return TRUE32;
}

ULONG RecordingPlatform::WinMessageBox(HWND parent, HWND owner, const char* text,
                                       const char* caption, ULONG id, ULONG style) {
  RecordedCall call =
      Begin("WinMessageBox(" + Dec(parent) + ", " + Dec(owner) + ", " + Quote(text) + ", " +
                Quote(caption) + ", " + Dec(id) + ", " + Hex(style) + ")",
            "WinMessageBox");
  // Kept even when the call is faulted, so a test can see a text whose box failed to open. A null
  // text is stored as an empty string.
  messageBoxTexts_.push_back(text ? text : "");
  // messageBoxResult stands for the button the user would press; a fault gives MBID_ERROR instead.
  return call.faulted ? MBID_ERROR : messageBoxResult;
}

std::vector<std::string> RecordingPlatform::MessageBoxTexts() const {
  // The copy is made under the lock, in the order the boxes were asked for.
  std::lock_guard<std::mutex> g(lock_);
  return messageBoxTexts_;
}

}  // namespace zptest
