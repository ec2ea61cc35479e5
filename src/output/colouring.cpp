// Pixel values and their colours. A picture row is `nPlanes` plane rows;
// bit 7 - x % 8 of byte x / 8 of plane k is bit k of pixel x's value. An
// indexed value is a palette entry (Extra Halfbright pictures have had the
// half-bright copies added to the palette by the loader). A HAM value's
// low bits are its data (4 bits with up to 6 planes, 6 bits with 7 or 8)
// and the bits above them its control:
//
//   control 0   the palette colour of the data
//   control 1   the previous pixel's colour with blue set from the data
//   control 2   ... with red set         control 3   ... with green set
//
// where a component set from d data bits is d repeated from the top of the
// byte, and the previous colour of a row's first pixel is black. Both
// rules become tables of 256 words once per movie (make_pixel_colours), so
// that colouring a pixel is one or two look-ups.
#include "output/colouring.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "output/scalar_plane_conversion.h"

// The vector path is built with SSSE3 whatever the build's baseline, and
// taken only where the processor has it: every x86-64 processor runs the
// program, and those since about 2006 convert sixteen columns a step.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ANIMJ_SSSE3_PATH 1
#include <tmmintrin.h>
#define ANIMJ_SSSE3 [[gnu::target("ssse3")]]
#endif

// WebAssembly's 128-bit vectors, in a module built for them (-msimd128):
// the same sixteen columns a step as the SSSE3 path.
#if defined(__wasm_simd128__)
#define ANIMJ_WASM_SIMD_PATH 1
#include <wasm_simd128.h>
#endif

namespace {

#if defined(ANIMJ_SSSE3_PATH)
// Asked once, as the program starts (before main, so before any frame).
const bool processor_has_ssse3 = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("ssse3") != 0;
}();

// Sixteen byte columns, 128 pixel values. The plane bytes are first
// regrouped so that each 64-bit lane holds one column's eight plane bytes
// (plane k in byte k), then each lane's 8 x 8 bit matrix is transposed in
// three exchange steps: afterwards byte b holds bit b of every plane, the
// value of pixel 7 - b, so a byte reversal puts the leftmost pixel first.
ANIMJ_SSSE3 void sixteen_columns(const std::uint8_t* const planes[8], std::size_t c, std::uint8_t* out) {
  __m128i p[8];
  for (int k = 0; k < 8; ++k) p[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(planes[k] + c));
  const __m128i a0 = _mm_unpacklo_epi8(p[0], p[1]), a1 = _mm_unpackhi_epi8(p[0], p[1]);
  const __m128i a2 = _mm_unpacklo_epi8(p[2], p[3]), a3 = _mm_unpackhi_epi8(p[2], p[3]);
  const __m128i a4 = _mm_unpacklo_epi8(p[4], p[5]), a5 = _mm_unpackhi_epi8(p[4], p[5]);
  const __m128i a6 = _mm_unpacklo_epi8(p[6], p[7]), a7 = _mm_unpackhi_epi8(p[6], p[7]);
  const __m128i b0 = _mm_unpacklo_epi16(a0, a2), b1 = _mm_unpackhi_epi16(a0, a2);
  const __m128i b2 = _mm_unpacklo_epi16(a1, a3), b3 = _mm_unpackhi_epi16(a1, a3);
  const __m128i b4 = _mm_unpacklo_epi16(a4, a6), b5 = _mm_unpackhi_epi16(a4, a6);
  const __m128i b6 = _mm_unpacklo_epi16(a5, a7), b7 = _mm_unpackhi_epi16(a5, a7);
  __m128i q[8] = {_mm_unpacklo_epi32(b0, b4), _mm_unpackhi_epi32(b0, b4), _mm_unpacklo_epi32(b1, b5),
                  _mm_unpackhi_epi32(b1, b5), _mm_unpacklo_epi32(b2, b6), _mm_unpackhi_epi32(b2, b6),
                  _mm_unpacklo_epi32(b3, b7), _mm_unpackhi_epi32(b3, b7)};
  const __m128i m1 = _mm_set1_epi64x(0x00AA00AA00AA00AALL);
  const __m128i m2 = _mm_set1_epi64x(0x0000CCCC0000CCCCLL);
  const __m128i m3 = _mm_set1_epi64x(0x00000000F0F0F0F0LL);
  const __m128i reverse = _mm_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  for (int i = 0; i < 8; ++i) {
    __m128i x = q[i];
    __m128i t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, 7)), m1);
    x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi64(t, 7)));
    t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, 14)), m2);
    x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi64(t, 14)));
    t = _mm_and_si128(_mm_xor_si128(x, _mm_srli_epi64(x, 28)), m3);
    x = _mm_xor_si128(x, _mm_xor_si128(t, _mm_slli_epi64(t, 28)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), _mm_shuffle_epi8(x, reverse));
  }
}

// Whole steps of sixteen columns, then one more step that ends at the
// span's end (or begins where the row allows), over columns already done
// or beside the span: their values come out the same. The row has at
// least sixteen columns and the span at least one.
ANIMJ_SSSE3 void planes_to_values_ssse3(const std::uint8_t* const planes[8], std::size_t first_column,
                                        std::size_t end_column, std::size_t row_columns, std::uint8_t* values) {
  std::size_t c = first_column;
  for (; c + 16 <= end_column; c += 16) sixteen_columns(planes, c, values + 8 * c);
  if (c < end_column) {
    const std::size_t last = std::min(c, row_columns - 16);
    sixteen_columns(planes, last, values + 8 * last);
  }
}
#endif

#if defined(ANIMJ_WASM_SIMD_PATH)
// sixteen_columns with WebAssembly's vectors: the byte interleaves are
// shuffles, and the 8 x 8 bit transposes the same exchange steps on the
// two 64-bit lanes.
void sixteen_columns_wasm(const std::uint8_t* const planes[8], std::size_t c, std::uint8_t* out) {
  v128_t p[8];
  for (int k = 0; k < 8; ++k) p[k] = wasm_v128_load(planes[k] + c);
  const auto lo8 = [](v128_t a, v128_t b) {
    return wasm_i8x16_shuffle(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
  };
  const auto hi8 = [](v128_t a, v128_t b) {
    return wasm_i8x16_shuffle(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
  };
  const auto lo16 = [](v128_t a, v128_t b) { return wasm_i16x8_shuffle(a, b, 0, 8, 1, 9, 2, 10, 3, 11); };
  const auto hi16 = [](v128_t a, v128_t b) { return wasm_i16x8_shuffle(a, b, 4, 12, 5, 13, 6, 14, 7, 15); };
  const auto lo32 = [](v128_t a, v128_t b) { return wasm_i32x4_shuffle(a, b, 0, 4, 1, 5); };
  const auto hi32 = [](v128_t a, v128_t b) { return wasm_i32x4_shuffle(a, b, 2, 6, 3, 7); };
  const v128_t a0 = lo8(p[0], p[1]), a1 = hi8(p[0], p[1]);
  const v128_t a2 = lo8(p[2], p[3]), a3 = hi8(p[2], p[3]);
  const v128_t a4 = lo8(p[4], p[5]), a5 = hi8(p[4], p[5]);
  const v128_t a6 = lo8(p[6], p[7]), a7 = hi8(p[6], p[7]);
  const v128_t b0 = lo16(a0, a2), b1 = hi16(a0, a2);
  const v128_t b2 = lo16(a1, a3), b3 = hi16(a1, a3);
  const v128_t b4 = lo16(a4, a6), b5 = hi16(a4, a6);
  const v128_t b6 = lo16(a5, a7), b7 = hi16(a5, a7);
  const v128_t q[8] = {lo32(b0, b4), hi32(b0, b4), lo32(b1, b5), hi32(b1, b5),
                       lo32(b2, b6), hi32(b2, b6), lo32(b3, b7), hi32(b3, b7)};
  const v128_t m1 = wasm_i64x2_splat(0x00AA00AA00AA00AALL);
  const v128_t m2 = wasm_i64x2_splat(0x0000CCCC0000CCCCLL);
  const v128_t m3 = wasm_i64x2_splat(0x00000000F0F0F0F0LL);
  for (int i = 0; i < 8; ++i) {
    v128_t x = q[i];
    v128_t t = wasm_v128_and(wasm_v128_xor(x, wasm_u64x2_shr(x, 7)), m1);
    x = wasm_v128_xor(x, wasm_v128_xor(t, wasm_i64x2_shl(t, 7)));
    t = wasm_v128_and(wasm_v128_xor(x, wasm_u64x2_shr(x, 14)), m2);
    x = wasm_v128_xor(x, wasm_v128_xor(t, wasm_i64x2_shl(t, 14)));
    t = wasm_v128_and(wasm_v128_xor(x, wasm_u64x2_shr(x, 28)), m3);
    x = wasm_v128_xor(x, wasm_v128_xor(t, wasm_i64x2_shl(t, 28)));
    wasm_v128_store(out + 16 * i, wasm_i8x16_shuffle(x, x, 7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8));
  }
}

// As planes_to_values_ssse3.
void planes_to_values_wasm(const std::uint8_t* const planes[8], std::size_t first_column, std::size_t end_column,
                           std::size_t row_columns, std::uint8_t* values) {
  std::size_t c = first_column;
  for (; c + 16 <= end_column; c += 16) sixteen_columns_wasm(planes, c, values + 8 * c);
  if (c < end_column) {
    const std::size_t last = std::min(c, row_columns - 16);
    sixteen_columns_wasm(planes, last, values + 8 * last);
  }
}
#endif

// HAM's scaled component: the d data bits repeated from the top of a byte.
std::uint32_t scaled(unsigned d, int data_bits) {
  const unsigned t = d << (8 - data_bits);
  return (t | (t >> data_bits)) & 0xFF;
}

}  // namespace

void planes_to_values_scalar(const std::uint8_t* const planes[8], std::size_t first_column,
                             std::size_t end_column, std::uint8_t* values) {
  for (std::size_t c = first_column; c < end_column; ++c) {
    const std::uint64_t eight = column_pixel_values([&](std::size_t k) { return planes[k][c]; });
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(values + 8 * c, &eight, 8);  // the lowest byte first
    } else {
      for (std::size_t m = 0; m < 8; ++m) values[8 * c + m] = static_cast<std::uint8_t>(eight >> (8 * m));
    }
  }
}

void planes_to_values(const std::uint8_t* const planes[8], std::size_t first_column, std::size_t end_column,
                      std::size_t row_columns, std::uint8_t* values) {
#if defined(ANIMJ_SSSE3_PATH)
  if (processor_has_ssse3 && row_columns >= 16 && first_column < end_column) {
    planes_to_values_ssse3(planes, first_column, end_column, row_columns, values);
    return;
  }
#elif defined(ANIMJ_WASM_SIMD_PATH)
  if (row_columns >= 16 && first_column < end_column) {
    planes_to_values_wasm(planes, first_column, end_column, row_columns, values);
    return;
  }
#else
  (void)row_columns;
#endif
  planes_to_values_scalar(planes, first_column, end_column, values);
}

PixelColours make_pixel_colours(const Movie& movie) {
  PixelColours colours;
  colours.ham = (movie.view_modes & MODE_HAM) != 0;
  const std::size_t count = std::min<std::size_t>(256, static_cast<std::size_t>(std::max(movie.palette_count, 0)));
  for (std::size_t v = 0; v < count; ++v) {
    const std::uint8_t* entry = movie.palette.data() + 3 * v;
    colours.palette[v] = std::uint32_t{entry[2]} | std::uint32_t{entry[1]} << 8 | std::uint32_t{entry[0]} << 16;
  }
  if (colours.ham) {
    // The control table above: what each value keeps of the previous
    // colour and what it sets.
    const int data_bits = movie.bmhd.nPlanes <= 6 ? 4 : 6;
    for (unsigned v = 0; v < 256; ++v) {
      const unsigned d = v & ((1u << data_bits) - 1);
      const std::uint32_t s = scaled(d, data_bits);
      switch (v >> data_bits) {
        case 0: colours.keep[v] = 0; colours.set[v] = colours.palette[d]; break;
        case 1: colours.keep[v] = 0xFFFF00; colours.set[v] = s; break;
        case 2: colours.keep[v] = 0x00FFFF; colours.set[v] = s << 16; break;
        default: colours.keep[v] = 0xFF00FF; colours.set[v] = s << 8; break;
      }
    }
  }
  return colours;
}

namespace {

// Stores pixel x's three bytes, blue first. On a little-endian host all
// but the last pixel of a span are stored as a whole word, whose fourth
// byte the next pixel overwrites; elsewhere the three bytes are taken from
// the value one by one.
inline void store_last(std::uint8_t* row, std::size_t x, std::uint32_t colour) {
  row[3 * x] = static_cast<std::uint8_t>(colour);
  row[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
  row[3 * x + 2] = static_cast<std::uint8_t>(colour >> 16);
}
inline void store_word(std::uint8_t* row, std::size_t x, std::uint32_t colour) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(row + 3 * x, &colour, 4);
  } else {
    store_last(row, x, colour);
  }
}

// The pixel values at `values`, values + 1, values + 2 and values + 3, in
// bytes 0 to 3 of a word by value.
inline std::uint32_t four_values(const std::uint8_t* values) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t four;
    std::memcpy(&four, values, 4);
    return four;
  } else {
    return std::uint32_t{values[0]} | std::uint32_t{values[1]} << 8 | std::uint32_t{values[2]} << 16 |
           std::uint32_t{values[3]} << 24;
  }
}

}  // namespace

void colour_indexed(const PixelColours& colours, const std::uint8_t* values, std::size_t first, std::size_t end,
                    std::uint8_t* row) {
  if (first >= end) return;
  std::size_t x = first;
  for (; x + 4 < end; x += 4) {
    const std::uint32_t four = four_values(values + x);
    store_word(row, x, indexed_colour(colours, four & 0xFF));
    store_word(row, x + 1, indexed_colour(colours, four >> 8 & 0xFF));
    store_word(row, x + 2, indexed_colour(colours, four >> 16 & 0xFF));
    store_word(row, x + 3, indexed_colour(colours, four >> 24));
  }
  for (; x + 1 < end; ++x) store_word(row, x, indexed_colour(colours, values[x]));
  store_last(row, x, indexed_colour(colours, values[x]));
}

void colour_ham(const PixelColours& colours, const std::uint8_t* values, std::size_t first, std::size_t end,
                std::uint32_t previous, std::uint8_t* row) {
  if (first >= end) return;
  std::uint32_t colour = previous;
  std::size_t x = first;
  for (; x + 1 < end; ++x) {
    colour = ham_colour(colours, colour, values[x]);
    store_word(row, x, colour);
  }
  store_last(row, x, ham_colour(colours, colour, values[x]));
}
