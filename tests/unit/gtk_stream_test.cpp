#include "platform/gtk/gtk_stream.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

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

// A part is appended and stops at `most`; a short part means the end.
TEST(ReadStream, PartsAppendUpToTheirSize) {
  std::string text(100000, 'x');
  text[0] = 'a';
  text[70000] = 'b';
  GBytes* bytes = g_bytes_new(text.data(), text.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  std::vector<std::uint8_t> out{'>'};
  ASSERT_TRUE(read_stream_part(stream, 70000, out).has_value());
  EXPECT_EQ(out.size(), 70001u);
  EXPECT_EQ(out[1], 'a');
  ASSERT_TRUE(read_stream_part(stream, SIZE_MAX, out).has_value());
  g_object_unref(stream);
  g_bytes_unref(bytes);
  EXPECT_EQ(std::string(out.begin() + 1, out.end()), text);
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
