// The native dialog the person sees when no web view can be made.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

#include "shell/gtk/native_dialogs.h"
#include "shell/missing_runtime.h"

namespace tallyvane::testing {
namespace {

struct Seen {
  std::string title;
  std::string markup;
  bool found = false;
};

// Reads the open dialog and presses Escape's answer, as the person would.
gboolean answer_open_dialog(gpointer data) {
  auto* seen = static_cast<Seen*>(data);
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data)))
      continue;
    seen->found = true;
    seen->title = gtk_window_get_title(GTK_WINDOW(item->data));
    gchar* text = nullptr;
    g_object_get(item->data, "text", &text, nullptr);
    seen->markup = text ? text : "";
    g_free(text);
    gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_DELETE_EVENT);
  }
  g_list_free(toplevels);
  return seen->found ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
}

TEST(MissingRuntimeDialog, ShowsTheThreeParagraphsWithTheLinkAndWaitsForThePerson) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  shell::gtk::GtkNativeDialogs dialogs([](std::string_view) -> GtkWindow* { return nullptr; });
  Seen seen;
  g_timeout_add(100, answer_open_dialog, &seen);
  dialogs.show_missing_runtime(shell::missing_runtime_dialog());
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.title, "Error");
  const shell::MissingRuntimeDialog text = shell::missing_runtime_dialog();
  EXPECT_EQ(seen.markup, text.first + "\n\n" + text.link_lead + " <a href=\"" + text.link + "\">" +
                             text.link + "</a>\n\n" + text.last + "\n");
  // It used to send a Linux user to another platform's runtime and its
  // download page.
  EXPECT_NE(seen.markup.find("libwebkit2gtk-4.1-0"), std::string::npos) << seen.markup;
  for (const char* other : {"WebView2", "microsoft"}) {
    EXPECT_EQ(seen.markup.find(other), std::string::npos) << other;
  }
}

}  // namespace
}  // namespace tallyvane::testing
