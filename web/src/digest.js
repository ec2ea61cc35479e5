// A movie file's digest, which holds a file read again to the one whose
// movie a card shows, for the page and its workers alike.

export const changedText = (file) => `${file.name}: this file changed since it was opened; open it again.\n`;

// SHA-256 of the SHA-256 of each 16 MiB, so that no more than that is
// copied at a time. A browser may read a file that changed on the disk as
// it is now, with no error: opened again to be saved, the file must be the
// one whose movie the card shows.
const DIGEST_SLICE = 16 * 1024 * 1024;
export async function digestOf(bytes) {
  const digests = new Uint8Array(32 * Math.ceil(bytes.length / DIGEST_SLICE));
  for (let at = 0, i = 0; at < bytes.length; at += DIGEST_SLICE, i++) {
    digests.set(new Uint8Array(await crypto.subtle.digest('SHA-256', bytes.subarray(at, at + DIGEST_SLICE))), 32 * i);
  }
  return Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', digests)), (b) => b.toString(16).padStart(2, '0'))
    .join('');
}

// Whether `bytes`, read from `file` again, are still the file whose digest
// is `digest`: resolves to null when they are, or to the words that say it
// changed.
export async function changedSince(file, bytes, digest) {
  return digest === null || (await digestOf(bytes)) === digest ? null : changedText(file);
}
