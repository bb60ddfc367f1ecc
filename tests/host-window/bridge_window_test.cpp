// The page bridge, the services and their dialogs in a real WebKitGTK window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "live_app.h"
#include "temp_folder.h"

namespace tallyvane::testing {
namespace {

using nlohmann::json;
using shell::fixtures::read_file;

TEST(PageInWindow, TheWebUiComesFromTheEmbeddedTable) {
  LiveApp app;
  app.run([](LiveApp& live) {
    // The snippet runs as a function body in the page, and its return value comes back as an
    // optional json; the ASSERT_TRUE below stops the test if the page gave nothing back.
    const auto page = live.eval(R"(
      return {
        href: location.href,
        script: [...document.scripts].map((s) => s.src),
        styled: getComputedStyle(document.body).margin,
        hosted: typeof window.__HOST_BRIDGE__ === 'object',
      };)");
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ((*page)["href"], "webui://localhost/index.html");
    // The list must hold exactly this one script source, so the page loads no other script.
    EXPECT_EQ((*page)["script"], json::array({"webui://localhost/assets/index-mCq3Seuf.js"}));
    EXPECT_EQ((*page)["hosted"], true);
  });
}

TEST(PageInWindow, GreetAnswersThroughTheBridgeAndTheBridgeCannotBeReplaced) {
  LiveApp app;
  app.run([](LiveApp& live) {
    // settled turns the call's promise into {ok: value} or {error: text}, as both expectations
    // show; a missing name comes back as an error that names the key and the command.
    EXPECT_EQ(live.eval(settled("__HOST_BRIDGE__.invoke('greet', {name: 'Ada'})")),
              json({{"ok", "Hello, Ada! This greeting comes from the desktop host."}}));
    EXPECT_EQ(live.eval(settled("__HOST_BRIDGE__.invoke('greet', {})")),
              json({{"error",
                     "invalid args `name` for command `greet`: command greet missing required key "
                     "name"}}));
    // The snippet tries both to reassign and to delete invoke and swallows any throw. It then
    // checks that the same function is still there and that no own string member has the 20
    // characters the test treats as a key's length.
    const auto members = live.eval(R"(
      const bridge = window.__HOST_BRIDGE__;
      const invoke = bridge.invoke;
      try { bridge.invoke = () => 'replaced'; } catch {}
      try { delete bridge.invoke; } catch {}
      const texts = Object.getOwnPropertyNames(bridge).map((name) => bridge[name])
          .filter((value) => typeof value === 'string');
      return {same: bridge.invoke === invoke, keyLike: texts.filter((t) => t.length === 20)};)");
    ASSERT_TRUE(members.has_value());
    EXPECT_EQ((*members)["same"], true);
    EXPECT_EQ((*members)["keyLike"], json::array()) << "the key is readable from the bridge";
  });
}

TEST(PageInWindow, ServiceCommandsOutsideTheGrantAreRefusedWithTheirText) {
  LiveApp app;
  app.run([](LiveApp& live) {
    // window.confirm goes through the same command, so it gets the same refusal as the direct call
    // below.
    const json refusal = {{"error", "Command dialog|show_confirm_dialog not allowed by ACL"}};
    EXPECT_EQ(
        live.eval(settled("__HOST_BRIDGE__.invoke('dialog|show_confirm_dialog', {message: 'x'})")),
        refusal);
    EXPECT_EQ(live.eval(settled("window.confirm('Delete everything?')")), refusal);
    EXPECT_EQ(live.eval(settled("__HOST_BRIDGE__.invoke('window|set_title', {title: 'x'})")),
              json({{"error", "Command window|set_title not allowed by ACL"}}));
  });
}

// A call with a wrong key used to stay pending for ever, holding its request.
TEST(PageInWindow, ACallWithAWrongKeyGetsABareRefusalAtOnce) {
  LiveApp app;
  app.run([](LiveApp& live) {
    // This request goes straight to the ipc scheme with a key the host never issued, while the
    // callback headers are still given.
    const auto refused = live.eval(R"(
      const response = await fetch('ipc://localhost/greet', {
        method: 'POST',
        body: JSON.stringify({name: 'Ada'}),
        headers: {'Content-Type': 'application/json', 'Host-Callback': '1', 'Host-Error': '2',
                  'Host-Invoke-Key': 'AAAAAAAAAAAAAAAAAAAA'},
      });
      return {status: response.status, body: await response.text(),
              answer: response.headers.get('Host-Response')};)");
    // The refusal is bare: a 403 with an empty body and no Host-Response header, so nothing is
    // handed back to a callback.
    EXPECT_EQ(refused, json({{"status", 403}, {"body", ""}, {"answer", nullptr}}));
    // A proper call afterwards still gets its answer, so the refused request left the host able to
    // take later calls.
    EXPECT_EQ(live.eval(settled("__HOST_BRIDGE__.invoke('greet', {name: 'Ada'})"))->contains("ok"),
              true);
    // Exactly one diagnostic is logged; it names the command but must not contain the key that was
    // sent.
    ASSERT_EQ(live.diagnostics().size(), 1u);
    EXPECT_NE(live.diagnostics()[0].find("greet"), std::string::npos);
    EXPECT_EQ(live.diagnostics()[0].find("AAAAAAAAAAAAAAAAAAAA"), std::string::npos);
  });
}

TEST(PageInWindow, AnAlertShowsANativeBoxAndThePageGoesOn) {
  LiveApp app;
  app.run([](LiveApp& live) {
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(live.eval("alert('Settings saved'); return 'after the alert';"),
              json("after the alert"));
    // alert returns well before anyone answers the box, so the page does not wait on the dialog.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(10));

    GtkWindow* box = live.find_toplevel(GTK_TYPE_MESSAGE_DIALOG);
    ASSERT_NE(box, nullptr) << "no message box";
    EXPECT_STREQ(gtk_window_get_title(box), "Tallyvane");
    gchar* text = nullptr;
    // g_object_get hands back a copy of the text, which is why g_free follows.
    g_object_get(box, "text", &text, nullptr);
    EXPECT_STREQ(text, "Settings saved");
    g_free(text);
    GtkWindow* main = GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(live.web_view())));
    // The box must be transient for the web view's own top-level window.
    EXPECT_EQ(gtk_window_get_transient_for(box), main);
    // Still answering while the box is open.
    EXPECT_EQ(live.eval(settled("__HOST_BRIDGE__.invoke('greet', {name: 'B'})"))->contains("ok"),
              true);
    // Answering the box closes it before run ends.
    gtk_dialog_response(GTK_DIALOG(box), GTK_RESPONSE_OK);
  });
}

class ExportFolder {
 public:
  ExportFolder() {
    char pattern[] = "/tmp/tallyvane-export-XXXXXX";
    // mkdtemp fills in the XXXXXX of the local array in place, so path takes its copy before the
    // array goes away.
    path = mkdtemp(pattern);
  }
  ~ExportFolder() { std::filesystem::remove_all(path); }
  std::filesystem::path path;
};

// path_expression is page code, not a path, so it is URI-encoded at run time. The body is
// TextEncoder's UTF-8 bytes of window.__csv, and create: true lets the write make the file.
std::string write_call(const std::string& path_expression) {
  return settled(
      "__HOST_BRIDGE__.invoke('fs|write_text_to_file', new TextEncoder().encode(window.__csv), "
      "{headers: {path: encodeURIComponent(" +
      path_expression + "), options: JSON.stringify({create: true})}})");
}

TEST(PageInWindow, TheExportWritesOnlyAfterTheSaveDialogChoseTheFile) {
  ExportFolder folder;
  const std::filesystem::path target = folder.path / "tallyvane-transactions-2025-01-31.csv";
  // These are the bytes TextEncoder makes of the window.__csv text set below; the file must end up
  // holding exactly these bytes.
  const std::string csv =
      "\xef\xbb\xbfid,type,amount,category,note,date\n"
      "1,expense,12.5,Food,\"Caf\xc3\xa9, \"\"Le Coin\"\"\",2025-01-31\n";
  LiveApp app;
  app.run([&](LiveApp& live) {
    live.eval(
        "window.__csv = '\\ufeffid,type,amount,category,note,date\\n"
        "1,expense,12.5,Food,\"Caf\\u00e9, \"\"Le Coin\"\"\",2025-01-31\\n'; return true;");
    live.eval("window.__target = " + json(target.string()).dump() + "; return true;");

    // A write sent before any pick must fail and must leave no file behind.
    const auto early = live.eval(write_call("window.__target"));
    ASSERT_TRUE(early.has_value());
    EXPECT_TRUE(early->contains("error")) << *early;
    EXPECT_FALSE(std::filesystem::exists(target));

    // The invoke is not awaited, so the save dialog stays open for the checks below. The options
    // object is frozen, and the pick must work with it all the same.
    live.eval(R"(
      window.__picked = __HOST_BRIDGE__.invoke('dialog|pick_save_path', {options: Object.freeze({
        defaultPath: 'tallyvane-transactions-2025-01-31.csv',
        filters: [{name: 'CSV', extensions: ['csv']}]})});
      return true;)");
    GtkWindow* chooser = live.find_toplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
    ASSERT_NE(chooser, nullptr) << "no save dialog";
    EXPECT_EQ(gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)), GTK_FILE_CHOOSER_ACTION_SAVE);
    gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
    EXPECT_STREQ(name, "tallyvane-transactions-2025-01-31.csv");
    g_free(name);
    // The answer is the chosen folder joined with the default name, which is exactly target.
    ASSERT_TRUE(live.accept_save_in(chooser, folder.path.string()))
        << "the save dialog never showed the chosen folder";
    EXPECT_EQ(live.eval(settled("window.__picked")), json({{"ok", target.string()}}));
    EXPECT_FALSE(std::filesystem::exists(target)) << "the dialog itself wrote";

    EXPECT_EQ(live.eval(write_call("window.__target")), json({{"ok", nullptr}}));
    EXPECT_EQ(read_file(target), csv);

    // Only the exact picked path may be written: the same path with .bak added is refused and no
    // file is made.
    const auto elsewhere = live.eval(write_call("window.__target + '.bak'"));
    EXPECT_TRUE(elsewhere->contains("error")) << *elsewhere;
    EXPECT_FALSE(std::filesystem::exists(target.string() + ".bak"));
  });
}

TEST(PageInWindow, ExternalLinksGoToTheOpenerAndOthersStayInTheView) {
  LiveApp app;
  app.run([](LiveApp& live) {
    // The click is dispatched as cancelable, so followed reports whether anything cancelled it.
    const auto clicked = live.eval(R"(
      const link = document.createElement('a');
      link.href = 'https://example.com/?q=50%off';
      link.target = '_blank';
      link.textContent = 'pricing';
      document.body.append(link);
      const followed = link.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}));
      return {followed, href: location.href};)");
    // The opener's script cancelled the click, so the view never navigates.
    EXPECT_EQ(clicked, json({{"followed", false}, {"href", "webui://localhost/index.html"}}));
    // The opener's record fills in later than the click, so the test waits for it.
    EXPECT_TRUE(live.wait_until([&] { return !live.opener().opened.empty(); }));
    EXPECT_EQ(live.opener().opened, std::vector<std::string>{"https://example.com/?q=50%off"});
    EXPECT_STREQ(webkit_web_view_get_uri(live.web_view()), "webui://localhost/index.html");

    // A link inside the webui scheme is not cancelled; the view itself navigates to it, and the
    // opener gets no second entry.
    live.eval(R"(
      const link = document.createElement('a');
      link.href = 'webui://localhost/settings';
      document.body.append(link);
      link.click();
      return true;)");
    EXPECT_TRUE(live.wait_until([&] {
      const char* uri = webkit_web_view_get_uri(live.web_view());
      return uri != nullptr && std::string(uri) == "webui://localhost/settings";
    }));
    EXPECT_EQ(live.opener().opened.size(), 1u);
  });
}

TEST(PageInWindow, CallsGoOverTheMessageChannelOnceTheSchemeIsBlocked) {
  LiveApp app;
  app.run([](LiveApp& live) {
    // connect-src 'self' blocks fetches to ipc:, so the bridge's calls must go over the message
    // channel. Exactly one violation shows that the scheme was tried once and not again for the
    // later calls.
    const auto outcome = live.eval(R"(
      // Only the bridge's own calls count: the page may meet the new policy elsewhere too.
      let blocked = 0;
      document.addEventListener('securitypolicyviolation', (event) => {
        if (event.blockedURI.startsWith('ipc:')) blocked += 1;
      });
      const policy = document.createElement('meta');
      policy.httpEquiv = 'Content-Security-Policy';
      policy.content = "connect-src 'self'";
      document.head.append(policy);
      const first = await __HOST_BRIDGE__.invoke('greet', {name: 'Ada'});
      const refused = await __HOST_BRIDGE__.invoke('dialog|show_confirm_dialog', {message: 'x'})
          .catch((e) => e);
      const second = await __HOST_BRIDGE__.invoke('greet', {name: 'Bo'});
      return {first, refused, second, blocked};)");
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ((*outcome)["blocked"], 1) << "the scheme was not blocked, or was tried again";
    EXPECT_EQ((*outcome)["second"], "Hello, Bo! This greeting comes from the desktop host.");
    EXPECT_EQ((*outcome)["first"], "Hello, Ada! This greeting comes from the desktop host.");
    // The rejection's value is the refusal text itself, as a plain string.
    EXPECT_EQ((*outcome)["refused"], "Command dialog|show_confirm_dialog not allowed by ACL");
  });
}

}  // namespace
}  // namespace tallyvane::testing
