// The page: movies chosen or dropped, their summaries, the player and the
// saves. Every call of the converter goes to the worker (worker.js); this
// side draws, keeps time and gathers what the worker writes into files.
// The player holds the frame it shows, its start and its ticks; which frame
// is due at a tick is the worker's to say, so nothing here grows with the
// number of frames.

// How the worker starts: from the site, or from the single file (build.mjs
// chooses).
import newWorker from 'animj-new-worker';

const $ = (selector, root = document) => root.querySelector(selector);

const ui = {
  files: $('#files'),
  movies: $('#movies'),
  card: $('#movie-card'),
  player: $('#player'),
  screen: $('#screen'),
  play: $('#play'),
  back: $('#back'),
  forward: $('#forward'),
  position: $('#position'),
  rate: $('#rate'),
  loop: $('#loop'),
  aspect: $('#aspect'),
  zoom: $('#zoom'),
  playingName: $('#playing-name'),
};

// ---- The worker -------------------------------------------------------------

let worker = null;
let nextId = 1;
const movies = new Map();  // id -> { file, card, facts (once opened), failed, rate }
const jobs = new Map();    // job -> { id, kind, parts, taken, card }

function startWorker() {
  worker = newWorker();
  worker.onmessage = ({ data }) => answers[data.type]?.(data);
  worker.onerror = (event) => {
    event.preventDefault();
    workerStopped(event.message || 'The converter stopped.');
  };
}

// The worker died (a movie it could not survive): what it was doing fails
// with a message, and a new worker opens again the movies that had opened.
function workerStopped(message) {
  worker.terminate();
  for (const [job, state] of jobs) jobStopped(job, state, `The converter stopped: ${message}`);
  for (const entry of movies.values()) {
    if (!entry.facts && !entry.failed) showFailure(entry, `${entry.file.name}: the converter stopped while reading this file.\n`);
  }
  startWorker();
  for (const [id, entry] of movies) {
    if (entry.facts) worker.postMessage({ type: 'open', id, file: entry.file });
  }
  if (player.id !== null) requestFrame(player.frame || 1);
}

const answers = {
  opened(data) {
    const entry = movies.get(data.id);
    if (!entry) return;
    const reopened = Boolean(entry.facts);
    entry.facts = data;
    if (reopened) return;
    entry.rate = data.tickRate;
    $('.summary', entry.card).textContent = data.text;
    $('.actions', entry.card).hidden = false;
    worker.postMessage({ type: 'film-kinds', id: data.id, width: data.width, height: data.height });
    if (player.id === null) showInPlayer(data.id);
  },
  failed(data) {
    const entry = movies.get(data.id);
    if (entry) showFailure(entry, data.text);
  },
  'film-kinds'(data) {
    const entry = movies.get(data.id);
    if (!entry) return;
    for (const kind of data.kinds) $(`.save[data-kind="${kind}"]`, entry.card).hidden = false;
  },
  frame(data) {
    if (data.id !== player.id) return;
    player.pending = false;
    drawFrame(data, new Uint8ClampedArray(data.rgba));
  },
  piece(data) {
    const state = jobs.get(data.job);
    if (!state) return;
    // The Blob has its own copy of the bytes: their buffer goes back to the
    // worker for the next piece.
    state.parts.push(new Blob([data.bytes]));
    state.taken += data.bytes.byteLength;
    const spare = data.bytes.buffer;
    worker.postMessage({ type: 'ack', job: data.job, bytes: state.taken, spare }, [spare]);
  },
  progress(data) {
    const state = jobs.get(data.job);
    if (!state) return;
    const progress = $('progress', state.card);
    progress.max = data.total;
    progress.value = data.done;
    $('.job-text', state.card).textContent = `${data.done} of ${data.total} frames`;
  },
  saved(data) {
    const state = jobs.get(data.job);
    if (!state) return;
    jobs.delete(data.job);
    const blob = new Blob(state.parts, { type: data.mime });
    state.parts = [];
    finishJob(state, '');
    offerFile(state.card, blob, data.name);
    // How long the save took, for the benchmark.
    state.card.dataset.saveMs = String(performance.now() - state.started);
  },
  stopped(data) {
    if (data.job === undefined) {
      if (data.id === player.id) ui.playingName.textContent = data.message;
      return;
    }
    const state = jobs.get(data.job);
    if (state) jobStopped(data.job, state, data.message);
  },
};

// ---- Movies -----------------------------------------------------------------

function openFiles(files) {
  for (const file of files) {
    const id = nextId++;
    const card = ui.card.content.firstElementChild.cloneNode(true);
    card.dataset.id = String(id);
    $('.name', card).textContent = file.name;
    $('.summary', card).textContent = 'Reading…';
    $('.actions', card).hidden = true;
    $('.show', card).addEventListener('click', () => showInPlayer(id));
    for (const button of card.querySelectorAll('.save')) {
      button.addEventListener('click', () => startJob(id, button.dataset.kind));
    }
    ui.movies.append(card);
    movies.set(id, { file, card, facts: null, failed: false, rate: 0 });
    worker.postMessage({ type: 'open', id, file });
  }
}

// A movie that did not load: its text (the program's four lines, or the
// page's own message) and nothing to save.
function showFailure(entry, text) {
  entry.failed = true;
  entry.card.classList.add('failed');
  $('.summary', entry.card).textContent = text;
  $('.actions', entry.card).remove();
}

// ---- Saving -----------------------------------------------------------------

let nextJob = 1;

function startJob(id, kind) {
  const entry = movies.get(id);
  if (!entry?.facts) return;
  const job = nextJob++;
  const state = { id, kind, parts: [], taken: 0, card: entry.card, started: performance.now() };
  jobs.set(job, state);
  for (const button of entry.card.querySelectorAll('.save')) button.disabled = true;
  const box = $('.job', entry.card);
  box.hidden = false;
  $('progress', box).max = entry.facts.frames;
  $('progress', box).value = 0;
  $('.job-text', box).textContent = `Starting the ${kind.toUpperCase()}…`;
  $('.cancel', box).onclick = () => worker.postMessage({ type: 'cancel', job });
  const old = $('.saved a', entry.card);
  if (old) URL.revokeObjectURL(old.href);
  $('.saved', entry.card).replaceChildren();
  $('.saved', entry.card).hidden = true;
  worker.postMessage({ type: 'save', job, id, kind, rate: entry.rate });
}

function finishJob(state, message) {
  for (const button of state.card.querySelectorAll('.save')) button.disabled = false;
  $('.cancel', state.card).onclick = null;
  $('.job', state.card).hidden = false;
  $('.cancel', state.card).hidden = true;
  const note = $('.saved', state.card);
  note.textContent = message;
  note.hidden = false;
}

function jobStopped(job, state, message) {
  jobs.delete(job);
  state.parts = [];
  finishJob(state, message);
}

// The finished file as a link to save it by (browsers let a page save
// a file unasked only once). The card keeps one file at a time.
function offerFile(card, blob, name) {
  const note = $('.saved', card);
  const old = $('a', note);
  if (old) URL.revokeObjectURL(old.href);
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.className = 'download';
  link.textContent = `Download ${name}`;
  note.replaceChildren(link, ` (${blob.size.toLocaleString('en')} bytes)`);
  note.hidden = false;
}

// ---- The player -------------------------------------------------------------

const player = {
  id: null,
  facts: null,
  rate: 60,         // ticks a second: the movie's own, or the one chosen
  frame: 0,         // the frame on the canvas
  start: 0,         // its start, in ticks
  ticks: 0,         // the ticks it is shown
  playing: false,
  ticking: false,   // the display-frame loop runs
  pending: false,   // a frame asked of the worker and not yet come
  clockStart: 0,    // performance.now() at the movie's time 0
  image: null,
};

function showInPlayer(id) {
  const entry = movies.get(id);
  if (!entry?.facts) return;
  pause();
  player.id = id;
  player.facts = entry.facts;
  player.rate = entry.rate;
  player.frame = 0;
  player.image = new ImageData(entry.facts.width, entry.facts.height);
  ui.screen.width = entry.facts.width;
  ui.screen.height = entry.facts.height;
  ui.rate.value = String(entry.rate);
  ui.player.hidden = false;
  ui.playingName.textContent = entry.file.name;
  layOut();
  requestFrame(1);
}

function requestFrame(k) {
  player.pending = true;
  worker.postMessage({ type: 'show', id: player.id, frame: k });
}

// The frame shown at tick t, whichever it is.
function requestTick(t) {
  player.pending = true;
  worker.postMessage({ type: 'show', id: player.id, tick: t });
}

function drawFrame({ frame, start, ticks }, rgba) {
  player.image.data.set(rgba);
  ui.screen.getContext('2d').putImageData(player.image, 0, 0);
  Object.assign(player, { frame, start, ticks });
  ui.screen.dataset.frame = String(frame);
  showPosition();
}

function showPosition() {
  const { frame, start, ticks, rate } = player;
  ui.position.textContent = `Frame ${frame} of ${player.facts.frames} · ${(start / rate).toFixed(3)} s ` +
    `(tick ${start} at ${rate} Hz) · shown ${ticks} ticks`;
}

// Integer zoom, nearest neighbour; the movie's pixel shape widens or
// narrows the picture when chosen.
function layOut() {
  if (!player.facts) return;
  const zoom = Number(ui.zoom.value);
  const { width, height, pixelX, pixelY } = player.facts;
  const aspect = ui.aspect.value === 'movie' ? pixelX / pixelY : 1;
  ui.screen.style.width = `${Math.round(width * zoom * aspect)}px`;
  ui.screen.style.height = `${height * zoom}px`;
}

function play() {
  if (!player.facts || player.playing) return;
  const from = player.frame >= player.facts.frames ? 1 : Math.max(player.frame, 1);
  player.playing = true;
  ui.play.textContent = 'Pause';
  const startTick = from === player.frame ? player.start : 0;
  player.clockStart = performance.now() - (startTick * 1000) / player.rate;
  if (!player.ticking) {
    player.ticking = true;
    requestAnimationFrame(tick);
  }
}

function pause() {
  player.playing = false;
  ui.play.textContent = 'Play';
}

// Once a display frame while playing: when the tick now is no longer the
// shown frame's, the frame of that tick is asked for, once the one asked
// before has come.
function tick() {
  if (!player.playing || !player.facts) {
    player.ticking = false;
    return;
  }
  const frames = player.facts.frames;
  const end = (player.facts.totalTicks * 1000) / player.rate;  // ms
  let now = performance.now() - player.clockStart;
  if (now >= end && !ui.loop.checked) {
    pause();
    player.ticking = false;
    if (player.frame !== frames && !player.pending) requestFrame(frames);
    return;
  }
  if (now >= end) {
    player.clockStart += end * Math.floor(now / end);
    now = performance.now() - player.clockStart;
  }
  const due = Math.floor((now * player.rate) / 1000);
  const shown = player.frame > 0 && due >= player.start && due < player.start + player.ticks;
  if (!shown && !player.pending) requestTick(due);
  requestAnimationFrame(tick);
}

function step(by) {
  if (!player.facts || player.pending) return;
  pause();
  const k = Math.min(Math.max(player.frame + by, 1), player.facts.frames);
  if (k !== player.frame) requestFrame(k);
}

// ---- Wiring -----------------------------------------------------------------

function wire() {
  ui.files.addEventListener('change', () => {
    openFiles([...ui.files.files]);
    ui.files.value = '';
  });
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    openFiles([...(event.dataTransfer?.files ?? [])]);
  });
  ui.play.addEventListener('click', () => (player.playing ? pause() : play()));
  ui.back.addEventListener('click', () => step(-1));
  ui.forward.addEventListener('click', () => step(1));
  ui.rate.addEventListener('change', () => {
    const entry = movies.get(player.id);
    if (!entry) return;
    entry.rate = Number(ui.rate.value);
    player.rate = entry.rate;
    if (player.frame) showPosition();
    if (player.playing) {
      pause();
      play();
    }
  });
  ui.aspect.addEventListener('change', layOut);
  ui.zoom.addEventListener('change', layOut);
  document.addEventListener('keydown', (event) => {
    if (ui.player.hidden || event.ctrlKey || event.metaKey || event.altKey) return;
    const tag = event.target?.tagName;
    if (tag === 'INPUT' && event.target.type !== 'checkbox' || tag === 'SELECT' || tag === 'TEXTAREA') return;
    if (event.key === ' ') {
      event.preventDefault();
      player.playing ? pause() : play();
    } else if (event.key === 'ArrowRight') {
      event.preventDefault();
      step(1);
    } else if (event.key === 'ArrowLeft') {
      event.preventDefault();
      step(-1);
    }
  });
}

startWorker();
wire();
document.body.dataset.ready = 'true';
