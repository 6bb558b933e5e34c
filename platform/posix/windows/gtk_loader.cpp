// Loading the desktop toolkit at run time (see gtk_loader.h). The library
// stays loaded for the rest of the process: the toolkit cannot be unloaded
// safely.
#include "platform/posix/windows/gtk_loader.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstring>

namespace posixhost {
namespace {

const char GTK_LIBRARY[] = "libgtk-3.so.0";

// Each function once: its name goes into one string of names, its place
// in the table into a list of offsets, in the same order.
#define GTK_FUNCTIONS(X)                                                                      \
  X(gtk_disable_setlocale) X(gdk_set_allowed_backends) X(gtk_init_check)                      \
  X(g_main_context_iteration) X(g_main_context_wakeup) X(g_signal_connect_data)               \
  X(g_object_ref) X(g_object_unref) X(g_utf8_make_valid) X(g_free) X(gtk_true) X(gdk_display_get_default)     \
  X(gdk_display_get_primary_monitor) X(gdk_display_get_monitor) X(gdk_monitor_get_geometry)   \
  X(gdk_display_flush) X(gtk_window_new) X(gtk_window_set_wmclass) X(gtk_window_set_title)    \
  X(gtk_window_set_decorated) X(gtk_window_set_skip_taskbar_hint)                             \
  X(gtk_window_set_skip_pager_hint) X(gtk_window_set_type_hint) X(gtk_window_set_resizable)   \
  X(gtk_window_set_position) X(gtk_window_move) X(gtk_window_present) X(gtk_container_add)    \
  X(gtk_container_set_border_width) X(gtk_widget_set_size_request) X(gtk_widget_show_all)     \
  X(gtk_widget_hide) X(gtk_widget_destroy) X(gtk_widget_get_style_context)                    \
  X(gtk_style_context_add_provider) X(gtk_css_provider_new) X(gtk_css_provider_load_from_data) \
  X(gtk_label_new) X(gtk_label_set_text) X(gtk_label_set_xalign) X(gtk_label_set_yalign)      \
  X(gtk_message_dialog_new) X(gtk_message_dialog_set_image) X(gtk_image_new_from_icon_name)     \
  X(gtk_dialog_run)

#define GTK_NAME(fn) #fn "\0"
#define GTK_OFFSET(fn) static_cast<unsigned short>(offsetof(GtkApi, fn)),
const char NAMES[] = GTK_FUNCTIONS(GTK_NAME);
const unsigned short OFFSETS[] = {GTK_FUNCTIONS(GTK_OFFSET)};
#undef GTK_NAME
#undef GTK_OFFSET
#undef GTK_FUNCTIONS

// Every member is one function pointer, and every one is in the list.
static_assert(sizeof OFFSETS / sizeof OFFSETS[0] * sizeof(void (*)()) == sizeof(GtkApi),
              "one entry per function");

bool Resolve(void* library, GtkApi* api) {
  const char* name = NAMES;
  for (unsigned short offset : OFFSETS) {
    void* fn = dlsym(library, name);
    if (fn == nullptr) return false;
    std::memcpy(reinterpret_cast<char*>(api) + offset, &fn, sizeof fn);
    name += std::strlen(name) + 1;
  }
  return true;
}

const GtkApi* Load() {
  void* library = dlopen(GTK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  static GtkApi api;
  if (!Resolve(library, &api)) return nullptr;
  // The process keeps the C locale its byte-wise name handling was written
  // for; the toolkit works in UTF-8 whatever the locale.
  api.gtk_disable_setlocale();
  // Under a desktop that offers both, X11 first: only there may a program
  // place its own windows, as the progress window is placed.
  api.gdk_set_allowed_backends("x11,*");
  if (!api.gtk_init_check(nullptr, nullptr)) return nullptr;
  return &api;
}

}  // namespace

const GtkApi* LoadGtk() {
  static const GtkApi* api = Load();
  return api;
}

}  // namespace posixhost
