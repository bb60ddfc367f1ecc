// Reading a call's body from the web view's stream: an error part-way is a
// failed read, never the end of the body (which once let a write replace the
// chosen file with the part that came before the error).
#include "shell/gtk/body_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "shell/gtk/g_object_ptr.h"

namespace {

// Hands out `prefix`, then fails.
struct FailingStream {
  // The GInputStream instance must come first, so the reinterpret_cast in failing_stream_read and
  // the G_INPUT_STREAM cast in the test reach the same object.
  GInputStream parent;
  const char* prefix;
  // Turns true on the first read, so the prefix is handed out at most once and every later read
  // fails.
  bool prefix_sent;
};
struct FailingStreamClass {
  GInputStreamClass parent_class;
};
G_DEFINE_TYPE(FailingStream, failing_stream, G_TYPE_INPUT_STREAM)

gssize failing_stream_read(GInputStream* stream, void* buffer, gsize count, GCancellable*,
                           GError** error) {
  auto* self = reinterpret_cast<FailingStream*>(stream);
  if (!self->prefix_sent) {
    self->prefix_sent = true;
    // A first read that asks for fewer bytes than the prefix gets only `count` of them, and the
    // next read fails all the same.
    const gsize size = std::min<gsize>(count, std::strlen(self->prefix));
    std::memcpy(buffer, self->prefix, size);
    return static_cast<gssize>(size);
  }
  // A GInputStream read reports failure by returning -1 with the error set, which keeps it apart
  // from the 0 that means the end.
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, "the page went away");
  return -1;
}

void failing_stream_class_init(FailingStreamClass* type) {
  G_INPUT_STREAM_CLASS(type)->read_fn = failing_stream_read;
}
void failing_stream_init(FailingStream* self) {
  self->prefix = "";
  self->prefix_sent = false;
}

}  // namespace

namespace tallyvane::shell::gtk {
namespace {

std::string text_of(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(BodyStream, ReadsToTheEndStopsAtTheLimitAndNeverTakesAnErrorForTheEnd) {
  const std::string body = "date,amount\n2026-01-01,12.50\n";
  struct Case {
    const char* name;
    bool fails;
    std::size_t limit;
    BodyRead expected;
    std::string kept;
  };
  const Case cases[] = {
      {"a whole body within the limit", false, 1024, BodyRead::whole, body},
      {"a body longer than the limit", false, 4, BodyRead::more, body},
      {"an error after part of the body", true, 1024, BodyRead::failed, "date,amount\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_object_ptr<GInputStream> stream;
    if (c.fails) {
      auto* failing = static_cast<FailingStream*>(g_object_new(failing_stream_get_type(), nullptr));
      failing->prefix = "date,amount\n";
      stream = adopt(G_INPUT_STREAM(failing));
    } else {
      // No destroy notify is given, so the stream reads straight from body, which lives until the
      // test ends.
      stream = adopt(g_memory_input_stream_new_from_data(body.data(),
                                                         static_cast<gssize>(body.size()), nullptr));
    }
    Bytes read;
    EXPECT_EQ(read_up_to(stream.get(), read, c.limit), c.expected);
    // With a limit of 4 on the 29-byte body, the reader may take a whole chunk past the limit, so
    // only the size is checked and kept goes unused.
    if (c.expected == BodyRead::more) {
      EXPECT_GE(read.size(), c.limit);
    } else {
      EXPECT_EQ(text_of(read), c.kept);
    }
  }
}

}  // namespace
}  // namespace tallyvane::shell::gtk
