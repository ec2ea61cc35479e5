/* The embedding interface as C functions over an opaque session, for the
 * WebAssembly module (the page's worker calls these) and any other host
 * that cannot take C++ records. Each call is a step of embedded_movie.h:
 *
 *   AnimjSession* s = animj_session_new();
 *   memcpy(animj_input(s, size), file_bytes, size);
 *   if (animj_open(s, "walk.anim") == ANIMJ_READY) {  // animj_text(s): the summary
 *     AnimjFacts facts;
 *     animj_facts(s, &facts);                         // facts.width, facts.frames ...
 *     while (animj_next_frame(s))                     // animj_bmp(s), animj_rgba(s)
 *       ...;
 *   }
 *   animj_session_free(s);
 *
 * A movie that does not load (ANIMJ_NOT_LOADED) is opened again through
 * the salvage, which recovers what a damaged file still holds, by giving
 * its bytes to animj_input once more and calling animj_open_salvaged.
 *
 * Texts are UTF-8 and stay valid until the next call that returns a text;
 * the frame's BMP bytes until the frame after next; the RGBA pixels until
 * the next animj_rgba or animj_input; the listing until the next
 * animj_listing or animj_input.
 *
 * Every function is exported from the WebAssembly module by its mark
 * here (ANIMJ_API), so this header is the one list of what the module
 * offers. */
#ifndef ANIMJ_EMBED_H
#define ANIMJ_EMBED_H

#include <stdint.h>

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#define ANIMJ_API EMSCRIPTEN_KEEPALIVE
#else
#define ANIMJ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AnimjSession AnimjSession;

/* How animj_open went (and what a host reports when animj_input fails). */
enum AnimjStatus {
  ANIMJ_READY = 0,           /* the frames can be made */
  ANIMJ_NOT_LOADED = 1,      /* the movie did not load: AnimjFacts.load_code, animj_detail */
  ANIMJ_NO_IMAGES = 2,       /* loaded, but there is no memory for its images */
  ANIMJ_INPUT_TOO_LARGE = 3, /* the file's bytes could not be held */
  ANIMJ_NOT_RECOVERED = 4    /* salvaged, nothing could be recovered: animj_salvage_reason */
};

ANIMJ_API AnimjSession* animj_session_new(void);
ANIMJ_API void animj_session_free(AnimjSession* session);

/* A block of `size` bytes for the movie file, replacing any movie the
 * session held; null when memory is short (ANIMJ_INPUT_TOO_LARGE). The
 * host writes the file into it, and the movie that opens keeps the block
 * itself as its file's bytes: they are not copied again. */
ANIMJ_API uint8_t* animj_input(AnimjSession* session, uint32_t size);

/* Loads the bytes given to animj_input, which the session then no longer
 * holds apart from the movie. Returns an AnimjStatus. animj_text gives
 * the program's text for it (the summary, or the four lines of a failed
 * load), animj_detail what the loader found ("" when it loaded),
 * animj_report the text with the detail as a fifth line, and
 * AnimjFacts.load_code the loader's code. */
ANIMJ_API int animj_open(AnimjSession* session, const char* file_name);
ANIMJ_API const char* animj_text(AnimjSession* session);
ANIMJ_API const char* animj_detail(AnimjSession* session);
ANIMJ_API const char* animj_report(AnimjSession* session);

/* Opens the bytes given to animj_input through the salvage, then lets
 * them go: the movie the damaged file still holds, whose frames are the
 * files the salvage program writes, played and saved as any other.
 * Returns an AnimjStatus. animj_text gives what the salvage program prints
 * before its question (the summary and the salvage's lines, or the lines
 * that say nothing can be recovered and why), animj_report the same,
 * animj_detail and AnimjFacts.load_code what the converter's load gave.
 * animj_salvage_lines gives the salvage's lines of what is recovered and
 * what is lost ("" for a movie that loads whole), animj_salvage_reason why
 * nothing could be recovered (ANIMJ_NOT_RECOVERED; "" otherwise). Both
 * are "" after animj_open. */
ANIMJ_API int animj_open_salvaged(AnimjSession* session, const char* file_name);
ANIMJ_API const char* animj_salvage_lines(AnimjSession* session);
ANIMJ_API const char* animj_salvage_reason(AnimjSession* session);

/* The movie's facts after an opening, in one record. Every field has a
 * fixed width and sits at the offset beside it, in bytes from the record's
 * start, on every platform, so that a host without C's records (the page
 * reads the WebAssembly module's memory, little-endian) reads each at its
 * offset; the record is 112 bytes. The texts are ended by a zero byte
 * within their field. After an opening that gave no movie, the sizes and
 * counts are 0. */
typedef struct AnimjFacts {
  int32_t status;          /*   0: the last opening's AnimjStatus */
  int32_t load_code;       /*   4: the loader's code, 0 when the movie loaded */
  uint32_t width;          /*   8 */
  uint32_t height;         /*  12 */
  uint32_t planes;         /*  16 */
  uint32_t view_modes;     /*  20: the CAMG word */
  int32_t palette_count;   /*  24 */
  uint32_t pixel_x;        /*  28: the pixel shape, width : height in lowest terms */
  uint32_t pixel_y;        /*  32 */
  uint32_t tick_rate;      /*  36: 50 or 60 ticks a second */
  int32_t frames;          /*  40 */
  int32_t deltas;          /*  44 */
  double total_ticks;      /*  48: the movie's ticks, a whole number (docs/timing.md) */
  int32_t timing_fits;     /*  56: 1 when the film makers can time the movie */
  char mode[24];           /*  60: "HAM", "Extra Halfbright" or "indexed color" */
  char shape_source[16];   /*  84: what told the shape: "bmhd", "camg", "camg+page" or "page" */
  char rate_source[12];    /* 100: what told the rate: "camg" or "page" */
} AnimjFacts;

/* Fills `facts` with the session's. */
ANIMJ_API void animj_facts(AnimjSession* session, AnimjFacts* facts);

/* The next frame in play order: 1, or 0 after the last. animj_frame gives
 * its number (from 1), animj_rewind goes back to before frame 1. */
ANIMJ_API int animj_next_frame(AnimjSession* session);
ANIMJ_API int32_t animj_frame(AnimjSession* session);
ANIMJ_API int animj_rewind(AnimjSession* session);

/* The current frame as its BMP file, and as rows of red, green, blue, 255
 * (width x height x 4 bytes, top row first; null when there is no current
 * frame or memory is short; a picture of no rows gives an empty, non-null
 * buffer). */
ANIMJ_API const uint8_t* animj_bmp(AnimjSession* session);
ANIMJ_API uint32_t animj_bmp_size(AnimjSession* session);
ANIMJ_API const uint8_t* animj_rgba(AnimjSession* session);
/* The CRC-32 of the current frame's BMP file, as a ZIP archive records it. */
ANIMJ_API uint32_t animj_bmp_crc32(AnimjSession* session);

/* Frame k's duration in ticks and its listing line; the whole listing as
 * the program writes it on Linux, its size and CRC-32 (null when memory is
 * short). */
ANIMJ_API int32_t animj_duration(AnimjSession* session, int32_t frame);
ANIMJ_API const char* animj_listing_line(AnimjSession* session, int32_t frame);
ANIMJ_API const uint8_t* animj_listing(AnimjSession* session);
ANIMJ_API uint32_t animj_listing_size(AnimjSession* session);
ANIMJ_API uint32_t animj_listing_crc32(AnimjSession* session);

/* Timing (docs/timing.md), exact: whole numbers held in doubles. The start
 * of frame k in ticks, T(k) for k from 1 to frames + 1 (the end); the same
 * in `unit` per second at `rate` ticks a second, rounded half up; the frame
 * shown at a tick (the movie's ticks, and whether the film makers can time
 * it, are in AnimjFacts). animj_gif_delay gives frame k's GIF delay in
 * hundredths at `rate`: asked for frames 1, 2, 3 ... in turn it costs one
 * step each. */
ANIMJ_API double animj_start_tick(AnimjSession* session, int32_t frame);
ANIMJ_API double animj_start_in(AnimjSession* session, int32_t frame, uint32_t rate, uint32_t unit);
ANIMJ_API int32_t animj_frame_at_tick(AnimjSession* session, double tick);
ANIMJ_API int32_t animj_gif_delay(AnimjSession* session, int32_t frame, uint32_t rate);

/* The output names: the base from a movie's file name, and the frame and
 * listing names the program gives that base. */
ANIMJ_API const char* animj_base_name(AnimjSession* session, const char* file_name);
ANIMJ_API const char* animj_frame_name(AnimjSession* session, const char* base, int32_t frame);
ANIMJ_API const char* animj_listing_name(AnimjSession* session, const char* base);

/* A picture at its pixel shape x : y, as the film maker stretches it: the
 * size it is shown at with square pixels (the longer side grown, rounded
 * half up), the display size a film of the picture's own size carries (in
 * the exact ratio width * x : height * y), and the picture's column (or
 * row) that column `i` of a shown side of `shown` takes from a side of
 * `picture` (the one its centre falls in). */
ANIMJ_API uint32_t animj_shown_width(uint32_t width, uint32_t height, uint32_t x, uint32_t y);
ANIMJ_API uint32_t animj_shown_height(uint32_t width, uint32_t height, uint32_t x, uint32_t y);
ANIMJ_API uint32_t animj_display_width(uint32_t width, uint32_t height, uint32_t x, uint32_t y);
ANIMJ_API uint32_t animj_display_height(uint32_t width, uint32_t height, uint32_t x, uint32_t y);
ANIMJ_API uint32_t animj_nearest(uint32_t i, uint32_t shown, uint32_t picture);

/* The limits of a GIF and of timing, and the words that refuse a movie past
 * them (lower-case, without a closing point): a GIF's largest side and why
 * a picture of that shown size makes none; why a movie whose ticks add up
 * to more than the film makers time (AnimjFacts.timing_fits 0) makes no
 * GIF or film. */
ANIMJ_API uint32_t animj_gif_largest_side(void);
ANIMJ_API const char* animj_gif_too_large_text(AnimjSession* session, uint32_t width, uint32_t height);
ANIMJ_API const char* animj_too_long_text(AnimjSession* session);

/* The play-only step: the next frame in play order played without being
 * made, for a host that starts at a later frame (a share of a pooled
 * archive): 1, or 0 after the last. animj_frame counts it; animj_bmp and
 * animj_rgba give nothing until animj_next_frame makes the frame after it,
 * which costs what it would have cost after the frames before it were
 * made. */
ANIMJ_API int animj_play_frame(AnimjSession* session);

#ifdef __cplusplus
}
#endif

#endif
