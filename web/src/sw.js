// The served page's service worker: the site's files kept in a cache of
// this version, so that the page opens and works with the network cut after
// one visit. build.mjs writes the version (a hash of the files) and their
// list in place of the two lines below; a new build is new bytes here, which
// the browser installs, and the old version's cache is dropped once the new
// one is in charge.
const VERSION = 'unbuilt';
const FILES = [];

const CACHE = `animj-frames-${VERSION}`;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('animj-frames-') && name !== CACHE)
      .map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

// The site's own files from the cache (the page at any address of the
// folder, its index.html), anything else from the network.
self.addEventListener('fetch', (event) => {
  const { request } = event;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  const wanted = request.mode === 'navigate' ? new URL('./', self.location).href : request.url;
  event.respondWith(caches.open(CACHE)
    .then((cache) => cache.match(wanted, { ignoreSearch: true }))
    .then((found) => found ?? fetch(request)));
});
