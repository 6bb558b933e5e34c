// The progress window and its message loop (see progress.h). The window is
// a static text control in a frame with a dialog border only, centred on
// the screen; the result arrives as WM_USER at an invisible object window.
#include "stub/progress.h"

#include <atomic>

#include "platform/os2.h"
#include "stub/process_values.h"
#include "stub/trace.h"
#include "stub/worker.h"

HWND resultWindow = NULLHANDLE;
std::atomic<APIRET> keptResult{NO_RESULT};

namespace {

std::atomic<bool> unpackingNoted{false};

const char PROGRESS_TEXT[] = "Please wait while Tesmor unpacks itself...";
const char PROGRESS_FONT[] = "9.WarpSans Bold";

HWND CreateProgressWindow() {
  ULONG frameFlags = FCF_DLGBORDER | FCF_NOBYTEALIGN;
  HWND client = NULLHANDLE;
  HWND frame = WinCreateStdWindow(HWND_DESKTOP, WS_ANIMATE, &frameFlags, WC_STATIC, nullptr,
                                  SS_TEXT | DT_CENTER | DT_VCENTER, NULLHANDLE, 0, &client);
  const ULONG black = 0x000000;
  const ULONG white = 0xFFFFFF;
  // The window is a courtesy: without its colours, font or text the unpacking
  // goes on all the same.
  (void)WinSetPresParam(client, PP_FOREGROUNDCOLOR, sizeof black, &black);
  (void)WinSetPresParam(client, PP_BACKGROUNDCOLOR, sizeof white, &white);
  (void)WinSetPresParam(client, PP_FONTNAMESIZE, sizeof PROGRESS_FONT, PROGRESS_FONT);
  (void)WinSetWindowText(client, PROGRESS_TEXT);

  LONG height = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
  LONG width = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN);
  const LONG cx = PROGRESS_WIDTH;
  const LONG cy = PROGRESS_HEIGHT;
  // Not shown, the text is traced as a box that could not be shown is.
  if (!WinSetWindowPos(frame, HWND_TOP, (width - cx) / 2, (height - cy) / 2, cx, cy,
                       SWP_SIZE | SWP_MOVE | SWP_SHOW | SWP_ACTIVATE))
    Trace("progress window", "not shown: ", PROGRESS_TEXT);
  return frame;
}

}  // namespace

void NoteUnpacking() {
  if (!unpackingNoted.exchange(true)) WinPostMsg(resultWindow, WM_UNPACKING, 0, 0);
}

APIRET UnpackWithProgress(const char* tempDir) {
  HWND frame = NULLHANDLE;
  unpackingNoted.store(false);
  keptResult.store(NO_RESULT);
  resultWindow = WinCreateWindow(HWND_OBJECT, WC_BUTTON, "", 0, 0, 0, 0, 0, NULLHANDLE,
                                 HWND_BOTTOM, 0, nullptr, nullptr);

  APIRET result = ERROR_NOT_ENOUGH_MEMORY;
  if (resultWindow != NULLHANDLE) {
    TID tid = 0;
    result = DosCreateThread(&tid, UnpackWorker, reinterpret_cast<uintptr_t>(tempDir),
                             CREATE_READY, WORKER_STACK_SIZE);
    if (result == NO_ERROR) {
      result = UNPACK_INTERRUPTED;
      QMSG msg;
      while (WinGetMsg(anchorBlock, &msg, NULLHANDLE, 0, 0)) {
        bool isResult = msg.hwnd == resultWindow && msg.msg == WM_USER;
        if (isResult) result = static_cast<APIRET>(msg.mp1);
        if (msg.hwnd == resultWindow && msg.msg == WM_UNPACKING && frame == NULLHANDLE)
          frame = CreateProgressWindow();
        WinDispatchMsg(anchorBlock, &msg);
        if (isResult) break;
      }
      if (msg.msg == WM_QUIT && msg.mp2 == RESULT_BY_QUEUE) result = static_cast<APIRET>(msg.mp1);
      // Ended without the message, whose posts were all refused: the
      // worker's code tells more than "interrupted".
      APIRET kept = keptResult.load();
      if (result == UNPACK_INTERRUPTED && kept != NO_RESULT) result = kept;
    }
  }

  if (resultWindow != NULLHANDLE) WinDestroyWindow(resultWindow);
  if (frame != NULLHANDLE) WinDestroyWindow(frame);
  return result;
}
