// The page: movies chosen or dropped go to the list (cards.js), the player
// shows one (player.js), the saves write what the worker makes (saves.js),
// and every call of the converter goes to the worker through the bridge
// (bridge.js).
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
  playerSaves: $('#player-saves'),
  playerSaveRows: $('#player-save-rows'),
  converter: $('#converter'),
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
// Served, the page keeps its files for use offline (sw.js); opened from a
// disk, it is whole already.
if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol)) {
  navigator.serviceWorker.register('sw.js').catch(() => {});
}
// Installed, it opens the .anim files the system hands it.
if ('launchQueue' in window) {
  window.launchQueue.setConsumer(async ({ files = [] }) => {
    cards.add(await Promise.all(files.map((handle) => handle.getFile())));
  });
}
document.body.dataset.ready = 'true';
