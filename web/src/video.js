// A film through the browser's encoders (WebCodecs), muxed by mediabunny
// as a stream: WebM (VP9, else VP8) written append-only, MP4 (H.264) as a
// fragmented file, so that no byte is written twice and the file can go
// out piece by piece. Each frame is given its own start and duration.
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

export const FILM_KINDS = {
  webm: { extension: 'webm', mime: 'video/webm', codecs: ['vp9', 'vp8'] },
  mp4: { extension: 'mp4', mime: 'video/mp4', codecs: ['avc'] },
};

// The first codec of the kind that this browser encodes at this size, or
// null.
export async function filmCodec(kind, width, height) {
  for (const codec of FILM_KINDS[kind].codecs) {
    if (await canEncodeVideo(codec, { width, height, bitrate: QUALITY_HIGH })) return codec;
  }
  return null;
}

// `emit(bytes)` receives the file in order. Returns { addFrame, finish }:
// addFrame(rgba, startUs, endUs) waits while the encoder is busy.
export async function createFilmWriter(kind, codec, emit, width, height) {
  let written = 0;
  let misplaced = false;
  const target = new StreamTarget(
    new WritableStream({
      write(chunk) {
        // Both formats are set to write in order; anything else is a fault.
        if (chunk.position !== written) misplaced = true;
        written += chunk.data.length;
        emit(chunk.data);
      },
    }),
  );
  const format = kind === 'webm' ? new WebMOutputFormat({ appendOnly: true })
                                 : new Mp4OutputFormat({ fastStart: 'fragmented' });
  const output = new Output({ format, target });
  const source = new VideoSampleSource({ codec, bitrate: QUALITY_HIGH });
  output.addVideoTrack(source);
  await output.start();
  return {
    async addFrame(rgba, startUs, endUs) {
      const sample = new VideoSample(rgba, {
        format: 'RGBX',
        codedWidth: width,
        codedHeight: height,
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
      if (misplaced) throw new Error('the film was not written in order');
    },
    async cancel() {
      await output.cancel();
    },
  };
}
