// The converter's module, read from beside the worker: the loader is handed
// the bytes and never fetches. The module with vectors where the engine
// runs them (simd.js). (The single-file page is built with its own version
// of this module, which holds the bytes of both.)
import { moduleName } from './simd.js';

export default async function moduleBytes() {
  const response = await fetch(new URL(moduleName(), import.meta.url));
  if (!response.ok) throw new Error(`the converter's module could not be read (${response.status})`);
  return new Uint8Array(await response.arrayBuffer());
}
