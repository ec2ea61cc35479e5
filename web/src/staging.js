// The private file system's folder for saves on their way to the
// downloads, for the page and the save workers alike: each file stays while
// its card keeps its link, and what an earlier visit left is removed when
// the page starts. A page opened from a disk has none (null).
export const STAGING = 'saves';
const STAGING_KEPT_MS = 60 * 60 * 1000;

export async function stagingFolder() {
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

// Removes the staged files whose names start with `prefix`.
export async function removeStaged(prefix) {
  const folder = await stagingFolder();
  if (!folder) return;
  const names = [];
  for await (const name of folder.keys()) if (name.startsWith(prefix)) names.push(name);
  for (const name of names) await folder.removeEntry(name).catch(() => {});
}
