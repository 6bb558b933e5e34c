// The window calls (see host_windows.h). A window's parent is HWND_DESKTOP,
// HWND_OBJECT (an object window: never shown) or an existing window; a
// window is made only by a thread that has a message queue, since that is
// where its messages go.
#include <cstddef>
#include <cstring>

#include "platform/posix/windows/host_windows.h"
#include "platform/posix/windows/pm_registry.h"

namespace posixhost {
namespace {

// Each call works on WindowRecords held in the single PmRegistry and then tells display_ what
// changed. The creating calls strip WS_VISIBLE from the stored style and leave showing to
// WinSetWindowPos, which compares visibility before and after to choose between Shown, Hidden and
// a position change. Text, presentation parameter and position changes go through Notify, which
// looks up the top-level window and drops the report while that is hidden. The registry is always
// changed first, so the display hears of a state that is already recorded.
bool validParent(HWND parent) {
  if (parent == HWND_DESKTOP || parent == HWND_OBJECT) return true;
  WindowRecord w;
  return PmRegistry::Instance().Find(parent, &w);
}

// PRESPARAMS: a ULONG byte count, then entries of ULONG id, ULONG byte
// count and the bytes.
void readPresParams(const void* block, std::map<ULONG, std::vector<BYTE>>* out) {
  if (block == nullptr) return;
  const BYTE* p = static_cast<const BYTE*>(block);
  ULONG total;
  std::memcpy(&total, p, sizeof total);
  const BYTE* at = p + sizeof total;
  const BYTE* end = at + total;
  while (end - at >= static_cast<std::ptrdiff_t>(2 * sizeof(ULONG))) {
    // Copied out rather than read through a ULONG pointer: entry data may have any length, so
    // after one with 5 bytes the next id is no longer aligned.
    ULONG id, size;
    std::memcpy(&id, at, sizeof id);
    std::memcpy(&size, at + sizeof id, sizeof size);
    at += 2 * sizeof(ULONG);
    // An entry claiming more bytes than remain ends the reading, and the entries before it are
    // kept. This check also keeps `at` from passing `end`, on which the loop condition relies. A
    // repeated id takes the later value.
    if (size > static_cast<ULONG>(end - at)) break;
    (*out)[id] = std::vector<BYTE>(at, at + size);
    at += size;
  }
}

}  // namespace

// A change to a client window reaches the display as the frame's handle, the client's handle and
// the kind of change.
void HostWindows::Notify(HWND hwnd, Display::Change what) {
  PmRegistry& registry = PmRegistry::Instance();
  HWND top = registry.TopLevelOf(hwnd);
  WindowRecord w;
  if (top != NULLHANDLE && registry.Find(top, &w) && w.visible) display_->Changed(top, hwnd, what);
}

HWND HostWindows::WinCreateStdWindow(HWND parent, ULONG frameStyle, ULONG* createFlags,
                                     const char* clientClass, const char* title,
                                     ULONG clientStyle, HMODULE, ULONG id, HWND* client) {
  // Cleared before the first check, so every failing return leaves the caller a null client
  // handle.
  if (client != nullptr) *client = NULLHANDLE;
  // validParent accepts HWND_OBJECT, but a standard window cannot be an object window.
  if (!validParent(parent) || parent == HWND_OBJECT) return NULLHANDLE;
  PmRegistry& registry = PmRegistry::Instance();
  WindowRecord frame;
  frame.parent = parent;
  frame.windowClass = WC_FRAME;
  frame.text = title != nullptr ? title : "";
  frame.style = frameStyle & ~WS_VISIBLE;
  frame.frameFlags = createFlags != nullptr ? *createFlags : 0;
  frame.id = id;
  HWND hframe = registry.AddWindow(frame);
  if (hframe == NULLHANDLE) return NULLHANDLE;
  if (clientClass != nullptr) {
    WindowRecord inner;
    inner.parent = hframe;
    inner.owner = hframe;
    inner.windowClass = clientClass;
    inner.style = clientStyle;
    inner.id = FID_CLIENT;
    inner.visible = true;  // shown with its frame
    HWND hclient = registry.AddWindow(inner);
    if (hclient == NULLHANDLE) {
      // Without its client the frame is of no use, so it is taken out again and the call fails as
      // a whole.
      registry.Remove(hframe);
      return NULLHANDLE;
    }
    // The frame had to be added first to give the client its parent handle, so the link back is
    // filled in afterwards.
    registry.Update(hframe, [hclient](WindowRecord& w) { w.client = hclient; });
    if (client != nullptr) *client = hclient;
  }
  // Comes last, so the client is already linked when the display learns of the frame. The zeros
  // are ignored, since neither SWP_MOVE nor SWP_SIZE is given.
  if ((frameStyle & WS_VISIBLE) != 0) WinSetWindowPos(hframe, NULLHANDLE, 0, 0, 0, 0, SWP_SHOW);
  return hframe;
}

BOOL HostWindows::WinSetPresParam(HWND hwnd, ULONG id, ULONG size, const void* value) {
  // A null value is accepted with size 0 and stores an empty entry under the id.
  if (size > 0 && value == nullptr) return FALSE32;
  const BYTE* bytes = static_cast<const BYTE*>(value);
  std::vector<BYTE> data(bytes, bytes + size);
  if (!PmRegistry::Instance().Update(hwnd, [&](WindowRecord& w) { w.presParams[id] = data; }))
    return FALSE32;
  Notify(hwnd, Display::Change::PresParams);
  return TRUE32;
}

BOOL HostWindows::WinSetWindowText(HWND hwnd, const char* text) {
  std::string t = text != nullptr ? text : "";
  if (!PmRegistry::Instance().Update(hwnd, [&](WindowRecord& w) { w.text = t; })) return FALSE32;
  Notify(hwnd, Display::Change::Text);
  return TRUE32;
}

LONG HostWindows::WinQuerySysValue(HWND, LONG index) {
  switch (index) {
    case SV_CXSCREEN: return display_->ScreenWidth();
    case SV_CYSCREEN: return display_->ScreenHeight();
  }
  return 0;
}

BOOL HostWindows::WinSetWindowPos(HWND hwnd, HWND, LONG x, LONG y, LONG cx, LONG cy,
                                  ULONG flags) {
  PmRegistry& registry = PmRegistry::Instance();
  bool wasVisible = false, isVisible = false, isTop = false;
  // The old and new visibility are both taken inside the one update, for the choice of display
  // call below.
  bool ok = registry.Update(hwnd, [&](WindowRecord& w) {
    wasVisible = w.visible;
    if (flags & SWP_MOVE) {
      w.x = x;
      w.y = y;
    }
    if (flags & SWP_SIZE) {
      w.cx = cx;
      w.cy = cy;
    }
    // An object window is never shown.
    if ((flags & SWP_SHOW) && w.parent != HWND_OBJECT) w.visible = true;
    // Tested after SWP_SHOW, so hiding wins when both flags are given.
    if (flags & SWP_HIDE) w.visible = false;
    isVisible = w.visible;
    isTop = w.parent == HWND_DESKTOP;
  });
  if (!ok) return FALSE32;
  // Only a change of visibility counts: SWP_SHOW with SWP_MOVE on a hidden desktop window calls
  // Shown alone, while the same flags on a visible one report Position.
  if (isTop && isVisible && !wasVisible) {
    if (!display_->Shown(hwnd)) return FALSE32;
  } else if (isTop && wasVisible && !isVisible) {
    display_->Hidden(hwnd);
  } else if (flags & (SWP_MOVE | SWP_SIZE)) {
    Notify(hwnd, Display::Change::Position);
  }
  return TRUE32;
}

HWND HostWindows::WinCreateWindow(HWND parent, const char* windowClass, const char* text,
                                  ULONG style, LONG x, LONG y, LONG cx, LONG cy, HWND owner,
                                  HWND, ULONG id, void*, void* presParams) {
  if (windowClass == nullptr || !validParent(parent)) return NULLHANDLE;
  WindowRecord w;
  w.parent = parent;
  w.owner = owner;
  w.windowClass = windowClass;
  w.text = text != nullptr ? text : "";
  w.style = style & ~WS_VISIBLE;
  w.id = id;
  w.x = x;
  w.y = y;
  w.cx = cx;
  w.cy = cy;
  readPresParams(presParams, &w.presParams);
  HWND h = PmRegistry::Instance().AddWindow(w);
  // For a child of HWND_OBJECT this request leaves the record hidden.
  if (h != NULLHANDLE && (style & WS_VISIBLE) != 0) WinSetWindowPos(h, NULLHANDLE, 0, 0, 0, 0, SWP_SHOW);
  return h;
}

BOOL HostWindows::WinDestroyWindow(HWND hwnd) {
  // Remove returns the handles that went, and an empty list means that nothing was removed.
  std::vector<HWND> gone = PmRegistry::Instance().Remove(hwnd);
  if (gone.empty()) return FALSE32;
  display_->Destroyed(gone);
  return TRUE32;
}

ULONG HostWindows::WinMessageBox(HWND, HWND, const char* text, const char* caption, ULONG,
                                 ULONG style) {
  return display_->MessageBox(caption, text, style);
}

}  // namespace posixhost
