// The list of movies: a card for each file chosen or dropped (the same file
// chosen again is the card it has), with its summary, or the report of why
// it did not load, its save buttons (from the table of save kinds) and the
// saves it made; a card can be removed, and the list cleared. A movie that
// did not load offers "Recover what can be read": opened again through the
// salvage, its card shows what is recovered and what is lost, and it plays
// and saves as any other; or the card says that nothing can be recovered,
// and why.
import { SAVE_KINDS, savedName } from './save-kinds.js';
import { forgetSaves, offered, startSave } from './saves.js';
import { clearStaging } from './staging.js';

const $ = (selector, root = document) => root.querySelector(selector);

// The summary as the page shows it: without the line the program leaves
// empty before it.
const summaryText = (text) => text.replace(/^\n+/, '');

export function createCards(ui, bridge, player) {
  let nextId = 1;
  // id -> { id, file, card, facts (once opened), failed, salvage (opened
  // through the salvage), rate, films }
  const entries = new Map();

  const sameFile = (a, b) => a.name === b.name && a.size === b.size && a.lastModified === b.lastModified;

  // Which card it is, for the player's line: its name, and where two cards
  // have that name, its size and time.
  function line(entry) {
    const { name, size, lastModified } = entry.file;
    const twins = [...entries.values()].filter((other) => other.file.name === name).length > 1;
    if (!twins) return name;
    return `${name} (${size.toLocaleString('en')} bytes, changed ${new Date(lastModified).toLocaleString('en')})`;
  }

  function showInPlayer(entry) {
    if (!entry.facts) return;
    for (const other of entries.values()) other.card.classList.toggle('playing', other === entry);
    player.show(entry, line(entry));
  }

  // The card's save buttons, the one set of them for its movie (the
  // player's "Save this movie" leads to them), its saves listed under them.
  function saveButtons(entry) {
    kindButtons(entry, $('.actions', entry.card), $('.saves', entry.card));
  }

  function kindButtons(entry, actions, rows) {
    const why = [];
    for (const [kind, { label, lacking }] of Object.entries(SAVE_KINDS)) {
      let button = $(`.save[data-kind="${kind}"]`, actions);
      if (!button) {
        button = document.createElement('button');
        button.type = 'button';
        button.className = 'save';
        button.dataset.kind = kind;
        button.textContent = label;
        button.addEventListener('click', () => save(entry, kind, rows));
        actions.append(button);
      }
      const has = offered(kind, entry.films ?? []);
      button.hidden = !has;
      if (!has && entry.films && lacking) why.push(lacking);
    }
    $('.lacking', entry.card).textContent = why.join(' ');
  }

  function save(entry, kind, rows) {
    startSave(bridge, { kind, entries: [entry], name: savedName(kind, entry.facts.base), list: rows });
  }

  async function open(entry) {
    const reply = await bridge.request({ type: 'open', id: entry.id, file: entry.file, salvage: entry.salvage });
    if (!entries.has(entry.id)) return;
    const recover = $('.recover', entry.card);
    if (reply.type !== 'opened') {
      const text = reply.type === 'failed' ? reply.text
        : `${entry.file.name}: the converter stopped while reading this file.\n`;
      entry.failed = true;
      entry.card.classList.add('failed');
      $('.summary', entry.card).textContent = summaryText(text);
      $('.actions', entry.card).hidden = true;
      recover.hidden = !(reply.salvageable && !entry.facts);
      recover.disabled = false;
      changed();
      return;
    }
    recover.hidden = true;
    const reopened = Boolean(entry.facts);
    entry.facts = reply;
    if (reopened) return;
    entry.rate = reply.tickRate;
    entry.failed = false;
    entry.card.classList.remove('failed');
    entry.card.classList.toggle('salvaged', reply.salvaged);
    $('.summary', entry.card).textContent = summaryText(reply.text);
    $('.actions', entry.card).hidden = false;
    saveButtons(entry);
    $('.show', entry.card).addEventListener('click', () => showInPlayer(entry));
    changed();
    // The movie recovered at the user's word, or the first of those
    // chosen, takes the player.
    if (entry.newest || reply.salvaged) showInPlayer(entry);
    const kinds = await bridge.request({ type: 'film-kinds', width: reply.width, height: reply.height });
    entry.films = kinds.kinds ?? [];
    if (entries.has(entry.id)) saveButtons(entry);
  }

  // The movie that did not load, opened again through the salvage.
  function salvage(entry) {
    const recover = $('.recover', entry.card);
    if (recover.disabled) return;
    recover.disabled = true;
    entry.salvage = true;
    $('.summary', entry.card).textContent = 'Recovering…';
    open(entry);
  }

  function add(files) {
    const fresh = [];
    for (const file of files) {
      if ([...entries.values()].some((entry) => sameFile(entry.file, file))) continue;
      const id = nextId++;
      const card = ui.card.content.firstElementChild.cloneNode(true);
      card.dataset.id = String(id);
      $('.name', card).textContent = file.name;
      $('.summary', card).textContent = 'Reading…';
      $('.actions', card).hidden = true;
      const entry = { id, file, card, facts: null, failed: false, salvage: false, rate: 0, films: null, newest: false };
      $('.remove', card).addEventListener('click', () => remove(entry));
      $('.recover', card).addEventListener('click', () => salvage(entry));
      ui.movies.append(card);
      entries.set(id, entry);
      fresh.push(entry);
    }
    // The first movie of those chosen takes the player.
    if (fresh[0]) fresh[0].newest = true;
    for (const entry of fresh) open(entry);
    changed();
  }

  function remove(entry) {
    // Every save of the movie, whichever button began it (the card's, the
    // player's, Save all): cancelled if it runs, and what it holds let go.
    forgetSaves(entry.id);
    entries.delete(entry.id);
    entry.card.remove();
    player.forget(entry);
    bridge.notify({ type: 'close', id: entry.id });
    changed();
  }

  function clear() {
    for (const entry of [...entries.values()]) remove(entry);
  }

  // The list's own line and buttons follow what it holds.
  function changed() {
    const all = [...entries.values()];
    const loaded = all.filter((entry) => entry.facts);
    ui.count.textContent = all.length === 0 ? 'No movies yet.'
      : `${all.length} ${all.length === 1 ? 'movie' : 'movies'} in the list.`;
    ui.listTools.hidden = all.length === 0;
    // Save all says why it waits, beside it and as its title.
    const reading = all.filter((entry) => !entry.facts && !entry.failed).length;
    const why = loaded.length >= 2 ? ''
      : reading > 0 ? 'Save all waits for the movies still being read.'
      : loaded.length === 1 ? 'Save all is for two movies or more, one ZIP with a folder for each; one movie is saved from its card.'
      : 'Save all waits for a movie that opens.';
    ui.saveAll.disabled = why !== '';
    ui.saveAll.title = why || 'Every movie of the list in one ZIP, a folder for each';
    ui.saveAllWhy.textContent = why;
    ui.saveAllWhy.hidden = why === '';
    if (player.entry && entries.has(player.entry.id)) ui.playingName.textContent = line(player.entry);
    if (player.entry && !entries.has(player.entry.id)) player.forget(player.entry);
  }

  function saveAll() {
    const loaded = [...entries.values()].filter((entry) => entry.facts);
    if (loaded.length < 2) return;
    startSave(bridge, { kind: 'zip', entries: loaded, name: 'movies.zip', list: ui.allSaves });
  }

  // The worker started again: the movies that had opened open again.
  function restarted() {
    for (const entry of entries.values()) {
      if (entry.facts) open(entry);
    }
  }

  clearStaging();
  ui.clear.addEventListener('click', clear);
  ui.saveAll.addEventListener('click', saveAll);
  changed();
  return { add, restarted };
}
