// The saves: one click starts one, and the file is saved when the work
// ends. Where the browser lets a page write a file the user picks
// (showSaveFilePicker), the pieces go straight into it as they come, so a
// save of any size is never held here. Elsewhere they go into a file of the
// origin's private file system where there is one (a served page), which
// is then saved as a download; where there is none (a page opened from a
// disk) they are gathered as Blobs of one piece each and the download is
// the Blob made of them (one huge buffer would be more than a browser
// holds). The ZIP of movies small enough is made by several workers at
// once (pooled-zip.js), in parts of their own, and saved from them: the
// download is the File of the parts, a picked file is written from them.
// A save into a folder (showDirectoryPicker) writes the program's files
// one by one and writes over none. Each save has its row in a list, with
// its progress, a Cancel button and then what it made.
import { pooled, pooledZip } from './pooled-zip.js';
import { SAVE_KINDS } from './save-kinds.js';
import { stagingFolder } from './staging.js';

let nextJob = 1;

// Where a save's bytes go: write(bytes) for a file's pieces in order,
// entry(name, bytes) for whole files, finish() for the text of what was
// saved (and a link, for a download), abort() when the save stops. A
// pooled ZIP (pooled-zip.js) comes whole, as its parts: fromParts(parts,
// size, forget) saves them and gives what finish() gives.

// Offers `blob` as the download `name`; `forget` is called when its card
// lets the link go.
function offerDownload(blob, name, size, forget = null) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.className = 'download';
  link.textContent = 'save it again';
  if (forget) link.addEventListener('animj-forget', forget);
  link.click();
  return { text: `Saved ${name} (${size.toLocaleString('en')} bytes) to your downloads; `, link };
}

function downloadSink(name, mime) {
  let parts = [];
  let size = 0;
  return {
    write(bytes) {
      parts.push(new Blob([bytes]));
      size += bytes.byteLength;
    },
    finish() {
      const blob = new Blob(parts, { type: mime });
      parts = [];
      return offerDownload(blob, name, size);
    },
    fromParts: (pooledParts, pooledSize, forget) =>
      offerDownload(new File(pooledParts, name, { type: mime }), name, pooledSize, forget),
    abort() {
      parts = [];
    },
  };
}

let nextStaged = 1;

async function stagedSink(folder, name, mime) {
  const staged = `${Date.now()}-${nextStaged++}-${name}`;
  const handle = await folder.getFileHandle(staged, { create: true });
  const writable = await handle.createWritable();
  let size = 0;
  const remove = () => folder.removeEntry(staged).catch(() => {});
  return {
    async write(bytes) {
      await writable.write(bytes);
      size += bytes.byteLength;
    },
    async finish() {
      await writable.close();
      const file = await handle.getFile();
      return offerDownload(new File([file], name, { type: mime }), name, size, remove);
    },
    async abort() {
      await writable.abort().catch(() => {});
      await remove();
    },
  };
}

function pickedFileSink(handle, writable) {
  let size = 0;
  return {
    async write(bytes) {
      await writable.write(bytes);
      size += bytes.byteLength;
    },
    async finish() {
      await writable.close();
      return { text: `Saved ${handle.name} (${size.toLocaleString('en')} bytes).` };
    },
    // The parts in one write: the browser copies a Blob into the file
    // faster whole than in pieces.
    async fromParts(parts, pooledSize, forget) {
      try {
        await writable.write(new Blob(parts));
        size = pooledSize;
        return await this.finish();
      } finally {
        await forget();
      }
    },
    async abort() {
      await writable.abort().catch(() => {});
    },
  };
}

function folderSink(folder) {
  let files = 0;
  return {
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
      return { text: `Saved ${files.toLocaleString('en')} files into the folder ${folder.name}.` };
    },
    abort() {},
  };
}

// Asks where the save goes, while the click's permission lasts: a sink, or
// null when the user chose nothing. A pooled save (`fromParts`) needs no
// staged file of its own: its parts are its workers'.
async function openSink(kind, name, fromParts) {
  const { mime, extension } = SAVE_KINDS[kind];
  try {
    if (!extension) return folderSink(await window.showDirectoryPicker({ mode: 'readwrite', id: 'animj-frames' }));
    if (typeof window.showSaveFilePicker !== 'function') {
      if (fromParts) return downloadSink(name, mime);
      const folder = await stagingFolder();
      return folder ? await stagedSink(folder, name, mime) : downloadSink(name, mime);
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
  let job = 0;
  let stop = () => {};
  cancel.onclick = () => {
    cancelled = true;
    stop();
  };
  const fromParts = pooled(kind, entries);

  let sink;
  try {
    sink = await openSink(kind, name, fromParts);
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
    onEnd();
    return;
  }

  job = nextJob++;
  row.dataset.state = 'saving';
  row.dataset.job = String(job);
  text.textContent = `Starting ${name}…`;

  const showProgress = (done, total) => {
    progress.max = total;
    progress.value = done;
    text.textContent = `${name}: ${done.toLocaleString('en')} of ${total.toLocaleString('en')} frames`;
  };
  const { reply, failure: failed, finish } = fromParts
    ? await pooledSave(job, entries, name, sink, showProgress, (cancelling) => { stop = cancelling; })
    : await workerSave(bridge, job, kind, entries, sink, showProgress, (cancelling) => { stop = cancelling; });
  let failure = failed;
  cancel.remove();
  if (reply.type === 'saved' && !failure) {
    try {
      const { text: said, link } = await finish();
      text.textContent = said;
      if (link) text.append(link);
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
    progress: ({ done, total }) => showProgress(done, total),
  };
  const reply = await bridge.request({ type: 'save', job, kind, rate: entries[0].rate, movies: entries.map((e) => e.id) },
                                     { handlers });
  await writing;
  return { reply, failure, finish: () => sink.finish() };
}

// A ZIP made by the save workers, saved from its parts.
async function pooledSave(job, entries, name, sink, showProgress, onStop) {
  const { done, cancel } = pooledZip(job, entries, name, showProgress);
  onStop(cancel);
  const reply = await done;
  const failure = reply.quota ? new DOMException(reply.message, 'QuotaExceededError') : null;
  return { reply, failure, finish: () => sink.fromParts(reply.parts, reply.size, reply.forget) };
}

function failureText(error) {
  if (error?.name === 'QuotaExceededError') {
    return 'there is not room enough for it in what this browser lets the page store; nothing half-saved is kept.';
  }
  return String(error?.message ?? error);
}
