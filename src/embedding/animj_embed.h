/* The embedding interface as C functions over an opaque session, for the
 * WebAssembly module (the page's worker calls these) and any other host
 * that cannot take C++ records. Each call is a step of embedded_movie.h:
 *
 *   AnimjSession* s = animj_session_new();
 *   memcpy(animj_input(s, size), file_bytes, size);
 *   if (animj_open(s, "walk.anim") == 0)          // animj_text(s): the summary
 *     while (animj_next_frame(s))                 // animj_bmp(s), animj_rgba(s)
 *       ...;
 *   animj_session_free(s);
 *
 * Texts are UTF-8 and stay valid until the next call that returns a text;
 * the frame's BMP bytes until the frame after next; the RGBA pixels until
 * the next animj_rgba or animj_input. */
#ifndef ANIMJ_EMBED_H
#define ANIMJ_EMBED_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct AnimjSession AnimjSession;

AnimjSession* animj_session_new(void);
void animj_session_free(AnimjSession* session);

/* A buffer of `size` bytes for the movie file, replacing any movie the
 * session held; null when memory is short. */
uint8_t* animj_input(AnimjSession* session, uint32_t size);

/* Loads the bytes given to animj_input, then lets them go. Returns the
 * status (0 ready, 1 not loaded, 2 no memory for the images); animj_text
 * gives the program's text for it and animj_load_code the loader's code. */
int animj_open(AnimjSession* session, const char* file_name);
const char* animj_text(AnimjSession* session);
int animj_load_code(AnimjSession* session);

uint32_t animj_width(AnimjSession* session);
uint32_t animj_height(AnimjSession* session);
uint32_t animj_x_aspect(AnimjSession* session);
uint32_t animj_y_aspect(AnimjSession* session);
int32_t animj_frame_count(AnimjSession* session);
int32_t animj_delta_count(AnimjSession* session);

/* The next frame in play order: 1, or 0 after the last. animj_frame gives
 * its number (from 1), animj_rewind goes back to before frame 1. */
int animj_next_frame(AnimjSession* session);
int32_t animj_frame(AnimjSession* session);
int animj_rewind(AnimjSession* session);

/* The current frame as its BMP file, and as rows of red, green, blue, 255
 * (width x height x 4 bytes, top row first; null when memory is short). */
const uint8_t* animj_bmp(AnimjSession* session);
uint32_t animj_bmp_size(AnimjSession* session);
const uint8_t* animj_rgba(AnimjSession* session);
/* The CRC-32 of the current frame's BMP file, as a ZIP archive records it. */
uint32_t animj_bmp_crc32(AnimjSession* session);

/* Frame k's duration in ticks and its listing line. */
int32_t animj_duration(AnimjSession* session, int32_t frame);
const char* animj_listing_line(AnimjSession* session, int32_t frame);

/* The output names: the base from a movie's file name, and the frame and
 * listing names the program gives that base. */
const char* animj_base_name(AnimjSession* session, const char* file_name);
const char* animj_frame_name(AnimjSession* session, const char* base, int32_t frame);
const char* animj_listing_name(AnimjSession* session, const char* base);

#ifdef __cplusplus
}
#endif

#endif
