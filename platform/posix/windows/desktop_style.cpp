// Window records as the desktop shows them (see desktop_style.h). The style
// text is built in a fixed buffer: it is short, and the stub stays small.
#include "platform/posix/windows/desktop_style.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace posixhost {
namespace {

// Turns window records into plain values for the toolkit. PresParamStyle passes each presentation
// parameter it knows to AddColour or AddFont, which append CSS to one shared StyleText and add
// nothing for a value they cannot use. AlignmentOf and ToolkitRectangle are independent
// calculations that keep no state.
constexpr ULONG DT_RIGHT_FLAG = 0x0200;
constexpr ULONG DT_BOTTOM_FLAG = 0x0800;
constexpr size_t MAX_FAMILY = 64;

class StyleText {
 public:
  void Add(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text_ + used_, sizeof text_ - used_, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what fitted, so the count is held to 319, the
    // last place for the null. Later calls then add nothing and the text stays terminated.
    if (n > 0) used_ = std::min(sizeof text_ - 1, used_ + static_cast<size_t>(n));
  }
  size_t used() const { return used_; }
  const char* text() const { return text_; }

 private:
  char text_[320] = {};
  size_t used_ = 0;
};

// Values of any other size are ignored. Bytes 16, 32, 48, 0 give "rgb(48,32,16)".
void AddColour(const char* property, const std::vector<BYTE>& value, StyleText* css) {
  // An RGB value: blue in the lowest byte, then green and red.
  if (value.size() == 4) css->Add("%s: rgb(%u,%u,%u); ", property, value[2], value[1], value[0]);
}

// Takes the trailing word (" Bold") off the face name of `*length` bytes.
bool TakeWord(const char* face, size_t* length, const char* word) {
  size_t n = std::strlen(word);
  // The word must follow a space, so a face named just "Bold" keeps its name.
  if (*length <= n || face[*length - n - 1] != ' ' || std::memcmp(face + *length - n, word, n) != 0)
    return false;
  *length -= n + 1;
  return true;
}

void AddFont(const std::vector<BYTE>& value, StyleText* css) {
  const char* text = reinterpret_cast<const char*>(value.data());
  // The value may come without a terminating null, so the search stops at its size.
  size_t length = strnlen(text, value.size());
  unsigned points = 0;
  size_t i = 0;
  for (; i < length && i < 3 && text[i] >= '0' && text[i] <= '9'; ++i)
    points = points * 10 + static_cast<unsigned>(text[i] - '0');
  // At most three digits are read: "12.Helv" gives 12 points, while "1000.Helv" stops at the
  // fourth digit, finds no '.', and is ignored.
  if (points == 0 || i == length || text[i] != '.') return;
  const char* face = text + i + 1;
  size_t faceLength = length - i - 1;
  bool bold = false, italic = false;
  // Repeats until neither word is found, so their order does not matter: "Helv Bold Italic" loses
  // "Italic" in the first pass and "Bold" in the second.
  for (bool more = true; more;) {
    more = false;
    if (TakeWord(face, &faceLength, "Bold")) more = bold = true;
    if (TakeWord(face, &faceLength, "Italic")) more = italic = true;
  }
  // Only characters that cannot end the quoted name.
  char family[MAX_FAMILY + 1];
  size_t f = 0;
  for (size_t k = 0; k < faceLength && f < MAX_FAMILY; ++k) {
    char c = face[k];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
        c == '-' || c == '_')
      family[f++] = c;
  }
  family[f] = '\0';
  css->Add("font-family: ");
  // With no usable character left in the face name, only the sans-serif fallback is written.
  if (f > 0) css->Add("\"%s\", ", family);
  css->Add("sans-serif; font-size: %upt; ", points);
  if (bold) css->Add("font-weight: bold; ");
  if (italic) css->Add("font-style: italic; ");
}

}  // namespace

std::string PresParamStyle(const std::map<ULONG, std::vector<BYTE>>& presParams) {
  StyleText css;
  css.Add("* { ");
  size_t empty = css.used();
  for (const auto& p : presParams) {
    if (p.first == PP_FOREGROUNDCOLOR) AddColour("color", p.second, &css);
    if (p.first == PP_BACKGROUNDCOLOR) AddColour("background-color", p.second, &css);
    if (p.first == PP_FONTNAMESIZE) AddFont(p.second, &css);
  }
  // Nothing was added after the opening brace, so there is no style to give.
  if (css.used() == empty) return std::string();
  css.Add("}");
  return css.text();
}

// Centring wins when it is set together with right or bottom.
TextAlignment AlignmentOf(ULONG style) {
  TextAlignment a{0.0f, 0.0f};
  if (style & DT_CENTER) a.x = 0.5f;
  else if (style & DT_RIGHT_FLAG) a.x = 1.0f;
  if (style & DT_VCENTER) a.y = 0.5f;
  else if (style & DT_BOTTOM_FLAG) a.y = 1.0f;
  return a;
}

// The y axis is flipped and the origin moves from the window's bottom edge to its top. On a 1024
// by 768 screen at 0,0, a window at y 200 and 150 high gets its top at 768 - 350 = 418.
GtkRectangle ToolkitRectangle(const GtkRectangle& screen, LONG x, LONG y, LONG cx, LONG cy) {
  return GtkRectangle{screen.x + static_cast<int>(x),
                      screen.y + screen.height - static_cast<int>(y + cy), static_cast<int>(cx),
                      static_cast<int>(cy)};
}

}  // namespace posixhost
