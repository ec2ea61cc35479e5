// A ZIP archive written as a stream: each file stored whole (BMP frames and
// a text listing gain little from compression, and storing keeps pace with
// the converter), the central directory kept until the end. Offsets past
// 4 GiB and more than 65 535 entries take the ZIP64 records, so a long movie
// at 640 x 400 (some 8 GB of frames) still makes one archive.
//
//   local file header   30 bytes + name, then the file's bytes
//   central directory   46 bytes + name (+ 12 of ZIP64 extra) per file
//   [ZIP64 end record   56 bytes, ZIP64 locator 20 bytes]
//   end record          22 bytes
// All numbers little-endian; names in UTF-8 (flag bit 11). Each file's
// CRC-32 is the caller's: the module gives it for every frame and the
// listing.
//
// A name is a path of parts split by '/', and an archive unpacked puts
// each file at that path under the folder it is unpacked into: so no part
// may be empty (a name starting with '/', or '//'), '.' or '..', nor hold
// a backslash, which Windows takes for '/'. The writer refuses such a name
// (entryNameFault) rather than write it.

// Why `name` cannot name an entry, or '' when it can.
export function entryNameFault(name) {
  if (name.includes('\\')) return `the name ${JSON.stringify(name)} holds a backslash`;
  for (const part of name.split('/')) {
    if (part === '' || part === '.' || part === '..') {
      return `the name ${JSON.stringify(name)} has a part that is ${part ? `"${part}"` : 'empty'}, which would not stay in its folder`;
    }
  }
  return '';
}

function checkedName(encoder, name) {
  const fault = entryNameFault(name);
  if (fault) throw new Error(`A ZIP entry cannot be written: ${fault}.`);
  return encoder.encode(name);
}

// The end records' most bytes: the ZIP64 end record and locator, and the
// end record.
const END_RECORDS_MOST = 56 + 20 + 22;

const UTF8_NAMES = 0x0800;
const ZIP64_VERSION = 45;
const PLAIN_VERSION = 20;
const UNIX_HOST = 3 << 8;
const REGULAR_FILE_644 = 0o100644 << 16;

function dosTime(date) {
  return (date.getHours() << 11) | (date.getMinutes() << 5) | (date.getSeconds() >> 1);
}

function dosDate(date) {
  return (Math.max(date.getFullYear() - 1980, 0) << 9) | ((date.getMonth() + 1) << 5) | date.getDate();
}

// The DOS time and date every entry of an archive made at `date` carries.
export function zipClock(date) {
  return { time: dosTime(date), day: dosDate(date) };
}

// The local file header of a file of `size` bytes (at most 4 GiB less one)
// whose CRC-32 is `crc`, named by `nameBytes` (UTF-8), stamped `clock`.
export function localHeader(nameBytes, size, crc, { time, day }) {
  const header = new Uint8Array(30 + nameBytes.length);
  const view = new DataView(header.buffer);
  view.setUint32(0, 0x04034b50, true);
  view.setUint16(4, PLAIN_VERSION, true);
  view.setUint16(6, UTF8_NAMES, true);
  view.setUint16(8, 0, true);  // stored
  view.setUint16(10, time, true);
  view.setUint16(12, day, true);
  view.setUint32(14, crc, true);
  view.setUint32(18, size, true);
  view.setUint32(22, size, true);
  view.setUint16(26, nameBytes.length, true);
  view.setUint16(28, 0, true);
  header.set(nameBytes, 30);
  return header;
}

// `emit(bytes)` receives the archive in order, piece by piece; a piece may
// be a view of the caller's bytes, valid only during the call. `zip64From`
// is the offset from which ZIP64 records are used (4 GiB less one; the
// tests lower it).
//
// An archive may also be made in parts: the local headers (localHeader) and
// files written elsewhere, each in its place, and the writer told of each
// in turn by addWritten, which emits nothing; finish() then emits the
// central directory and the end records, the archive's last part.
//
// sizeWith(name, size) is the most bytes the archive would have, finished,
// with a file of `size` bytes named `name` added: what a caller that hands
// an archive over in several of a largest size asks before each file.
export function createZipWriter(emit, { date = new Date(), zip64From = 0xffffffff } = {}) {
  const encoder = new TextEncoder();
  const entries = [];
  let offset = 0;
  let directory = 0;  // the central directory's bytes, its ZIP64 extras counted
  const clock = zipClock(date);
  const { time, day } = clock;

  function put(bytes) {
    const size = bytes.length;
    emit(bytes);
    offset += size;
  }

  // Adds a file of `bytes` (a Uint8Array, at most 4 GiB less one) whose
  // CRC-32 is `crc`.
  function addFile(name, bytes, crc) {
    const nameBytes = checkedName(encoder, name);
    entries.push({ nameBytes, crc, size: bytes.length, offset });
    directory += centralSize(nameBytes.length, offset);
    put(localHeader(nameBytes, bytes.length, crc, clock));
    put(bytes);
  }

  // Counts a file of `size` bytes whose local header and bytes were
  // written elsewhere, at this point of the archive.
  function addWritten(name, size, crc) {
    const nameBytes = checkedName(encoder, name);
    entries.push({ nameBytes, crc, size, offset });
    directory += centralSize(nameBytes.length, offset);
    offset += 30 + nameBytes.length + size;
  }

  const centralSize = (nameLength, at) => 46 + nameLength + (at >= zip64From ? 12 : 0);

  function sizeWith(name, size) {
    const nameLength = encoder.encode(name).length;
    return offset + 30 + nameLength + size + directory + centralSize(nameLength, offset) + END_RECORDS_MOST;
  }

  function centralEntry(entry) {
    const far = entry.offset >= zip64From;
    const extra = far ? 12 : 0;
    const piece = new Uint8Array(46 + entry.nameBytes.length + extra);
    const view = new DataView(piece.buffer);
    view.setUint32(0, 0x02014b50, true);
    view.setUint16(4, UNIX_HOST | (far ? ZIP64_VERSION : PLAIN_VERSION), true);
    view.setUint16(6, far ? ZIP64_VERSION : PLAIN_VERSION, true);
    view.setUint16(8, UTF8_NAMES, true);
    view.setUint16(10, 0, true);
    view.setUint16(12, time, true);
    view.setUint16(14, day, true);
    view.setUint32(16, entry.crc, true);
    view.setUint32(20, entry.size, true);
    view.setUint32(24, entry.size, true);
    view.setUint16(28, entry.nameBytes.length, true);
    view.setUint16(30, extra, true);
    view.setUint16(32, 0, true);  // comment
    view.setUint16(34, 0, true);  // disk
    view.setUint16(36, 0, true);  // internal attributes
    view.setUint32(38, REGULAR_FILE_644, true);
    view.setUint32(42, far ? 0xffffffff : entry.offset, true);
    piece.set(entry.nameBytes, 46);
    if (far) {
      const at = 46 + entry.nameBytes.length;
      view.setUint16(at, 0x0001, true);
      view.setUint16(at + 2, 8, true);
      view.setBigUint64(at + 4, BigInt(entry.offset), true);
    }
    return piece;
  }

  // Writes the central directory and the end records.
  function finish() {
    const directoryStart = offset;
    for (const entry of entries) put(centralEntry(entry));
    const directorySize = offset - directoryStart;
    const zip64 = entries.length > 0xffff || directoryStart >= zip64From || directorySize >= zip64From;
    if (zip64) {
      const recordStart = offset;
      const record = new Uint8Array(56 + 20);
      const view = new DataView(record.buffer);
      view.setUint32(0, 0x06064b50, true);
      view.setBigUint64(4, 44n, true);  // the record's size after this field
      view.setUint16(12, UNIX_HOST | ZIP64_VERSION, true);
      view.setUint16(14, ZIP64_VERSION, true);
      view.setUint32(16, 0, true);
      view.setUint32(20, 0, true);
      view.setBigUint64(24, BigInt(entries.length), true);
      view.setBigUint64(32, BigInt(entries.length), true);
      view.setBigUint64(40, BigInt(directorySize), true);
      view.setBigUint64(48, BigInt(directoryStart), true);
      view.setUint32(56, 0x07064b50, true);
      view.setUint32(60, 0, true);
      view.setBigUint64(64, BigInt(recordStart), true);
      view.setUint32(72, 1, true);
      put(record);
    }
    const end = new Uint8Array(22);
    const view = new DataView(end.buffer);
    view.setUint32(0, 0x06054b50, true);
    view.setUint16(8, zip64 ? 0xffff : entries.length, true);
    view.setUint16(10, zip64 ? 0xffff : entries.length, true);
    view.setUint32(12, zip64 ? 0xffffffff : directorySize, true);
    view.setUint32(16, zip64 ? 0xffffffff : directoryStart, true);
    put(end);
  }

  return { addFile, addWritten, finish, sizeWith, get count() { return entries.length; }, get size() { return offset; } };
}
