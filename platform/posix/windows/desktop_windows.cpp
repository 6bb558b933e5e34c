// The desktop display's windows and its event loop (see desktop_display.h).
#include <unistd.h>

#include "platform/posix/windows/desktop_display.h"
#include "platform/posix/windows/desktop_style.h"
#include "platform/posix/windows/pm_registry.h"

namespace posixhost {
namespace {

// A dialog border: a dark outline around a light grey band, the client
// inside it.
const char DIALOG_BORDER_STYLE[] =
    "* { background-color: #d4d4d4; border: 1px solid #5c5c5c; }";
constexpr unsigned DIALOG_BORDER_WIDTH = 3;

}  // namespace

DesktopDisplay::DesktopDisplay(const GtkApi* gtk, Display* other, Display* echo)
    : gtk_(gtk), other_(other), echo_(echo), thread_(gettid()) {}

bool DesktopDisplay::OnToolkitThread() const { return gettid() == thread_; }

void DesktopDisplay::Serve() { gtk_->g_main_context_iteration(nullptr, 1); }

void DesktopDisplay::Wake() { gtk_->g_main_context_wakeup(nullptr); }

GtkRectangle DesktopDisplay::Screen() {
  GtkRectangle screen{0, 0, 1024, 768};
  void* display = gtk_->gdk_display_get_default();
  void* monitor = display == nullptr ? nullptr : gtk_->gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && display != nullptr) monitor = gtk_->gdk_display_get_monitor(display, 0);
  if (monitor != nullptr) gtk_->gdk_monitor_get_geometry(monitor, &screen);
  return screen;
}

LONG DesktopDisplay::ScreenWidth() {
  return OnToolkitThread() ? Screen().width : other_->ScreenWidth();
}

LONG DesktopDisplay::ScreenHeight() {
  return OnToolkitThread() ? Screen().height : other_->ScreenHeight();
}

// The toolkit takes UTF-8 only; a byte that is none (a name in another
// code page) shows as a replacement character instead of hiding the text.
void DesktopDisplay::SetText(void (*set)(void*, const char*), void* widget, const char* text) {
  char* valid = gtk_->g_utf8_make_valid(text, -1);
  set(widget, valid);
  gtk_->g_free(valid);
}

void* DesktopDisplay::NewStyle(void* widget) {
  void* style = gtk_->gtk_css_provider_new();
  gtk_->gtk_style_context_add_provider(gtk_->gtk_widget_get_style_context(widget), style,
                                       gtk::STYLE_PRIORITY_APPLICATION);
  return style;
}

DesktopDisplay::Widgets* DesktopDisplay::Find(HWND frame) {
  for (Widgets& w : shown_)
    if (w.frame == frame) return &w;
  return nullptr;
}

DesktopDisplay::Widgets* DesktopDisplay::Create(const WindowRecord& frame) {
  Widgets w;
  w.frame = frame.handle;
  w.window = gtk_->gtk_window_new(gtk::WINDOW_TOPLEVEL);
  gtk_->gtk_window_set_wmclass(w.window, DESKTOP_WINDOW_NAME, DESKTOP_WINDOW_CLASS);
  gtk_->gtk_window_set_decorated(w.window, (frame.frameFlags & FCF_TITLEBAR) != 0);
  bool listed = (frame.frameFlags & FCF_TASKLIST) != 0;
  gtk_->gtk_window_set_skip_taskbar_hint(w.window, !listed);
  gtk_->gtk_window_set_skip_pager_hint(w.window, !listed);
  gtk_->gtk_window_set_resizable(w.window, 0);
  // Such a frame has no system menu, so the user has no way to close it;
  // a close request from the desktop is refused.
  gtk_->g_signal_connect_data(w.window, "delete-event",
                              reinterpret_cast<void (*)()>(gtk_->gtk_true), nullptr, nullptr, 0);
  w.windowStyle = NewStyle(w.window);
  if (frame.frameFlags & FCF_DLGBORDER) {
    gtk_->gtk_window_set_type_hint(w.window, gtk::HINT_DIALOG);
    gtk_->gtk_css_provider_load_from_data(w.windowStyle, DIALOG_BORDER_STYLE, -1, nullptr);
    gtk_->gtk_container_set_border_width(w.window, DIALOG_BORDER_WIDTH);
  }
  w.label = gtk_->gtk_label_new(nullptr);
  w.textStyle = NewStyle(w.label);
  // Held until the window's records go: the desktop may destroy the
  // toolkit's window before that (a killed X window), and the widgets
  // must stay valid objects until then.
  gtk_->g_object_ref(w.window);
  gtk_->g_object_ref(w.label);
  gtk_->gtk_container_add(w.window, w.label);
  shown_.push_back(w);
  return &shown_.back();
}

void DesktopDisplay::Refresh(HWND topLevel, bool show) {
  PmRegistry& registry = PmRegistry::Instance();
  WindowRecord frame, client;
  if (!registry.Find(topLevel, &frame)) return;
  Widgets* w = Find(topLevel);
  if (w == nullptr) {
    if (!show) return;
    w = Create(frame);
  }
  // A frame shows its client's text, a window without a client its own.
  const WindowRecord* content = &frame;
  if (frame.client != NULLHANDLE && registry.Find(frame.client, &client)) content = &client;
  if (frame.frameFlags & FCF_TITLEBAR)
    SetText(gtk_->gtk_window_set_title, w->window, frame.text.c_str());
  SetText(gtk_->gtk_label_set_text, w->label, content->text.c_str());
  TextAlignment align{0.5f, 0.5f};
  if (content->windowClass == WC_STATIC) align = AlignmentOf(content->style);
  gtk_->gtk_label_set_xalign(w->label, align.x);
  gtk_->gtk_label_set_yalign(w->label, align.y);
  gtk_->gtk_css_provider_load_from_data(w->textStyle, PresParamStyle(content->presParams).c_str(),
                                        -1, nullptr);
  GtkRectangle place = ToolkitRectangle(Screen(), frame.x, frame.y, frame.cx, frame.cy);
  gtk_->gtk_widget_set_size_request(w->window, place.width, place.height);
  gtk_->gtk_window_move(w->window, place.x, place.y);
  if (!show) return;
  // From now on the thread's wait for messages serves the toolkit, so
  // that the window stays painted.
  if (frame.queue != nullptr && frame.queue == registry.ThisThreadQueue())
    frame.queue->WaitIn(this);
  gtk_->gtk_widget_show_all(w->window);
  gtk_->gtk_window_present(w->window);
}

bool DesktopDisplay::Shown(HWND topLevel) {
  if (!OnToolkitThread()) return other_->Shown(topLevel);
  if (echo_ != nullptr) echo_->Shown(topLevel);
  Refresh(topLevel, true);
  return true;
}

void DesktopDisplay::Changed(HWND topLevel, HWND window, Change what) {
  if (!OnToolkitThread()) return other_->Changed(topLevel, window, what);
  if (echo_ != nullptr) echo_->Changed(topLevel, window, what);
  Refresh(topLevel, false);
}

void DesktopDisplay::Hidden(HWND topLevel) {
  if (!OnToolkitThread()) return other_->Hidden(topLevel);
  if (echo_ != nullptr) echo_->Hidden(topLevel);
  if (Widgets* w = Find(topLevel)) gtk_->gtk_widget_hide(w->window);
}

void DesktopDisplay::Destroyed(const std::vector<HWND>& windows) {
  if (!OnToolkitThread()) return other_->Destroyed(windows);
  if (echo_ != nullptr) echo_->Destroyed(windows);
  bool any = false;
  for (HWND h : windows) {
    Widgets* w = Find(h);
    if (w == nullptr) continue;
    gtk_->gtk_widget_destroy(w->window);
    for (void* object : {w->label, w->window, w->windowStyle, w->textStyle})
      gtk_->g_object_unref(object);
    *w = shown_.back();
    shown_.pop_back();
    any = true;
  }
  // Gone from the screen now, not at the next turn of a loop that may not
  // come (the stub goes on to start the installer).
  if (any) gtk_->gdk_display_flush(gtk_->gdk_display_get_default());
}

}  // namespace posixhost
