// A film through the browser's encoders (WebCodecs), muxed by mediabunny
// as a stream: WebM (VP9, else VP8) written append-only, MP4 (H.264) as a
// fragmented file, so that no byte is written twice and the file can go
// out piece by piece. Each frame is given its own start and duration.
//
// The frames are the movie's own pixels, converted here to Y'CbCr with the
// BT.709 matrix in limited range and tagged so (primaries, transfer and
// matrix BT.709): a player decodes with the matrix the tags name and shows
// the BMP files' colours. The pixel shape goes in the container: each frame
// carries a display size in exactly the ratio of the picture at its shape
// (shape.js), from which mediabunny writes the MP4's pixel aspect box
// (pasp) and the WebM's DisplayWidth and DisplayHeight (as an aspect
// ratio, DisplayUnit 3).
//
// Every frame is decoded in the order it is shown: the H.264 is of the
// Constrained Baseline profile, which has no B-frames, so that the MP4's
// first frame starts at 0 and each frame at its own start, with no
// composition offsets for a player to get wrong. A picture of odd width or
// height is padded to even, a black column on the right and a black row at
// the bottom, where the encoder takes only even sizes.
import {
  Mp4OutputFormat,
  Output,
  QUALITY_HIGH,
  StreamTarget,
  VideoSample,
  VideoSampleSource,
  WebMOutputFormat,
  canEncodeVideo,
} from 'mediabunny';

import { displaySize } from './shape.js';

// The codecs of each kind of film (save-kinds.js), the first preferred.
const FILM_CODECS = {
  webm: ['vp9', 'vp8'],
  mp4: ['avc'],
};

// H.264's levels (its Table A-1): the most macroblocks a frame and a second
// each allows. A film's frames last at least one tick, so it shows at most
// 60 of them a second.
const AVC_LEVELS = [
  { level: 0x0a, frame: 99, second: 1485 },
  { level: 0x0b, frame: 396, second: 3000 },
  { level: 0x0c, frame: 396, second: 6000 },
  { level: 0x0d, frame: 396, second: 11880 },
  { level: 0x14, frame: 396, second: 11880 },
  { level: 0x15, frame: 792, second: 19800 },
  { level: 0x16, frame: 1620, second: 20250 },
  { level: 0x1e, frame: 1620, second: 40500 },
  { level: 0x1f, frame: 3600, second: 108000 },
  { level: 0x20, frame: 5120, second: 216000 },
  { level: 0x28, frame: 8192, second: 245760 },
  { level: 0x2a, frame: 8704, second: 522240 },
  { level: 0x32, frame: 22080, second: 589824 },
  { level: 0x33, frame: 36864, second: 983040 },
  { level: 0x34, frame: 36864, second: 2073600 },
  { level: 0x3c, frame: 139264, second: 4177920 },
  { level: 0x3d, frame: 139264, second: 8355840 },
  { level: 0x3e, frame: 139264, second: 16711680 },
];
const MOST_FRAMES_A_SECOND = 60;

// The codec string of Constrained Baseline H.264 (profile 66 with
// constraint_set1) at the least level that holds width x height pictures
// at 60 frames a second: avc1.4240LL.
export function avcBaselineCodec(width, height) {
  const macroblocks = Math.ceil(width / 16) * Math.ceil(height / 16);
  const fits = AVC_LEVELS.find((l) => macroblocks <= l.frame && macroblocks * MOST_FRAMES_A_SECOND <= l.second);
  const level = (fits ?? AVC_LEVELS[AVC_LEVELS.length - 1]).level;
  return `avc1.4240${level.toString(16).padStart(2, '0')}`;
}

// What mediabunny is told of a codec beyond its name.
const codecOptions = (codec, width, height) => (codec === 'avc' ? { fullCodecString: avcBaselineCodec(width, height) } : {});

// ---- The VP9 colour space ---------------------------------------------------
//
// A VP9 key frame names its colour space in its own header, and a decoder
// believes it over the container's tags. Some encoders leave it unknown (0);
// the pictures are BT.709, so such a key frame is made to say so (2). Its
// first bytes, of profile 0 (8 bits, 4:2:0, which is what I420 frames make):
//
//   byte 0   frame_marker (2 bits, 10), profile (2 bits, 00),
//            show_existing_frame (0), frame_type (0: a key frame),
//            show_frame, error_resilient_mode
//   1-3      the sync code 49 83 42
//   byte 4   color_space (3 bits), color_range (1 bit, 0: limited), ...

const VP9_SYNC = [0x49, 0x83, 0x42];
const VP9_CS_UNKNOWN = 0;
const VP9_CS_BT_709 = 2;

// Marks the VP9 frame in `data` as BT.709 in place when it is a key frame of
// profile 0 whose colour space is unknown; any other frame is left as it is.
export function markVp9Bt709(data) {
  if (data.length < 5 || (data[0] & 0xfc) !== 0x80) return;
  if (data[1] !== VP9_SYNC[0] || data[2] !== VP9_SYNC[1] || data[3] !== VP9_SYNC[2]) return;
  if (data[4] >> 5 !== VP9_CS_UNKNOWN) return;
  data[4] = (VP9_CS_BT_709 << 5) | (data[4] & 0x1f);
}

// ---- Which film, at which size ------------------------------------------------

// The coded sizes to try for a picture: its own, then padded to even.
function codedSizes(width, height) {
  const sizes = [{ width, height }];
  if (width % 2 || height % 2) sizes.push({ width: width + (width % 2), height: height + (height % 2) });
  return sizes;
}

// How long a trial film may take before the encoder is taken to have none.
const TRIAL_MS = 20_000;

// Whether a film of one black frame of `encoding` is made whole: an
// encoder may say it takes a size that its frames are then refused at.
async function filmsOneFrame(kind, encoding) {
  let timer = null;
  const bound = new Promise((resolve) => {
    timer = setTimeout(() => resolve(false), TRIAL_MS);
  });
  const trial = (async () => {
    let bytes = 0;
    const film = await createFilmWriter(kind, encoding, (piece) => {
      bytes += piece.length;
    }, { width: encoding.width, height: encoding.height, x: 1, y: 1, durationUs: 1e6 });
    try {
      await film.addFrame(new Uint8Array(4 * encoding.width * encoding.height), 0, 1e6);
      await film.finish();
    } catch (error) {
      await film.cancel().catch(() => {});
      throw error;
    }
    return bytes > 0;
  })().catch(() => false);
  try {
    return await Promise.race([trial, bound]);
  } finally {
    clearTimeout(timer);
  }
}

const tried = new Map();  // "kind width height" -> the promise of filmCodec's answer

// How this browser films width x height pictures as `kind`: { codec,
// width, height } (the size coded: the picture's, or padded to even), the
// first codec of the kind and the first size that a film of one frame is
// made at, or null. Asked once for each kind and size.
export function filmCodec(kind, width, height) {
  const key = `${kind} ${width} ${height}`;
  if (!tried.has(key)) {
    tried.set(key, (async () => {
      for (const codec of FILM_CODECS[kind]) {
        for (const size of codedSizes(width, height)) {
          const encoding = { codec, ...size };
          const said = await canEncodeVideo(codec, { ...size, bitrate: QUALITY_HIGH, ...codecOptions(codec, size.width, size.height) })
            .catch(() => false);
          if (said && await filmsOneFrame(kind, encoding)) return encoding;
        }
      }
      return null;
    })());
  }
  return tried.get(key);
}

const BT709_LIMITED = { primaries: 'bt709', transfer: 'bt709', matrix: 'bt709', fullRange: false };
const KR = 0.2126;
const KB = 0.0722;
const KG = 1 - KR - KB;

// RGBA rows (top first) as I420 into `out`: the Y' plane, then Cb and Cr at
// half the width and height (rounded up), each the average of its 2 x 2
// block of pixels (fewer at an odd edge). Y' spans 16-235, Cb and Cr 16-240.
export function rgbaToI420(rgba, width, height, out) {
  const chromaWidth = (width + 1) >> 1;
  const chromaHeight = (height + 1) >> 1;
  const cbAt = width * height;
  const crAt = cbAt + chromaWidth * chromaHeight;
  for (let p = 0; p < width * height; p++) {
    const r = rgba[4 * p];
    const g = rgba[4 * p + 1];
    const b = rgba[4 * p + 2];
    out[p] = Math.round(16 + (219 / 255) * (KR * r + KG * g + KB * b));
  }
  for (let cy = 0; cy < chromaHeight; cy++) {
    for (let cx = 0; cx < chromaWidth; cx++) {
      let r = 0;
      let g = 0;
      let b = 0;
      let n = 0;
      for (let y = 2 * cy; y < Math.min(2 * cy + 2, height); y++) {
        for (let x = 2 * cx; x < Math.min(2 * cx + 2, width); x++) {
          const at = 4 * (y * width + x);
          r += rgba[at];
          g += rgba[at + 1];
          b += rgba[at + 2];
          n++;
        }
      }
      const luma = (KR * r + KG * g + KB * b) / n;
      out[cbAt + cy * chromaWidth + cx] = Math.round(128 + (224 / 255) * (b / n - luma) / (2 * (1 - KB)));
      out[crAt + cy * chromaWidth + cx] = Math.round(128 + (224 / 255) * (r / n - luma) / (2 * (1 - KR)));
    }
  }
  return out;
}

// ---- The WebM's duration ----------------------------------------------------
//
// mediabunny's append-only WebM has no Duration: it writes the Segment's
// header before any frame. The page knows the film's length before its
// first frame, so the writer holds the first bytes back until the Info
// element is whole and adds a Duration to it. Nothing in an append-only
// WebM refers to a position in the file (its Segment has an unknown size,
// no SeekHead and no Cues), so what follows may move.
//
//   EBML header   1A 45 DF A3, size, body
//   Segment       18 53 80 67, size (unknown)
//     Info        15 49 A9 66, size, then TimecodeScale (2A D7 B1, the unit
//                 of times in nanoseconds, 1 000 000 when absent), ... and
//                 the added Duration (44 89, 8, a float in that unit)

const EBML_HEADER = 0x1a45dfa3;
const SEGMENT = 0x18538067;
const INFO = 0x1549a966;
const TIMECODE_SCALE = 0x2ad7b1;
const DURATION = 0x4489;

// The EBML variable-length number at `at`: { value, end }, or null when
// `bytes` ends before it. An element ID keeps its length marker.
function ebmlNumber(bytes, at, isId) {
  if (at >= bytes.length || bytes[at] === 0) return null;
  const length = Math.clz32(bytes[at]) - 23;
  if (at + length > bytes.length) return null;
  let value = isId ? bytes[at] : bytes[at] & (0xff >> length);
  for (let i = 1; i < length; i++) value = value * 256 + bytes[at + i];
  return { value, end: at + length };
}

// The element at `at`: { id, bodyAt, end }, or null when `bytes` ends first.
function ebmlElement(bytes, at) {
  const id = ebmlNumber(bytes, at, true);
  const size = id && ebmlNumber(bytes, id.end, false);
  return size && { id: id.value, bodyAt: size.end, end: size.end + size.value };
}

// An unsigned integer element's value.
function ebmlUint(bytes, element) {
  let value = 0;
  for (let i = element.bodyAt; i < element.end; i++) value = value * 256 + bytes[i];
  return value;
}

// `value` as an EBML size of at least `least` bytes (all ones would mean
// an unknown size).
function ebmlSize(value, least) {
  let length = least;
  while (value >= 2 ** (7 * length) - 1) length++;
  const out = new Uint8Array(length);
  let rest = value;
  for (let i = length - 1; i >= 0; i--) {
    out[i] = rest % 256;
    rest = Math.floor(rest / 256);
  }
  out[0] |= 0x80 >> (length - 1);
  return out;
}

function joined(...parts) {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

// The first bytes of the file with a Duration of `durationUs` at the end of
// its Info: the patched bytes; the bytes unchanged when they are not laid
// out as above; null when Info is not yet whole.
export function webmHeadWithDuration(bytes, durationUs) {
  const header = ebmlElement(bytes, 0);
  if (!header) return null;
  if (header.id !== EBML_HEADER) return bytes;
  const segment = ebmlElement(bytes, header.end);  // of unknown size: only its start is read
  if (!segment) return null;
  if (segment.id !== SEGMENT) return bytes;
  const info = ebmlElement(bytes, segment.bodyAt);
  if (!info || info.end > bytes.length) return null;
  if (info.id !== INFO) return bytes;
  let scale = 1e6;
  for (let at = info.bodyAt; at < info.end;) {
    const child = ebmlElement(bytes, at);
    if (!child || child.end > info.end || child.id === DURATION) return bytes;
    if (child.id === TIMECODE_SCALE) scale = ebmlUint(bytes, child);
    at = child.end;
  }
  const duration = new Uint8Array(11);
  duration.set([DURATION >> 8, DURATION & 0xff, 0x80 | 8]);
  new DataView(duration.buffer).setFloat64(3, (durationUs * 1000) / scale);
  const sizeAt = segment.bodyAt + 4;
  const body = bytes.subarray(info.bodyAt, info.end);
  const size = ebmlSize(body.length + duration.length, info.bodyAt - sizeAt);
  return joined(bytes.subarray(0, sizeAt), size, body, duration, bytes.subarray(info.end));
}

// ---- The writer -------------------------------------------------------------

// `emit(bytes)` receives the file in order. The film is of width x height
// pictures of pixel shape x : y, lasting durationUs, coded as `encoding`
// says (filmCodec): where its size is larger, each picture is padded with
// black. Returns { addFrame, finish, cancel }: addFrame(rgba, startUs,
// endUs) waits while the encoder is busy.
export async function createFilmWriter(kind, encoding, emit, { width, height, x, y, durationUs }) {
  const { codec, width: codedWidth, height: codedHeight } = encoding;
  let written = 0;
  let misplaced = false;
  let head = kind === 'webm' ? new Uint8Array(0) : null;  // held back until Info is whole
  const release = (bytes) => {
    if (head === null) return emit(bytes);
    const start = joined(head, bytes);
    const patched = webmHeadWithDuration(start, durationUs);
    head = patched ? null : start;
    if (patched) emit(patched);
  };
  const target = new StreamTarget(
    new WritableStream({
      write(chunk) {
        // Both formats are set to write in order; anything else is a fault.
        if (chunk.position !== written) misplaced = true;
        written += chunk.data.length;
        release(chunk.data);
      },
    }),
  );
  const format = kind === 'webm' ? new WebMOutputFormat({ appendOnly: true })
                                 : new Mp4OutputFormat({ fastStart: 'fragmented' });
  const output = new Output({ format, target });
  const source = new VideoSampleSource({
    codec,
    bitrate: QUALITY_HIGH,
    ...codecOptions(codec, codedWidth, codedHeight),
    // Each packet on its way to the muxer, whose own bytes it is.
    onEncodedPacket: codec === 'vp9' ? (packet) => markVp9Bt709(packet.data) : undefined,
  });
  output.addVideoTrack(source);
  await output.start();
  const display = displaySize(codedWidth, codedHeight, x, y);
  const pixels = new Uint8Array(codedWidth * codedHeight + 2 * ((codedWidth + 1) >> 1) * ((codedHeight + 1) >> 1));
  const padded = codedWidth === width && codedHeight === height ? null : new Uint8Array(4 * codedWidth * codedHeight);
  // The picture at the coded size: its rows, then black (the padding's
  // bytes stay zero).
  const coded = (rgba) => {
    if (!padded) return rgba;
    for (let row = 0; row < height; row++) {
      padded.set(rgba.subarray(4 * width * row, 4 * width * (row + 1)), 4 * codedWidth * row);
    }
    return padded;
  };
  return {
    async addFrame(rgba, startUs, endUs) {
      const sample = new VideoSample(rgbaToI420(coded(rgba), codedWidth, codedHeight, pixels), {
        format: 'I420',
        codedWidth,
        codedHeight,
        displayWidth: display.width,
        displayHeight: display.height,
        colorSpace: BT709_LIMITED,
        timestamp: startUs / 1e6,
        duration: (endUs - startUs) / 1e6,
      });
      try {
        await source.add(sample);
      } finally {
        sample.close();
      }
    },
    async finish() {
      await output.finalize();
      if (head !== null && head.length > 0) emit(head);
      head = null;
      if (misplaced) throw new Error('the film was not written in order');
    },
    async cancel() {
      await output.cancel();
    },
  };
}
