#include "platform/gtk/gtk_stream.h"

#include <fcntl.h>
#include <gio/gunixinputstream.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// A stream that gives at most a few bytes a read, as a body arriving in pieces does.
struct TrickleStream {
  GInputStream parent;
  const std::string* text;
  std::size_t at;
};
struct TrickleStreamClass {
  GInputStreamClass parent;
};
G_DEFINE_TYPE(TrickleStream, trickle_stream, G_TYPE_INPUT_STREAM)

gssize trickle_read(GInputStream* base, void* buffer, gsize count, GCancellable*, GError**) {
  auto* self = reinterpret_cast<TrickleStream*>(base);
  const std::size_t n = std::min<std::size_t>({count, 1000, self->text->size() - self->at});
  std::memcpy(buffer, self->text->data() + self->at, n);
  self->at += n;
  return static_cast<gssize>(n);
}
void trickle_stream_class_init(TrickleStreamClass* type) {
  G_INPUT_STREAM_CLASS(type)->read_fn = trickle_read;
}
void trickle_stream_init(TrickleStream*) {}

// A body that arrives a little at a time is read whole, through the stack buffer and
// past it, and a part still ends exactly at its size.
TEST(ReadStream, ShortReadsAddUpToTheBody) {
  std::string text(200000, 'x');
  for (std::size_t i = 0; i < text.size(); i += 997) text[i] = static_cast<char>('a' + i % 26);
  auto* stream = static_cast<TrickleStream*>(g_object_new(trickle_stream_get_type(), nullptr));
  stream->text = &text;
  std::vector<std::uint8_t> out;
  ASSERT_TRUE(read_stream_part(G_INPUT_STREAM(stream), 65536, out).has_value());
  EXPECT_EQ(out.size(), 65536u);
  ASSERT_TRUE(read_stream_part(G_INPUT_STREAM(stream), SIZE_MAX, out).has_value());
  EXPECT_EQ(std::string(out.begin(), out.end()), text);
  g_object_unref(stream);
}

// Bodies around the sizes where the reading changes its room are read whole, in a
// first part and the rest; one that fills its room exactly stays in that room rather
// than being moved into one twice its size to find its end.
TEST(ReadStream, BodiesAroundRoomSizesAreReadWholeAndFit) {
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{16384}, std::size_t{16385}, std::size_t{65536},
        std::size_t{65537}, std::size_t{1} << 20, (std::size_t{1} << 20) + 3}) {
    std::string text(size, 'x');
    for (std::size_t i = 0; i < size; i += 4093) text[i] = static_cast<char>('a' + i % 26);
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    std::vector<std::uint8_t> out;
    ASSERT_TRUE(read_stream_part(stream, 65536, out).has_value()) << size;
    EXPECT_EQ(out.size(), std::min<std::size_t>(size, 65536)) << size;
    ASSERT_TRUE(read_stream_part(stream, SIZE_MAX, out).has_value()) << size;
    g_object_unref(stream);
    g_bytes_unref(bytes);
    EXPECT_EQ(std::string(out.begin(), out.end()), text) << size;
    if (size == (std::size_t{1} << 20)) {
      EXPECT_LT(out.capacity(), 2 * size);
    }
  }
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
