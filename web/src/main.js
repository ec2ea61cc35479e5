// The page: movies chosen or dropped go to the list (cards.js), the player
// shows one (player.js), the saves write what the worker makes (saves.js),
// and every call of the converter goes to the worker through the bridge
// (bridge.js).
import { BUILD_ID } from './build-id.js';
import { createBridge } from './bridge.js';
import { createCards } from './cards.js';
import { createPlayer } from './player.js';

const $ = (selector) => document.querySelector(selector);

const ui = {
  files: $('#files'),
  count: $('#count'),
  listTools: $('#list-tools'),
  clear: $('#clear'),
  saveAll: $('#save-all'),
  saveAllWhy: $('#save-all-why'),
  allSaves: $('#all-saves'),
  movies: $('#movies'),
  card: $('#movie-card'),
  player: $('#player'),
  screen: $('#screen'),
  play: $('#play'),
  back: $('#back'),
  forward: $('#forward'),
  fullScreen: $('#full-screen'),
  position: $('#position'),
  rate: $('#rate'),
  loop: $('#loop'),
  aspect: $('#aspect'),
  zoom: $('#zoom'),
  playingName: $('#playing-name'),
  playerNote: $('#player-note'),
  toSaves: $('#to-saves'),
  converter: $('#converter'),
  newBuild: $('#new-build'),
  newBuildText: $('#new-build-text'),
  reload: $('#reload'),
};

let cards = null;
let player = null;
const bridge = createBridge({
  onRestart() {
    cards.restarted();
    player.restarted();
  },
  onGiveUp(message) {
    ui.converter.textContent = message;
    ui.converter.hidden = false;
  },
});
player = createPlayer(ui, bridge);
cards = createCards(ui, bridge, player);

ui.files.addEventListener('change', () => {
  cards.add([...ui.files.files]);
  // Emptied, so that choosing the same files again is seen (and finds
  // their cards); the input's own words are hidden, the list says what
  // it holds.
  ui.files.value = '';
});
document.addEventListener('dragover', (event) => {
  event.preventDefault();
  document.body.classList.add('dragging');
});
document.addEventListener('dragleave', (event) => {
  if (event.target === document.documentElement || event.relatedTarget === null) document.body.classList.remove('dragging');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  document.body.classList.remove('dragging');
  cards.add([...(event.dataTransfer?.files ?? [])]);
});
// One build at a time: a page kept open while the site was built again
// reloads itself when the new build's service worker takes charge, where
// the list holds nothing of the user's, and offers to elsewhere; and the
// worker a page starts refuses when it is of another build than the page
// (build-id.js), which the page says too.
function offerReload(text) {
  ui.newBuildText.textContent = text;
  ui.newBuild.hidden = false;
}
ui.reload.addEventListener('click', () => location.reload());
document.addEventListener('animj-other-build', ({ detail }) => offerReload(detail));
function builtAgain(build) {
  if (build === BUILD_ID) return;
  if (ui.movies.childElementCount === 0) {
    location.reload();
    return;
  }
  offerReload(`The site was built again (build ${build}; this page is of build ${BUILD_ID}). Reload the page to use ` +
    'the new one: the list is emptied, and what was saved stays saved.');
}

// Served, the page keeps its files for use offline (sw.js); opened from a
// disk, it is whole already.
if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol)) {
  navigator.serviceWorker.register('sw.js').catch(() => {});
  // The service worker in charge changed (installed for the first time,
  // or a new build): it is asked its build.
  navigator.serviceWorker.addEventListener('controllerchange', () => {
    const controller = navigator.serviceWorker.controller;
    if (!controller) return;
    const channel = new MessageChannel();
    channel.port1.onmessage = ({ data }) => builtAgain(data.build);
    controller.postMessage({ type: 'build' }, [channel.port2]);
  });
}
// Installed, it opens the .anim files the system hands it.
if ('launchQueue' in window) {
  window.launchQueue.setConsumer(async ({ files = [] }) => {
    cards.add(await Promise.all(files.map((handle) => handle.getFile())));
  });
}
document.body.dataset.build = BUILD_ID;
document.body.dataset.ready = 'true';
