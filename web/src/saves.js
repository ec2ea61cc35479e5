// The saves: one click starts one, and the file is saved when the work
// ends. Where the browser lets a page write a file the user picks
// (showSaveFilePicker), the pieces go straight into it as they come, so a
// save of any size is never held here. Elsewhere they go into a file of the
// origin's private file system where there is one (staging.js), which is
// then handed to the browser's downloads; where there is none (a page
// opened from a disk, in Chromium) they are gathered as Blobs of one piece
// each and the download is the Blob made of them (one huge buffer would be
// more than a browser holds). The ZIP of movies small enough is made by
// several workers at once (pooled-zip.js), in parts of their own, and saved
// from them: the download is the File of the parts, a picked file is
// written from them. A save into a folder (showDirectoryPicker) writes the
// program's files one by one and writes over none. Each save has its row
// in a list, with its progress, a Cancel button and then what it made.
//
// A download is the browser's to finish: the page can only hand the file
// over, and says so, never that it is saved. What a save staged is removed
// when it ends, fails or is cancelled, but for the file of a download,
// which stays while its row offers it again ("save it again"), until a
// card of its movies is removed (forgetSaves) or the page is gone.
import { pooled, pooledZip, readMovies } from './pooled-zip.js';
import { SAVE_KINDS } from './save-kinds.js';
import { removeStaged, stagedPrefix, stagingFolder } from './staging.js';

let nextJob = 1;

// Chromium drops the download of a Blob held in memory that is larger than
// about 512 MiB: measured here, 500 MB arrives and 540 MB or more ends at
// 0 bytes, with no word to the page. The page's downloads are such Blobs
// only where it has no private file system to stage them in (a page
// opened from a disk). There a ZIP is handed over as several archives of
// at most BLOB_DOWNLOAD_LARGEST bytes each, and a GIF or a film larger
// than that is refused with a word of why.
export const BLOB_DOWNLOAD_LARGEST = 256 * 1024 * 1024;
const dropsLargeBlobs = () => Boolean(navigator.userAgentData?.brands?.some(({ brand }) => brand === 'Chromium'));

const bytesText = (size) => `${size.toLocaleString('en')} bytes`;
const sizeText = (size) => `${Math.round(size / (1024 * 1024))} MiB`;

// The saves under way, and those whose download is offered again: each
// { ids (the cards' movies it holds), forget() }.
const saves = new Set();

// Cancels every save of the movie `id` that runs, and lets go of what
// every save of it holds (staged files, downloads offered again): its card
// is removed.
export function forgetSaves(id) {
  for (const save of [...saves]) if (save.ids.includes(id)) save.forget();
}

// Where a save's bytes go: write(bytes) for a file's pieces in order,
// cut() where a ZIP handed over in several archives ends one,
// entry(name, bytes) for whole files, finish() for what was saved:
// { text, links } (the links offer a download again); abort() when the
// save stops. A pooled ZIP (pooled-zip.js) comes whole, as its archives:
// fromArchives(archives) saves them and gives what finish() gives.
// `largest`, where it is not 0, is the most bytes a download may have.

// A link that offers `blob` as the download `name`, clicked once.
function downloadLink(blob, name, label) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.className = 'download';
  link.textContent = label;
  link.click();
  return link;
}

// The names of a ZIP `name` handed over as `count` archives.
function archiveNames(name, count) {
  if (count === 1) return [name];
  const stem = name.replace(/\.zip$/i, '');
  return Array.from({ length: count }, (_, i) => `${stem}.part${i + 1}.zip`);
}

// Hands `blobs` (the archives of one save, in order) to the downloads.
function offerDownloads(blobs, name, mime) {
  const names = archiveNames(name, blobs.length);
  const total = blobs.reduce((sum, blob) => sum + blob.size, 0);
  if (blobs.length === 1) {
    const link = downloadLink(new File([blobs[0]], name, { type: mime }), name, 'save it again');
    return { text: `Handed ${name} (${bytesText(total)}) to the browser's downloads; `, links: [link] };
  }
  const links = blobs.map((blob, i) => downloadLink(new File([blob], names[i], { type: mime }), names[i], `part ${i + 1}`));
  const listed = `${names.slice(0, -1).join(', ')} and ${names.at(-1)}`;
  return {
    text: `${name} is larger than this browser takes as one download from a page opened from a disk, so it was ` +
      `handed to the browser's downloads as ${blobs.length} ZIPs of at most ${sizeText(BLOB_DOWNLOAD_LARGEST)} ` +
      `(${bytesText(total)} in all): ${listed}. Extracted into one folder, they hold every file. (If the browser ` +
      'asks whether the page may download several files, allow it.) Again: ',
    links,
  };
}

function tooLargeToHand(name, largest) {
  return new Error(`${name} would be larger than the ${sizeText(largest)} this browser takes as one download from a ` +
                   'page opened from a disk. Save it from the served page, or in a browser that lets the page write ' +
                   'a file you pick.');
}

function downloadSink(name, mime, largest) {
  let parts = [];
  let size = 0;
  const archives = [];
  return {
    largest,
    write(bytes) {
      if (largest && size + bytes.byteLength > largest) throw tooLargeToHand(name, largest);
      parts.push(new Blob([bytes]));
      size += bytes.byteLength;
    },
    cut() {
      archives.push(new Blob(parts));
      parts = [];
      size = 0;
    },
    finish() {
      if (parts.length > 0 || archives.length === 0) this.cut();
      return offerDownloads(archives.splice(0), name, mime);
    },
    fromArchives: (pooledArchives) => offerDownloads(pooledArchives, name, mime),
    abort() {
      parts = [];
      archives.length = 0;
    },
  };
}

async function stagedSink(folder, prefix, name, mime) {
  const staged = `${prefix}${name}`;
  const handle = await folder.getFileHandle(staged, { create: true });
  const writable = await handle.createWritable();
  return {
    largest: 0,
    async write(bytes) {
      await writable.write(bytes);
    },
    async finish() {
      await writable.close();
      return offerDownloads([await handle.getFile()], name, mime);
    },
    async abort() {
      await writable.abort().catch(() => {});
    },
  };
}

function pickedFileSink(handle, writable) {
  let size = 0;
  return {
    largest: 0,
    async write(bytes) {
      await writable.write(bytes);
      size += bytes.byteLength;
    },
    async finish() {
      await writable.close();
      return { text: `Saved ${handle.name} (${bytesText(size)}).`, links: [] };
    },
    // The parts in one write: the browser copies a Blob into the file
    // faster whole than in pieces.
    async fromArchives([archive]) {
      await writable.write(archive);
      size = archive.size;
      return this.finish();
    },
    async abort() {
      await writable.abort().catch(() => {});
    },
  };
}

function folderSink(folder) {
  let files = 0;
  return {
    largest: 0,
    async entry(name, bytes) {
      const exists = await folder.getFileHandle(name).then(() => true, () => false);
      if (exists) throw new Error(`${name} is in that folder already: nothing was written over. Choose another folder.`);
      const file = await folder.getFileHandle(name, { create: true });
      const writable = await file.createWritable();
      await writable.write(bytes);
      await writable.close();
      files += 1;
    },
    finish() {
      return { text: `Saved ${files.toLocaleString('en')} files into the folder ${folder.name}.`, links: [] };
    },
    abort() {},
  };
}

// Asks where the save goes, while the click's permission lasts: a sink, or
// null when the user chose nothing. A pooled save (`fromParts`) needs no
// staged file of its own: its parts are its workers'. `prefix` names what
// the save stages.
async function openSink(kind, name, fromParts, prefix) {
  const { mime, extension } = SAVE_KINDS[kind];
  try {
    if (!extension) return folderSink(await window.showDirectoryPicker({ mode: 'readwrite', id: 'animj-frames' }));
    if (typeof window.showSaveFilePicker !== 'function') {
      const folder = await stagingFolder();
      const largest = !folder && dropsLargeBlobs() ? BLOB_DOWNLOAD_LARGEST : 0;
      if (fromParts || !folder) return downloadSink(name, mime, largest);
      return await stagedSink(folder, prefix, name, mime);
    }
    const handle = await window.showSaveFilePicker({
      suggestedName: name,
      types: [{ description: SAVE_KINDS[kind].label.replace(/^Save /, ''), accept: { [mime]: [`.${extension}`] } }],
    });
    return pickedFileSink(handle, await handle.createWritable());
  } catch (error) {
    if (error?.name === 'AbortError') return null;
    throw error;
  }
}

// Whether the browser has what a kind needs: `films` the film kinds the
// worker found encoders for.
export function offered(kind, films) {
  const { needs } = SAVE_KINDS[kind];
  if (needs === 'folder') return typeof window.showDirectoryPicker === 'function';
  if (needs === 'film') return films.includes(kind);
  return true;
}

// Starts a save of `kind` of the movies `entries` (cards' movies), its row
// added to `list`. `onEnd` is called when it has ended.
export async function startSave(bridge, { kind, entries, name, list, onEnd = () => {} }) {
  const row = document.createElement('li');
  row.className = 'save-row';
  row.dataset.state = 'asking';
  row.dataset.kind = kind;
  const progress = document.createElement('progress');
  progress.max = 1;
  progress.value = 0;
  const text = document.createElement('span');
  text.className = 'job-text';
  text.textContent = `Where shall ${name} go?`;
  const cancel = document.createElement('button');
  cancel.type = 'button';
  cancel.className = 'cancel';
  cancel.textContent = 'Cancel';
  row.append(progress, text, cancel);
  list.prepend(row);
  // Cancel works from the first moment, before the save has begun.
  let cancelled = false;
  let stop = () => {};
  cancel.onclick = () => {
    cancelled = true;
    stop();
  };
  const job = nextJob++;
  const fromParts = pooled(kind, entries);

  // What the save holds, let go once: its staged files and its links.
  let prefix = null;
  let links = [];
  let running = true;
  const save = {
    ids: entries.map((entry) => entry.id),
    forget() {
      if (running) cancel.onclick();
      else release();
    },
  };
  saves.add(save);
  function release() {
    saves.delete(save);
    for (const link of links) {
      URL.revokeObjectURL(link.href);
      link.remove();
    }
    links = [];
    if (prefix) removeStaged(prefix);
  }

  // A ZIP of the pool has its movies read while its place is found.
  const reading = fromParts ? readMovies(entries) : null;
  let sink;
  try {
    if (await stagingFolder()) prefix = await stagedPrefix(job);
    sink = await openSink(kind, name, fromParts, prefix);
  } catch (error) {
    sink = undefined;
    text.textContent = `Cannot save ${name}: ${error.message ?? error}`;
  }
  if (!sink || cancelled) {
    if (sink === null) {
      row.remove();
    } else {
      if (cancelled) text.textContent = `${name}: Cancelled.`;
      await sink?.abort();
      end('stopped');
    }
    running = false;
    release();
    onEnd();
    return;
  }

  row.dataset.state = 'saving';
  row.dataset.job = String(job);
  text.textContent = `Starting ${name}…`;

  const showProgress = (done, total) => {
    progress.max = total;
    progress.value = done;
    text.textContent = `${name}: ${done.toLocaleString('en')} of ${total.toLocaleString('en')} frames`;
  };
  const onStop = (cancelling) => {
    stop = cancelling;
    if (cancelled) cancelling();
  };
  const { reply, failure: failed, finish } = fromParts
    ? await pooledSave(job, entries, name, sink, prefix, reading, showProgress, onStop)
    : await workerSave(bridge, job, kind, entries, sink, showProgress, onStop);
  let failure = failed;
  cancel.remove();
  if (reply.type === 'saved' && !failure && !cancelled) {
    try {
      const said = await finish();
      text.textContent = said.text;
      links = said.links;
      for (const link of links) {
        link.addEventListener('animj-forget', release);
        text.append(link, ' ');
      }
      row.dataset.name = name;
      end('saved');
    } catch (error) {
      failure = error;
    }
  }
  if (row.dataset.state === 'saving') {
    await sink.abort();
    if (failure) text.textContent = `${name} was not saved: ${failureText(failure)}`;
    else if (cancelled || reply.cancelled) text.textContent = `${name}: Cancelled.`;
    else text.textContent = `${name} was not saved: ${reply.message}`;
    end('stopped');
  }
  running = false;
  // Only a download offered again keeps what it staged.
  if (links.length === 0) release();
  onEnd();

  function end(state) {
    row.dataset.state = state;
    cancel.remove();
  }
}

// A save made by the page's worker, its pieces written in order, each
// taken once written. `onStop` is handed what cancels it.
async function workerSave(bridge, job, kind, entries, sink, showProgress, onStop) {
  let writing = Promise.resolve();
  let taken = 0;
  let failure = null;
  onStop(() => bridge.notify({ type: 'cancel', job }));
  const take = (bytes, write) => {
    writing = writing.then(async () => {
      if (failure) return;
      try {
        await write();
      } catch (error) {
        failure = error;
        bridge.notify({ type: 'cancel', job });
        return;
      }
      taken += bytes.byteLength;
      const spare = bytes.buffer;
      bridge.notify({ type: 'ack', job, bytes: taken, spare }, [spare]);
    });
  };
  const handlers = {
    piece: ({ bytes }) => take(bytes, () => sink.write(bytes)),
    entry: ({ name: file, bytes }) => take(bytes, () => sink.entry(file, bytes)),
    // One archive ends where the next begins (a ZIP handed over in
    // several).
    cut: () => { writing = writing.then(() => sink.cut()); },
    progress: ({ done, total }) => showProgress(done, total),
  };
  const split = SAVE_KINDS[kind].writer === 'zip' ? sink.largest : 0;
  const reply = await bridge.request({ type: 'save', job, kind, rate: entries[0].rate, split,
                                       movies: entries.map((e) => e.id) }, { handlers });
  await writing;
  return { reply, failure, finish: () => sink.finish() };
}

// A ZIP made by the save workers, saved from its archives.
async function pooledSave(job, entries, name, sink, prefix, reading, showProgress, onStop) {
  const { done, cancel } = pooledZip(job, entries, name, showProgress, { prefix, largest: sink.largest, reading });
  onStop(cancel);
  const reply = await done;
  const failure = reply.quota ? new DOMException(reply.message, 'QuotaExceededError') : null;
  return { reply, failure, finish: () => sink.fromArchives(reply.archives) };
}

function failureText(error) {
  if (error?.name === 'QuotaExceededError') {
    return 'there is not room enough for it in what this browser lets the page store; nothing half-saved is kept.';
  }
  return String(error?.message ?? error);
}
