// The desktop display's message box (see desktop_display.h): the toolkit's
// modal message dialog, titled, with the icon of the MB_ICON* style and one
// OK button. The dialog wraps the text itself; a window manager lets the
// user move it, as MB_MOVEABLE asks.
#include "platform/posix/windows/desktop_display.h"

namespace posixhost {
namespace {

// The toolkit's message type and the desktop's icon for each MB_ICON*
// value (style bits 4 to 7): none, question, exclamation, asterisk, hand.
constexpr ULONG MB_ICON_SHIFT = 4;
constexpr ULONG MB_ICON_COUNT = 5;
const int MESSAGE_TYPES[MB_ICON_COUNT] = {gtk::MESSAGE_OTHER, gtk::MESSAGE_QUESTION,
                                          gtk::MESSAGE_WARNING, gtk::MESSAGE_INFO,
                                          gtk::MESSAGE_ERROR};
const char ICON_NAMES[MB_ICON_COUNT][20] = {"", "dialog-question", "dialog-warning",
                                            "dialog-information", "dialog-error"};

}  // namespace

ULONG DesktopDisplay::MessageBox(const char* title, const char* text, ULONG style) {
  if (!OnToolkitThread()) return other_->MessageBox(title, text, style);
  if (echo_ != nullptr) echo_->MessageBox(title, text, style);
  ULONG icon = (style >> MB_ICON_SHIFT) & 0xF;
  if (icon >= MB_ICON_COUNT) icon = 0;
  // UTF-8 only, as for every text the toolkit shows (see SetText).
  char* body = gtk_->g_utf8_make_valid(text != nullptr ? text : "", -1);
  void* dialog = gtk_->gtk_message_dialog_new(nullptr, gtk::DIALOG_MODAL, MESSAGE_TYPES[icon],
                                              gtk::BUTTONS_OK, "%s", body);
  gtk_->g_free(body);
  // Held until the end: closing may destroy the dialog before the run
  // returns.
  gtk_->g_object_ref(dialog);
  // The dialog shows no icon of its own; the box has one.
  if (icon != 0)
    gtk_->gtk_message_dialog_set_image(
        dialog, gtk_->gtk_image_new_from_icon_name(ICON_NAMES[icon], gtk::ICON_SIZE_DIALOG));
  // OS/2 titles a box without a title "Error".
  SetText(gtk_->gtk_window_set_title, dialog, title != nullptr ? title : "Error");
  gtk_->gtk_window_set_wmclass(dialog, DESKTOP_WINDOW_NAME, DESKTOP_WINDOW_CLASS);
  gtk_->gtk_window_set_position(dialog, gtk::POSITION_CENTER);
  gtk_->gtk_widget_show_all(dialog);
  gtk_->gtk_window_present(dialog);
  // Enter (on the OK button, which has the focus), Escape and closing the
  // window each end the run; with one OK button every way out is OK.
  gtk_->gtk_dialog_run(dialog);
  gtk_->gtk_widget_destroy(dialog);
  gtk_->g_object_unref(dialog);
  gtk_->gdk_display_flush(gtk_->gdk_display_get_default());
  return MBID_OK;
}

}  // namespace posixhost
