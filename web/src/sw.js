// The served page's service worker: the site's files kept in a cache of
// this version, so that the page opens and works with the network cut after
// one visit. build.mjs writes the version (the build's id, build-id.js) and
// the list of files in place of the two lines below; a new build is new
// bytes here, which the browser installs and puts in charge at once, and the
// old version's cache is dropped then.
//
// The site's files come from the network while it answers, and from the
// cache only when it does not: so a page loaded is always of the build the
// site serves, all its files of one build, and a build made while the old
// one was cached is the page at the next load. (A page kept open across a
// new build learns of it by asking the new service worker its build, and
// its workers refuse to start from the new build's files; see main.js.)
const VERSION = 'unbuilt';
const FILES = [];

const CACHE = `animj-frames-${VERSION}`;

self.addEventListener('install', (event) => {
  // Each file fetched again, not from the browser's cache, so that what is
  // kept is this build's.
  event.waitUntil(caches.open(CACHE)
    .then((cache) => cache.addAll(FILES.map((file) => new Request(file, { cache: 'no-cache' }))))
    .then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('animj-frames-') && name !== CACHE)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The site's own files from the network, or from the cache where the
// network fails or answers with no file (the page at any address of the
// folder is its index.html); anything else from the network.
self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  const wanted = request.mode === 'navigate' ? new URL('./', self.location).href : request.url;
  const cached = () => caches.open(CACHE).then((cache) => cache.match(wanted, { ignoreSearch: true }));
  event.respondWith(fetch(request, { cache: 'no-cache' })
    .then((answer) => (answer.ok ? answer : cached().then((found) => found ?? answer)))
    .catch(() => cached().then((found) => found ?? Response.error())));
});

// A page asks which build this is: { type: 'build' }, with a port, is
// answered on that port with { type: 'build', build }.
self.addEventListener('message', (event) => {
  if (event.data?.type === 'build') event.ports[0]?.postMessage({ type: 'build', build: VERSION });
});
