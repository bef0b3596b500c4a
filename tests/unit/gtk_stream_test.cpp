#include "platform/gtk/gtk_stream.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>

#include <string>

namespace kelvora::platform::gtk {
namespace {

TEST(ReadStream, ReadsToTheEndAcrossChunks) {
  const std::string text(40000, 'x');
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  auto body = read_stream(stream);
  g_object_unref(stream);
  g_bytes_unref(bytes);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(std::string(body->begin(), body->end()), text);
}

// A read that fails half way must not hand on the part that arrived as if it were
// the whole body.
TEST(ReadStream, AFailedReadIsAnError) {
  const int fd = open("/", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  GInputStream* stream = g_unix_input_stream_new(fd, TRUE);
  auto body = read_stream(stream);
  g_object_unref(stream);
  ASSERT_FALSE(body.has_value());
  EXPECT_TRUE(body.error().message.starts_with("failed to read the request body: "))
      << body.error().message;
}

}  // namespace
}  // namespace kelvora::platform::gtk
