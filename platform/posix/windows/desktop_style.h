// How the window records look on the desktop, as plain data: the style
// sheet that gives a text its presentation parameters (colours, font), the
// alignment its DT_* style asks for, and the toolkit's top-left position of
// a window placed from the lower-left corner, as Presentation Manager
// counts. No toolkit call here.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/os2types.h"
#include "platform/posix/windows/gtk_loader.h"

namespace posixhost {

// The toolkit style sheet (CSS) of a widget with these presentation
// parameters: PP_FOREGROUNDCOLOR and PP_BACKGROUNDCOLOR as 4-byte RGB
// values, PP_FONTNAMESIZE as "points.Face Name" with optional trailing
// "Bold" and "Italic" words. A face the host lacks falls back to the
// desktop's sans-serif face. Empty when none of them is there (or valid).
std::string PresParamStyle(const std::map<ULONG, std::vector<BYTE>>& presParams);

// A static text's alignment from its DT_* flags: 0 left/top, 0.5 centred,
// 1 right/bottom.
struct TextAlignment {
  float x, y;
};
TextAlignment AlignmentOf(ULONG style);

// The window's rectangle in the toolkit's coordinates (origin top left of
// the whole desktop) for a window at x, y (its lower-left corner, from the
// lower-left corner of `screen`) of cx by cy pixels.
GtkRectangle ToolkitRectangle(const GtkRectangle& screen, LONG x, LONG y, LONG cx, LONG cy);

}  // namespace posixhost
