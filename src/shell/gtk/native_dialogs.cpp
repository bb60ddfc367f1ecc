#include "shell/gtk/native_dialogs.h"

#include <algorithm>
#include <memory>
#include <string>

#include "shell/gtk/g_object_ptr.h"

namespace tallyvane::shell::gtk {
namespace {

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::error:
      return GTK_MESSAGE_ERROR;
    case MessageKind::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// A heap-held callback that a GTK signal hands back once.
template <class Callback>
gpointer hold(Callback callback) {
  return new Callback(std::move(callback));
}

template <class Callback>
std::unique_ptr<Callback> release(gpointer held) {
  return std::unique_ptr<Callback>(static_cast<Callback*>(held));
}

// "report.csv" names a file in the dialog's own folder; a path also picks the
// folder.
void set_default_path(GtkFileChooser* chooser, const std::string& path) {
  if (path.find('/') == std::string::npos) {
    gtk_file_chooser_set_current_name(chooser, path.c_str());
    return;
  }
  g_text_ptr folder(g_path_get_dirname(path.c_str()));
  g_text_ptr name(g_path_get_basename(path.c_str()));
  gtk_file_chooser_set_current_folder(chooser, folder.get());
  gtk_file_chooser_set_current_name(chooser, name.get());
}

// The box never grows past half the height of its screen's work area: the
// text scrolls inside it and the button stays in view.
void fit_text_to_screen(GtkMessageDialog* dialog) {
  GtkWidget* area = gtk_message_dialog_get_message_area(dialog);
  GList* children = gtk_container_get_children(GTK_CONTAINER(area));
  GtkWidget* text = children != nullptr ? GTK_WIDGET(children->data) : nullptr;
  g_list_free(children);
  if (!GTK_IS_LABEL(text)) return;
  // A long word breaks too, or it would widen the box past the screen; no
  // hyphen is added where it breaks, so an address or a code reads as sent.
  gtk_label_set_line_wrap_mode(GTK_LABEL(text), PANGO_WRAP_WORD_CHAR);
  PangoAttrList* attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));
  gtk_label_set_attributes(GTK_LABEL(text), attributes);
  pango_attr_list_unref(attributes);

  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(dialog));
  // The box is placed over the window it was opened for, if any.
  GtkWindow* owner = gtk_window_get_transient_for(GTK_WINDOW(dialog));
  GdkWindow* placed = owner != nullptr ? gtk_widget_get_window(GTK_WIDGET(owner)) : nullptr;
  GdkMonitor* monitor = placed != nullptr ? gdk_display_get_monitor_at_window(display, placed)
                                          : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle work{0, 0, 800, 600};
  if (monitor != nullptr) gdk_monitor_get_workarea(monitor, &work);

  auto held = retain(text);
  gtk_container_remove(GTK_CONTAINER(area), text);
  GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
  GtkScrolledWindow* scrolled = GTK_SCROLLED_WINDOW(scroller);
  gtk_scrolled_window_set_policy(scrolled, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_propagate_natural_width(scrolled, TRUE);
  gtk_scrolled_window_set_propagate_natural_height(scrolled, TRUE);
  gtk_scrolled_window_set_max_content_height(scrolled, std::max(work.height / 2, 100));
  gtk_container_add(GTK_CONTAINER(scroller), text);
  gtk_box_pack_start(GTK_BOX(area), scroller, TRUE, TRUE, 0);
  gtk_box_reorder_child(GTK_BOX(area), scroller, 0);
  gtk_widget_show(scroller);
}

}  // namespace

void GtkNativeDialogs::show_message(std::string_view owner, const MessageBox& box,
                                    std::function<void()> closed) {
  GtkWidget* dialog =
      gtk_message_dialog_new(find_window_(owner), GTK_DIALOG_DESTROY_WITH_PARENT,
                             message_type(box.kind), GTK_BUTTONS_OK, "%s", box.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), box.title.c_str());
  fit_text_to_screen(GTK_MESSAGE_DIALOG(dialog));
  g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint, gpointer held) {
                     auto done = release<std::function<void()>>(held);
                     gtk_widget_destroy(GTK_WIDGET(self));
                     if (*done) (*done)();
                   }),
                   hold(std::move(closed)));
  // Shown, never run: the page goes on while the box is open.
  gtk_widget_show(dialog);
}

void GtkNativeDialogs::pick_save_path(std::string_view owner, const SaveDialogOptions& options,
                                      std::function<void(std::optional<std::string>)> chosen) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(options.title.value_or("Save").c_str(), find_window_(owner),
                                  GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  for (const FileFilter& filter : options.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    }
    gtk_file_chooser_add_filter(chooser, gtk_filter);  // the chooser takes the floating reference
  }
  if (options.default_path) set_default_path(chooser, *options.default_path);

  using Chosen = std::function<void(std::optional<std::string>)>;
  g_signal_connect(dialog, "response",
                   G_CALLBACK(+[](GtkNativeDialog* self, gint response, gpointer held) {
                     auto done = release<Chosen>(held);
                     auto owned = adopt(self);  // the reference taken by _new()
                     std::optional<std::string> path;
                     if (response == GTK_RESPONSE_ACCEPT) {
                       g_text_ptr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(self)));
                       if (file) path = file.get();
                     }
                     (*done)(std::move(path));
                   }),
                   hold(Chosen(std::move(chosen))));
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkNativeDialogs::show_missing_runtime(const MissingRuntimeDialog& text) {
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, nullptr);
  gtk_window_set_title(GTK_WINDOW(dialog), text.title.c_str());
  g_text_ptr markup(g_markup_printf_escaped(
      "%s\n\n%s <a href=\"%s\">%s</a>\n\n%s\n", text.first.c_str(), text.link_lead.c_str(),
      text.link.c_str(), text.link.c_str(), text.last.c_str()));
  gtk_message_dialog_set_markup(GTK_MESSAGE_DIALOG(dialog), markup.get());
  // Labels open their links with the default handler and the dialog stays;
  // Escape and the title-bar button close it like OK.
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace tallyvane::shell::gtk
