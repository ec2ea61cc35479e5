// The page's content policy, written once: the served page's <meta>, the
// server's header (serve.mjs) and the single file (build.mjs) are each made
// from this list. What a page may load differs only in its sources: the
// served page its own files (its service worker and manifest among them);
// the single file its inline script and style, by their hashes, and a
// worker from a blob: URL, and nothing to connect to.
// WebAssembly is compiled from bytes the worker holds ('wasm-unsafe-eval').
import { createHash } from 'node:crypto';

const DIRECTIVES = [
  ['default-src', () => ["'none'"]],
  ['script-src', (s) => [...s.scripts, "'wasm-unsafe-eval'"]],
  ['worker-src', (s) => s.workers],
  ['connect-src', (s) => s.connect],
  ['style-src', (s) => s.styles],
  ['img-src', () => ["'self'", 'blob:', 'data:']],
  ['media-src', () => ["'self'", 'blob:']],
  ['manifest-src', (s) => s.manifests],
  ['base-uri', () => ["'none'"]],
  ['form-action', () => ["'none'"]],
  // Honoured only in a header: a <meta> policy may not carry it.
  ['frame-ancestors', () => ["'none'"], { headerOnly: true }],
];

const SERVED = { scripts: ["'self'"], styles: ["'self'"], workers: ["'self'"], connect: ["'self'"], manifests: ["'self'"] };

// The policy as one line. `sources` replaces the served page's (each a list
// of CSP sources); `header` adds what only a header may say.
export function contentPolicy(sources = {}, { header = false } = {}) {
  const all = { ...SERVED, ...sources };
  return DIRECTIVES.filter(([, , { headerOnly = false } = {}]) => header || !headerOnly)
    .map(([name, values]) => `${name} ${values(all).join(' ')}`)
    .join('; ');
}

// The CSP source that allows exactly this inline text.
export function hashSource(text) {
  return `'sha256-${createHash('sha256').update(text, 'utf8').digest('base64')}'`;
}
