// Whether the engine runs WebAssembly's 128-bit vectors, which the faster
// of the converter's two modules uses (animj_web_simd.wasm; the other,
// animj_web.wasm, has none): the engine validates a module of one
// function, () -> v128, whose body makes a vector.
const PROBE = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00, // "\0asm", version 1
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b, // types: one, () -> v128
  0x03, 0x02, 0x01, 0x00, // functions: one, of type 0
  0x0a, 0x08, 0x01, 0x06, 0x00, // code: one body of 6 bytes, no locals:
  0x41, 0x00, 0xfd, 0x0f, 0x0b, // i32.const 0, i8x16.splat, end
]);

export function hasSimd() {
  try {
    return WebAssembly.validate(PROBE);
  } catch {
    return false;
  }
}

// The file name of the module this engine runs.
export const moduleName = () => (hasSimd() ? 'animj_web_simd.wasm' : 'animj_web.wasm');
