// A listing's durations as times, by the rules of docs/timing.md, which the
// film companion follows too: ticks of 1/rate s (60, or 50 for PAL), each
// frame shown for at least one tick, times in a finer unit rounded half up
// from the exact start, GIF delays in hundredths between 2 and 65535.

// The ticks each frame is shown: max(d, 1).
export function shownTicks(durations) {
  return Array.from(durations, (d) => Math.max(d, 1));
}

// T(1) .. T(n+1): the start of each frame in ticks, then the end.
export function startTicks(durations) {
  const starts = [0];
  for (const shown of shownTicks(durations)) starts.push(starts[starts.length - 1] + shown);
  return starts;
}

// round(t * unit / rate), half up, exact for whole numbers of ticks: a
// movie has at most 32 769 frames of at most 32 767 ticks, so 2 t unit
// stays far below 2^53 for units up to microseconds.
export function ticksIn(t, rate, unit) {
  return Math.floor((2 * t * unit + rate) / (2 * rate));
}

// Each frame's start and the end in `unit` per second (1e6: microseconds,
// 1000: milliseconds); a frame's duration is the difference of two starts.
export function startsIn(durations, rate, unit) {
  return startTicks(durations).map((t) => ticksIn(t, rate, unit));
}

export const GIF_SHORTEST_DELAY = 2;
export const GIF_LONGEST_DELAY = 65535;

// Each frame's GIF delay in hundredths of a second.
export function gifDelays(durations, rate) {
  const ticks = startTicks(durations);
  const delays = [];
  let previous = 0;  // C(1) = 0
  for (let i = 1; i < ticks.length; i++) {
    const wanted = ticksIn(ticks[i], rate, 100);
    const start = Math.min(Math.max(wanted, previous + GIF_SHORTEST_DELAY), previous + GIF_LONGEST_DELAY);
    delays.push(start - previous);
    previous = start;
  }
  return delays;
}
