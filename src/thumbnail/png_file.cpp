// The PNG encoding. libpng reports an error by a longjmp back to the
// setjmp of the call that began the encoding, so that call holds nothing
// that needs a destructor between the two, and no C++ exception crosses
// the library: the write callback catches a failed allocation and turns it
// into a libpng error after its catch has ended.
#include "thumbnail/png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

struct Encoding {
  std::vector<std::uint8_t>* png = nullptr;
  char problem[200] = "";
};

void note_problem(Encoding& encoding, const char* text) {
  std::strncpy(encoding.problem, text, sizeof encoding.problem - 1);
  encoding.problem[sizeof encoding.problem - 1] = '\0';
}

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  Encoding& encoding = *static_cast<Encoding*>(png_get_error_ptr(png));
  note_problem(encoding, message);
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_write(png_structp png, png_bytep data, png_size_t length) {
  Encoding& encoding = *static_cast<Encoding*>(png_get_io_ptr(png));
  bool held = true;
  try {
    encoding.png->insert(encoding.png->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    held = false;
  } catch (const std::length_error&) {
    held = false;
  }
  if (!held) png_error(png, "the memory for the PNG file could not be had");
}

void on_flush(png_structp) {}

// The steps that may longjmp, with only plain values in this frame.
bool write_rows(png_structp png, png_infop info, const ThumbnailPicture& picture) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, picture.width, picture.height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const std::size_t row_bytes = std::size_t{picture.width} * 3;
  for (std::uint32_t r = 0; r < picture.height; ++r) {
    png_write_row(png, picture.rgb.data() + r * row_bytes);
  }
  png_write_end(png, info);
  return true;
}

}  // namespace

int encode_png(const ThumbnailPicture& picture, std::vector<std::uint8_t>& png, std::string& problem) {
  png.clear();
  Encoding encoding;
  encoding.png = &png;
  png_structp writer = png_create_write_struct(PNG_LIBPNG_VER_STRING, &encoding, on_error, on_warning);
  png_infop info = writer ? png_create_info_struct(writer) : nullptr;
  bool written = false;
  if (info) {
    png_set_write_fn(writer, &encoding, on_write, on_flush);
    written = write_rows(writer, info, picture);
  } else {
    note_problem(encoding, "the memory for the PNG encoder could not be had");
  }
  png_destroy_write_struct(writer ? &writer : nullptr, info ? &info : nullptr);
  if (written) return 1;
  problem = encoding.problem;
  png.clear();
  return 0;
}
