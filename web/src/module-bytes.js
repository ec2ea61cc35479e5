// The converter's module, read from beside the worker: the loader is handed
// the bytes and never fetches. (The single-file page is built with its own
// version of this module, which holds the bytes.)
export default async function moduleBytes() {
  const response = await fetch(new URL('animj_web.wasm', import.meta.url));
  if (!response.ok) throw new Error(`the converter's module could not be read (${response.status})`);
  return new Uint8Array(await response.arrayBuffer());
}
