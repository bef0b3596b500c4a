// Build-time helper: decodes a PNG of a known size into 8-bit RGBA pixels and writes
// them as a C++ source defining kelvora::shell::kEmbeddedIconRgba.
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 5) {
    (void)std::fprintf(stderr, "usage: png_to_rgba <in.png> <width> <height> <out.cpp>\n");
    return 2;
  }
  const unsigned width = static_cast<unsigned>(std::strtoul(argv[2], nullptr, 10));
  const unsigned height = static_cast<unsigned>(std::strtoul(argv[3], nullptr, 10));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, argv[1]) == 0) {
    (void)std::fprintf(stderr, "png_to_rgba: %s: %s\n", argv[1], image.message);
    return 1;
  }
  if (image.width != width || image.height != height) {
    (void)std::fprintf(stderr, "png_to_rgba: %s is %ux%u, expected %ux%u\n", argv[1], image.width,
                       image.height, width, height);
    png_image_free(&image);
    return 1;
  }
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    (void)std::fprintf(stderr, "png_to_rgba: %s: %s\n", argv[1], image.message);
    return 1;
  }

  std::string out;
  out += "// Generated from icons/32x32.png while building; do not edit.\n";
  out += "#include \"src/embedded_icon.h\"\n\n";
  out += "namespace kelvora::shell {\n\n";
  out += "const std::array<std::uint8_t, kEmbeddedIconBytes> kEmbeddedIconRgba = {\n";
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    out += std::to_string(pixels[i]);
    out += (i + 1) % 16 == 0 ? ",\n" : ", ";
  }
  out += "};\n\n}  // namespace kelvora::shell\n";

  std::ofstream file(argv[4], std::ios::binary | std::ios::trunc);
  file << out;
  if (!file) {
    (void)std::fprintf(stderr, "png_to_rgba: cannot write %s\n", argv[4]);
    return 1;
  }
  return 0;
}
