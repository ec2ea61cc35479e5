// The saves: one click starts one, and the file is saved when the work
// ends. Where the browser lets a page write a file the user picks
// (showSaveFilePicker), the pieces go straight into it as they come, so a
// save of any size is never held here. Elsewhere they go into a file of the
// origin's private file system where there is one (a served page), which
// is then saved as a download; where there is none (a page opened from a
// disk) they are gathered as Blobs of one piece each and the download is
// the Blob made of them (one huge buffer would be more than a browser
// holds). A save into a
// folder (showDirectoryPicker) writes the program's files one by one and
// writes over none. Each save has its row in a list, with its progress,
// a Cancel button and then what it made.
import { SAVE_KINDS } from './save-kinds.js';

let nextJob = 1;

// Where a save's bytes go: write(bytes) for a file's pieces in order,
// entry(name, bytes) for whole files, finish() for the text of what was
// saved (and a link, for a download), abort() when the save stops.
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
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      link.className = 'download';
      link.textContent = 'save it again';
      link.click();
      return { text: `Saved ${name} (${size.toLocaleString('en')} bytes) to your downloads; `, link };
    },
    abort() {
      parts = [];
    },
  };
}

// The private file system's folder for saves on their way to the
// downloads: each file stays while its card keeps its link, and what an
// earlier visit left is removed when the page starts.
const STAGING = 'saves';
const STAGING_KEPT_MS = 60 * 60 * 1000;

async function stagingFolder() {
  try {
    return await (await navigator.storage.getDirectory()).getDirectoryHandle(STAGING, { create: true });
  } catch {
    return null;
  }
}

export async function clearStaging() {
  const folder = await stagingFolder();
  if (!folder) return;
  for await (const [name, handle] of folder.entries()) {
    const file = await handle.getFile().catch(() => null);
    if (!file || Date.now() - file.lastModified > STAGING_KEPT_MS) await folder.removeEntry(name).catch(() => {});
  }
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
      const link = document.createElement('a');
      link.href = URL.createObjectURL(new File([file], name, { type: mime }));
      link.download = name;
      link.className = 'download';
      link.textContent = 'save it again';
      link.addEventListener('animj-forget', remove);
      link.click();
      return { text: `Saved ${name} (${size.toLocaleString('en')} bytes) to your downloads; `, link };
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
// null when the user chose nothing.
async function openSink(kind, name) {
  const { mime, extension } = SAVE_KINDS[kind];
  try {
    if (!extension) return folderSink(await window.showDirectoryPicker({ mode: 'readwrite', id: 'animj-frames' }));
    if (typeof window.showSaveFilePicker !== 'function') {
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
  cancel.onclick = () => {
    cancelled = true;
    if (job) bridge.notify({ type: 'cancel', job });
  };

  let sink;
  try {
    sink = await openSink(kind, name);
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

  // The pieces are written in order, each taken once written.
  let writing = Promise.resolve();
  let taken = 0;
  let failure = null;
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
    progress: ({ done, total }) => {
      progress.max = total;
      progress.value = done;
      text.textContent = `${name}: ${done.toLocaleString('en')} of ${total.toLocaleString('en')} frames`;
    },
  };
  const reply = await bridge.request({ type: 'save', job, kind, rate: entries[0].rate, movies: entries.map((e) => e.id) },
                                     { handlers });
  await writing;
  cancel.remove();
  if (reply.type === 'saved' && !failure) {
    try {
      const { text: said, link } = await sink.finish();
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

function failureText(error) {
  if (error?.name === 'QuotaExceededError') {
    return 'there is not room enough for it in what this browser lets the page store; nothing half-saved is kept.';
  }
  return String(error?.message ?? error);
}
