// animj-frames-video --verify: a film the film maker made, decoded
// through FFmpeg's libraries and held to its movie frame by frame.
//
//   animj-frames-video --verify [--rate R] [--] MOVIE FILM
//
// Every frame of the film is compared with the movie's frame, made by the
// core's frame run as the converter makes it, at the film's own size: as
// it is, with the black column or row an MP4 of odd size adds, or grown
// by nearest neighbour as a GIF or PNG of pixels that are not square is.
// A lossless film (FFV1, animated PNG, a GIF of a movie's own colours)
// must hold the very pixels; a lossy one (H.264, a GIF of a HAM movie,
// whose colours are chosen a frame at a time) must be like them, its
// brightness at a peak signal-to-noise ratio of at least kLeastLossyPsnr
// decibels: enough to tell another picture, not a small change.
//
// Each frame's start and duration are checked in the film's own time
// base, as the film maker rounds them (docs/timing.md): a film with
// timestamps (Matroska, MP4) by its starts, the last frame to the film's
// end; a GIF by its delays in hundredths (GifClock); an animated PNG by
// its delays, each within one unit of the demuxer's time base of the
// ticks it holds, a frame of more than 65535 ticks as its pieces.
//
// Status 0 with one line on standard output when every frame agrees; 1
// with one line on standard error for the first difference, or for a
// movie or film that cannot be read; 2 for a command line it does not take.
#pragma once

#include <string>
#include <vector>

inline constexpr double kLeastLossyPsnr = 20.0;

// The whole command; `arguments` as main has them, "--verify" at [1].
int verify_film_command(const std::vector<std::string>& arguments);
