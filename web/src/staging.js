// The private file system's folder for saves on their way to the
// downloads, for the page and the save workers alike. Each file is named
// after the page that made it and the save it belongs to
// (stagedPrefix), and that save removes it when it ends, fails or is
// cancelled, or when its card goes; a file kept for a download stays while
// its row offers it again.
//
// Several tabs of the site share the folder: each page holds a lock named
// after it for its life, and at its start a page removes the files of
// every page that holds no lock (a page closed or reloaded), and waits for
// the lock of any other to remove its files once that page is gone. Where
// the browser has no locks, a file is removed at a start once it is an
// hour old. A page opened from a disk may have no such folder (null).
export const STAGING = 'saves';
const STAGING_KEPT_MS = 60 * 60 * 1000;
const LOCK_PREFIX = 'animj-frames staging ';

// This page's mark: 'p' and twelve hex digits, the start of the name of
// every file it stages.
const PAGE = `p${Array.from(crypto.getRandomValues(new Uint8Array(6)), (b) => b.toString(16).padStart(2, '0')).join('')}`;
const PAGE_NAME = /^(p[0-9a-f]{12})-/;

// The folder, or null where there is none. Its handle is kept once found:
// each look-up asks the browser twice, and a save asks at its start and
// for each part of it. A folder that went since (the site's data cleared)
// fails what is done in it, as a full one does.
let found = null;
export async function stagingFolder() {
  found ??= (async () => (await navigator.storage.getDirectory()).getDirectoryHandle(STAGING, { create: true }))()
    .catch(() => {
      found = null;
      return null;
    });
  return found;
}

const locks = () => {
  try {
    return navigator.locks ?? null;
  } catch {
    return null;
  }
};

// Held from the first save that stages until the page is gone.
let held = null;
function holdPageLock() {
  held ??= new Promise((resolve) => {
    const manager = locks();
    if (!manager) {
      resolve();
      return;
    }
    manager.request(LOCK_PREFIX + PAGE, () => {
      resolve();
      return new Promise(() => {});
    }).catch(() => resolve());
  });
  return held;
}

// The start of the names of job `job`'s staged files, once this page holds
// its lock.
export async function stagedPrefix(job) {
  await holdPageLock();
  return `${PAGE}-${job}-`;
}

// A file a worker has only just let go of (one ended as it wrote) may not
// be removed at once: it is tried again a few times.
async function removeAll(folder, names) {
  for (const name of names) {
    for (let tries = 1; ; tries++) {
      const gone = await folder.removeEntry(name).then(() => true, (error) => error?.name === 'NotFoundError');
      if (gone || tries === 5) break;
      await new Promise((resolve) => { setTimeout(resolve, 200 * tries); });
    }
  }
}

// What earlier pages left: removed now where no page holds it, and where
// another page of the site holds it, once that page is gone.
export async function clearStaging() {
  const folder = await stagingFolder();
  if (!folder) return;
  const manager = locks();
  const live = new Set();
  if (manager) {
    const { held: holders = [] } = await manager.query().catch(() => ({}));
    for (const { name } of holders) if (name?.startsWith(LOCK_PREFIX)) live.add(name.slice(LOCK_PREFIX.length));
  }
  const waiting = new Map();  // page -> names
  const stale = [];
  for await (const [name, handle] of folder.entries()) {
    const page = PAGE_NAME.exec(name)?.[1];
    if (page === PAGE) continue;
    if (page && manager) {
      if (live.has(page)) waiting.set(page, [...(waiting.get(page) ?? []), name]);
      else stale.push(name);
      continue;
    }
    const file = await handle.getFile?.().catch(() => null);
    if (!file || Date.now() - file.lastModified > STAGING_KEPT_MS) stale.push(name);
  }
  await removeAll(folder, stale);
  for (const [page, names] of waiting) {
    manager.request(LOCK_PREFIX + page, () => removeAll(folder, names)).catch(() => {});
  }
}

// Removes the staged files whose names start with `prefix`.
export async function removeStaged(prefix) {
  const folder = await stagingFolder();
  if (!folder) return;
  const names = [];
  for await (const name of folder.keys()) if (name.startsWith(prefix)) names.push(name);
  await removeAll(folder, names);
}
