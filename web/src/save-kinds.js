// The kinds of save, once: the cards' buttons are made from this table and
// the worker picks its writer by it. `writer` names the worker's writer;
// `extension` and `mime` the file a save makes (none for a folder, whose
// files are the program's); `needs` what the browser must have for the
// kind to be offered, and `lacking` the word shown where it has not.
export const SAVE_KINDS = {
  zip: { label: 'Save frames (ZIP)', writer: 'zip', extension: 'zip', mime: 'application/zip' },
  folder: {
    label: 'Save frames to a folder', writer: 'files', needs: 'folder',
    lacking: 'Saving into a folder needs a browser that lets a page write to a folder you choose; the ZIP holds the same files.',
  },
  gif: { label: 'Save GIF', writer: 'gif', extension: 'gif', mime: 'image/gif' },
  webm: {
    label: 'Save WebM', writer: 'film', extension: 'webm', mime: 'video/webm', needs: 'film',
    lacking: 'This browser has no WebM encoder for this movie.',
  },
  mp4: {
    label: 'Save MP4', writer: 'film', extension: 'mp4', mime: 'video/mp4', needs: 'film',
    lacking: 'This browser has no H.264 encoder for this movie.',
  },
};

// The name of the file a save of `kind` makes for a base name.
export const savedName = (kind, base) => `${base}.${SAVE_KINDS[kind].extension}`;
