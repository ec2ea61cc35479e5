// The player: the frame it shows with its start and its ticks, and the
// clock. Which frame is due at a tick is the worker's to say, so nothing
// here grows with the number of frames.
//
// The picture is drawn at its pixel shape (or square pixels, chosen) and a
// zoom: "fit", the default, is the largest whole number of times that fits
// the width of the page and the height of the window with the player's
// controls in view (less than once only when even once does not fit), or
// a whole number chosen. On a narrow screen (a phone held upright), where
// whole times would leave much of the width empty, "fit" fills the width
// instead (or the height, where that is what limits). Pixels stay sharp:
// the browser scales the canvas by nearest neighbour (image-rendering in
// style.css).

// The screens on which "fit" fills the width: as wide as a phone held
// upright, and no wider.
const NARROW = '(max-width: 40rem)';

export function createPlayer(ui, bridge) {
  const player = {
    entry: null,      // the card's movie shown, { id, file, facts, rate }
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

  async function ask(what) {
    const entry = player.entry;
    player.pending = true;
    const reply = await bridge.request({ type: 'show', id: entry.id, ...what });
    if (player.entry !== entry) return;
    player.pending = false;
    if (reply.type === 'frame') {
      drawFrame(reply, new Uint8ClampedArray(reply.rgba));
      ui.playerNote.textContent = '';
    } else {
      pause();
      ui.playerNote.textContent = reply.message;
    }
  }

  const requestFrame = (k) => ask({ frame: k });
  // The frame shown at tick t, whichever it is.
  const requestTick = (t) => ask({ tick: t });

  function drawFrame({ frame, start, ticks }, rgba) {
    player.image.data.set(rgba);
    ui.screen.getContext('2d').putImageData(player.image, 0, 0);
    Object.assign(player, { frame, start, ticks });
    ui.screen.dataset.frame = String(frame);
    showPosition();
  }

  function showPosition() {
    const { frame, start, ticks, rate } = player;
    ui.position.textContent = `Frame ${frame} of ${player.entry.facts.frames} · ${(start / rate).toFixed(3)} s ` +
      `(tick ${start} at ${rate} Hz) · shown ${ticks} ticks`;
  }

  // The zoom "fit" takes: whole times when the picture fits once, unless
  // the screen is narrow.
  function fitZoom(width, height) {
    // What the player shows besides the picture: from the top of its first
    // part to the bottom of its last (full screen, the player itself is as
    // high as the screen), less the picture's box.
    const parts = [...ui.player.children].filter((part) => !part.hidden).map((part) => part.getBoundingClientRect());
    const screenBox = ui.screen.parentElement;
    const around = Math.max(...parts.map((r) => r.bottom)) - Math.min(...parts.map((r) => r.top)) -
      screenBox.getBoundingClientRect().height;
    const roomWidth = ui.player.clientWidth;
    const roomHeight = window.innerHeight - around - 16;
    const most = Math.min(roomWidth / width, roomHeight / height);
    if (window.matchMedia(NARROW).matches) return Math.max(most, 0.05);
    return most >= 1 ? Math.floor(most) : Math.max(most, 0.05);
  }

  function layOut() {
    const facts = player.entry?.facts;
    if (!facts) return;
    const { width, height, pixelX, pixelY } = facts;
    const aspect = ui.aspect.value === 'movie' ? pixelX / pixelY : 1;
    const zoom = ui.zoom.value === 'fit' ? fitZoom(width * aspect, height) : Number(ui.zoom.value);
    ui.screen.style.width = `${Math.round(width * zoom * aspect)}px`;
    ui.screen.style.height = `${Math.round(height * zoom)}px`;
  }

  function play() {
    if (!player.entry || player.playing) return;
    const frames = player.entry.facts.frames;
    const from = player.frame >= frames ? 1 : Math.max(player.frame, 1);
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
    if (!player.playing || !player.entry) {
      player.ticking = false;
      return;
    }
    const { frames, totalTicks } = player.entry.facts;
    const end = (totalTicks * 1000) / player.rate;  // ms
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
    if (!player.entry || player.pending) return;
    pause();
    const k = Math.min(Math.max(player.frame + by, 1), player.entry.facts.frames);
    if (k !== player.frame) requestFrame(k);
  }

  // Shows a card's movie; `line` tells which card it is.
  function show(entry, line) {
    pause();
    player.entry = entry;
    player.rate = entry.rate;
    player.frame = 0;
    player.pending = false;
    const { width, height } = entry.facts;
    player.image = new ImageData(width, height);
    ui.screen.width = width;
    ui.screen.height = height;
    delete ui.screen.dataset.frame;
    ui.rate.value = String(entry.rate);
    ui.player.hidden = false;
    ui.playingName.textContent = line;
    ui.playerNote.textContent = '';
    layOut();
    // The picture and its controls in view.
    const box = ui.player.getBoundingClientRect();
    if (box.top < 0 || box.bottom > window.innerHeight) ui.player.scrollIntoView({ block: 'start' });
    requestFrame(1);
  }

  // The movie is off the list: the player empties if it showed it.
  function forget(entry) {
    if (player.entry !== entry) return;
    pause();
    player.entry = null;
    ui.player.hidden = true;
  }

  // The save buttons are the movie's card's: brought into view, the first
  // one ready for a key.
  function toSaves() {
    const first = player.entry?.card.querySelector('.actions .save:not([hidden])');
    if (!first) return;
    first.closest('.actions').scrollIntoView({ block: 'nearest' });
    first.focus({ preventScroll: true });
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else ui.player.requestFullscreen?.().catch(() => {});
  }

  function wire() {
    ui.play.addEventListener('click', () => (player.playing ? pause() : play()));
    ui.back.addEventListener('click', () => step(-1));
    ui.forward.addEventListener('click', () => step(1));
    ui.rate.addEventListener('change', () => {
      if (!player.entry) return;
      player.entry.rate = Number(ui.rate.value);
      player.rate = player.entry.rate;
      if (player.frame) showPosition();
      if (player.playing) {
        pause();
        play();
      }
    });
    ui.aspect.addEventListener('change', layOut);
    ui.zoom.addEventListener('change', layOut);
    window.addEventListener('resize', layOut);
    document.addEventListener('fullscreenchange', () => {
      ui.fullScreen.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
      layOut();
    });
    if (!document.fullscreenEnabled) ui.fullScreen.hidden = true;
    ui.fullScreen.addEventListener('click', toggleFullScreen);
    ui.toSaves.addEventListener('click', toSaves);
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
      } else if (event.key === 'f') {
        toggleFullScreen();
      }
    });
  }

  wire();
  return {
    show,
    forget,
    layOut,
    get entry() { return player.entry; },
    // The worker started again: the frame shown is asked for again.
    restarted() {
      if (player.entry?.facts) requestFrame(player.frame || 1);
    },
  };
}
