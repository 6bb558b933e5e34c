// The desktop toolkit (GTK 3), loaded at run time: the few functions the
// desktop display calls, looked up once by name in the toolkit's shared
// library. Nothing links the toolkit and no header of it is needed; its
// objects are opaque pointers here, its enumerations the numbers below.
#pragma once

namespace posixhost {

struct GtkRectangle {
  int x, y, width, height;
};

// The toolkit's numbers that the desktop display passes.
namespace gtk {
constexpr int WINDOW_TOPLEVEL = 0;
constexpr int HINT_DIALOG = 1;
constexpr int POSITION_CENTER = 1;
constexpr int DIALOG_MODAL = 1;
constexpr int MESSAGE_INFO = 0, MESSAGE_WARNING = 1, MESSAGE_QUESTION = 2, MESSAGE_ERROR = 3,
              MESSAGE_OTHER = 4;
constexpr int BUTTONS_OK = 1;
constexpr int ICON_SIZE_DIALOG = 6;
constexpr unsigned STYLE_PRIORITY_APPLICATION = 600;
}  // namespace gtk

// One pointer per function, named as the toolkit names it. Booleans are
// ints, as the toolkit's are.
struct GtkApi {
  // Start-up.
  void (*gtk_disable_setlocale)();
  void (*gdk_set_allowed_backends)(const char* backends);
  int (*gtk_init_check)(int* argc, char*** argv);
  // The event loop: served on the toolkit's thread, woken from any.
  int (*g_main_context_iteration)(void* context, int mayBlock);
  void (*g_main_context_wakeup)(void* context);
  // Objects, signals and strings.
  unsigned long (*g_signal_connect_data)(void* instance, const char* signal, void (*handler)(),
                                         void* data, void* destroyData, int flags);
  void* (*g_object_ref)(void* object);
  void (*g_object_unref)(void* object);
  char* (*g_utf8_make_valid)(const char* text, long length);
  void (*g_free)(void* block);
  int (*gtk_true)();
  // The screen.
  void* (*gdk_display_get_default)();
  void* (*gdk_display_get_primary_monitor)(void* display);
  void* (*gdk_display_get_monitor)(void* display, int index);
  void (*gdk_monitor_get_geometry)(void* monitor, GtkRectangle* geometry);
  void (*gdk_display_flush)(void* display);
  // Windows.
  void* (*gtk_window_new)(int type);
  void (*gtk_window_set_wmclass)(void* window, const char* name, const char* windowClass);
  void (*gtk_window_set_title)(void* window, const char* title);
  void (*gtk_window_set_decorated)(void* window, int decorated);
  void (*gtk_window_set_skip_taskbar_hint)(void* window, int skip);
  void (*gtk_window_set_skip_pager_hint)(void* window, int skip);
  void (*gtk_window_set_type_hint)(void* window, int hint);
  void (*gtk_window_set_resizable)(void* window, int resizable);
  void (*gtk_window_set_position)(void* window, int position);
  void (*gtk_window_move)(void* window, int x, int y);
  void (*gtk_window_present)(void* window);
  void (*gtk_container_add)(void* container, void* widget);
  void (*gtk_container_set_border_width)(void* container, unsigned width);
  void (*gtk_widget_set_size_request)(void* widget, int width, int height);
  void (*gtk_widget_show_all)(void* widget);
  void (*gtk_widget_hide)(void* widget);
  void (*gtk_widget_destroy)(void* widget);
  // Styles.
  void* (*gtk_widget_get_style_context)(void* widget);
  void (*gtk_style_context_add_provider)(void* context, void* provider, unsigned priority);
  void* (*gtk_css_provider_new)();
  int (*gtk_css_provider_load_from_data)(void* provider, const char* data, long length,
                                         void** error);
  // Text.
  void* (*gtk_label_new)(const char* text);
  void (*gtk_label_set_text)(void* label, const char* text);
  void (*gtk_label_set_xalign)(void* label, float xalign);
  void (*gtk_label_set_yalign)(void* label, float yalign);
  // The message box.
  void* (*gtk_message_dialog_new)(void* parent, int flags, int type, int buttons,
                                  const char* format, ...);
  void (*gtk_message_dialog_set_image)(void* dialog, void* image);
  void* (*gtk_image_new_from_icon_name)(const char* name, int size);
  int (*gtk_dialog_run)(void* dialog);
};

// Loads the toolkit and opens its connection to the display, once per
// process, on the calling thread, which from then on is the only one that
// may call it (the event loop's wake-up excepted). Null when the library or
// one of the functions is missing or no display can be opened; the process
// then goes on without the toolkit.
const GtkApi* LoadGtk();

}  // namespace posixhost
