#include "support/reference_decoder.h"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "support/reference.h"

namespace fixture {

namespace {

constexpr std::uint64_t k2To31 = 0x80000000u;

// A position in the file; reads that the file cuts short fail.
struct Reader {
  const Bytes& file;
  std::uint64_t pos = 0;

  std::uint64_t left() const { return pos < file.size() ? file.size() - pos : 0; }
  bool read(std::uint64_t n, Bytes& out) {
    if (left() < n) return false;
    out.assign(file.begin() + static_cast<std::ptrdiff_t>(pos), file.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
    return true;
  }
  // Up to n bytes, fewer at the end of the file.
  Bytes read_some(std::uint64_t n) {
    Bytes out;
    read(std::min(n, left()), out);
    return out;
  }
  void move(std::int64_t step) {
    const std::int64_t target = static_cast<std::int64_t>(pos) + step;
    pos = static_cast<std::uint64_t>(std::clamp<std::int64_t>(target, 0, static_cast<std::int64_t>(file.size())));
  }
};

std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
unsigned be16(const Bytes& b, std::size_t at) { return unsigned{b[at]} << 8 | b[at + 1]; }
bool id_is(const Bytes& b, std::size_t at, const char* id) {
  return b.size() >= at + 4 && std::equal(id, id + 4, b.begin() + static_cast<std::ptrdiff_t>(at));
}
std::uint64_t even(std::uint32_t n) { return n + (n % 2); }

struct Delta {
  std::uint32_t size = 0;
  Bytes data;  // what the file holds of the padded data
};

struct Picture {
  Bytes bmhd = Bytes(20, 0);
  unsigned w = 0, h = 0, planes = 0, masking = 0, compression = 0;
  std::uint32_t modes = 0;
  std::optional<std::vector<Rgb>> cmap;
  std::vector<Rgb> palette;
  std::size_t row_bytes = 0;
  Bytes body;
};

int read_picture(Reader& in, Picture& p) {
  Bytes head;
  if (!in.read(12, head) || !id_is(head, 0, "FORM") || !id_is(head, 8, "ILBM")) return 103;
  const std::uint32_t form_size = be32(head, 4);
  if (form_size >= k2To31) return 103;
  const std::int64_t end = static_cast<std::int64_t>(in.pos) + form_size - 4;
  bool body = false;
  Bytes chunk;
  bool more = in.read(8, chunk);
  while (more) {
    const std::uint32_t size = be32(chunk, 4);
    if (size >= k2To31) return 103;
    if (id_is(chunk, 0, "BODY")) {
      body = true;
      p.body = in.read_some(even(size));
      break;
    }
    const Bytes data = in.read_some(even(size));
    if (id_is(chunk, 0, "BMHD")) {
      std::copy_n(data.begin(), std::min<std::size_t>(data.size(), 20), p.bmhd.begin());
    } else if (id_is(chunk, 0, "CMAP")) {
      std::vector<Rgb> entries;
      for (std::size_t i = 0; i + 3 <= data.size(); i += 3) entries.push_back({data[i], data[i + 1], data[i + 2]});
      p.cmap = entries;
    } else if (id_is(chunk, 0, "CAMG")) {
      const std::size_t n = std::min<std::size_t>(data.size(), 4);
      std::uint32_t value = 0;
      for (std::size_t i = 0; i < n; ++i) value = value << 8 | data[i];
      const std::uint32_t low = n == 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1;
      p.modes = (p.modes & ~low) | value;
    }
    more = static_cast<std::int64_t>(in.pos) < end && in.read(8, chunk);
  }
  if (!body) return 105;
  p.w = be16(p.bmhd, 0);
  p.h = be16(p.bmhd, 2);
  p.planes = p.bmhd[8];
  p.masking = p.bmhd[9];
  p.compression = p.bmhd[10];
  if (p.w == 0) return 104;
  if (p.planes > 8) return 106;
  if (p.cmap) {
    p.palette = *p.cmap;
  } else {
    const unsigned count = 1u << p.planes;
    for (unsigned i = 0; i < count; ++i) {
      const auto grey = static_cast<std::uint8_t>(i * 255 / count);
      p.palette.push_back({grey, grey, grey});
    }
  }
  if (p.modes & 0x80) {
    const std::size_t n = p.palette.size();
    for (std::size_t i = 0; i < n; ++i) {
      const Rgb c = p.palette[i];
      p.palette.push_back({static_cast<std::uint8_t>(c.r / 2), static_cast<std::uint8_t>(c.g / 2),
                           static_cast<std::uint8_t>(c.b / 2)});
    }
  }
  p.row_bytes = 2 * ((p.w + 15) / 16);
  return 0;
}

long long count_deltas(Reader in) {
  Bytes look;
  if (!in.read(16, look)) return 0;
  long long count = 0;
  while (id_is(look, 0, "FORM") && id_is(look, 8, "ILBM") && id_is(look, 12, "ANHD")) {
    const std::uint32_t size = be32(look, 4);
    if (size >= k2To31) return 0;
    in.move(static_cast<std::int64_t>(even(size)) - 8);
    if (!in.read(16, look)) return 0;
    ++count;
  }
  return count;
}

bool read_delta(Reader& in, Delta& delta) {
  Bytes head, chunk, operation;
  if (!in.read(12, head) || !id_is(head, 0, "FORM") || !id_is(head, 8, "ILBM")) return false;
  if (!in.read(8, chunk) || !id_is(chunk, 0, "ANHD")) return false;
  const std::uint32_t anhd_size = be32(chunk, 4);
  if (anhd_size >= k2To31) return false;
  if (!in.read(1, operation) || operation[0] != 'J') return false;
  in.move(static_cast<std::int64_t>(even(anhd_size)) - 1);
  if (!in.read(8, chunk) || !id_is(chunk, 0, "DLTA")) return false;
  delta.size = be32(chunk, 4);
  if (delta.size >= k2To31) return false;
  delta.data = in.read_some(even(delta.size));
  return true;
}

// One row of `length` bytes, ByteRun1: control c < 128 copies c + 1
// bytes, c > 128 repeats the next byte 257 - c times, 128 does nothing.
bool unpack_row(const Bytes& body, std::size_t& at, Bytes& row, std::size_t length) {
  row.clear();
  while (row.size() < length) {
    if (at >= body.size()) return false;
    const unsigned c = body[at++];
    if (c < 128) {
      if (row.size() + c + 1 > length || at + c + 1 > body.size()) return false;
      for (unsigned i = 0; i <= c; ++i) row.push_back(body[at++]);
    } else if (c > 128) {
      if (row.size() + (257 - c) > length || at >= body.size()) return false;
      const std::uint8_t value = body[at++];
      for (unsigned i = 0; i < 257 - c; ++i) row.push_back(value);
    }
  }
  return true;
}

// The planar frame: h rows of `planes` plane rows of row_bytes bytes.
bool decode_body(const Picture& p, Bytes& planar) {
  if (p.h > 0 && p.compression > 1) return false;
  // Grown row by row, so that a body that ends early fails before memory
  // for the whole picture is taken.
  planar.clear();
  std::size_t at = 0;
  Bytes row;
  const unsigned rows_per_line = p.planes + (p.masking == 1 ? 1 : 0);
  for (unsigned y = 0; y < p.h; ++y) {
    for (unsigned k = 0; k < rows_per_line; ++k) {
      if (p.compression == 0) {
        if (at + p.row_bytes > p.body.size()) return false;
        row.assign(p.body.begin() + static_cast<std::ptrdiff_t>(at),
                   p.body.begin() + static_cast<std::ptrdiff_t>(at + p.row_bytes));
        at += p.row_bytes;
      } else if (!unpack_row(p.body, at, row, p.row_bytes)) {
        return false;
      }
      if (k < p.planes) planar.insert(planar.end(), row.begin(), row.end());
    }
  }
  return true;
}

// Applies one delta to `frame`; false (the delta abandoned) as the format
// notes above say.
bool apply(const Picture& p, const Delta& delta, Bytes& frame) {
  const Bytes& d = delta.data;
  const std::size_t end = std::min<std::size_t>(delta.size, d.size());
  std::size_t at = 0;
  auto word = [&](unsigned& value) {
    if (at + 2 > d.size()) return false;
    value = be16(d, at);
    at += 2;
    return true;
  };
  while (at < end) {
    unsigned type = 0, xor_flag = 0, row_count = 0, byte_count = 1, position_count = 0;
    if (!word(type)) return false;
    if (type == 0) break;
    if (type != 1 && type != 2) return false;
    if (!word(xor_flag) || !word(row_count)) return false;
    if (type == 2 && !word(byte_count)) return false;
    if (!word(position_count)) return false;
    for (unsigned e = 0; e < position_count; ++e) {
      unsigned position = 0;
      if (!word(position)) return false;
      const std::size_t bytes = std::size_t{row_count} * p.planes * byte_count;
      if (bytes == 0) continue;
      if (at + bytes > d.size()) return false;
      const std::size_t start = (position / p.row_bytes) * p.planes * p.row_bytes + position % p.row_bytes;
      // Every offset the entry writes, checked before any is written.
      std::vector<std::size_t> offsets;
      for (unsigned j = 0; j < row_count; ++j) {
        for (unsigned k = 0; k < p.planes; ++k) {
          for (unsigned l = 0; l < byte_count; ++l) offsets.push_back(start + (j * p.planes + k) * p.row_bytes + l);
        }
      }
      for (std::size_t o : offsets) {
        if (o >= frame.size()) return false;
      }
      for (std::size_t o : offsets) {
        const std::uint8_t value = d[at++];
        frame[o] = xor_flag != 0 ? static_cast<std::uint8_t>(frame[o] ^ value) : value;
      }
    }
    if (position_count % 2 == 1 && row_count % 2 == 1 && byte_count % 2 == 1 && p.planes % 2 == 1 &&
        at < d.size()) {
      ++at;
    }
  }
  return true;
}

std::vector<Rgb> colours_of(const Picture& p, const Bytes& planar) {
  Pixels values(std::size_t{p.w} * p.h, 0);
  for (unsigned y = 0; y < p.h; ++y) {
    for (unsigned x = 0; x < p.w; ++x) {
      unsigned v = 0;
      for (unsigned k = 0; k < p.planes; ++k) {
        const std::uint8_t byte = planar[(y * p.planes + k) * p.row_bytes + x / 8];
        v |= ((byte >> (7 - x % 8)) & 1u) << k;
      }
      values[std::size_t{y} * p.w + x] = static_cast<std::uint8_t>(v);
    }
  }
  return colour_pixels(p.palette, (p.modes & 0x800) != 0, p.planes, p.w, p.h, values);
}

std::string listing_line(long long frame, int index, int duration) {
  char line[64];
  std::snprintf(line, sizeof line, "%4lld %5d %5d\n", frame, index, duration);
  return line;
}

}  // namespace

DecodedMovie decode_reference(const Bytes& file, std::size_t frame_limit) {
  DecodedMovie out;
  Reader in{file};
  Bytes head;
  if (!in.read(12, head) || !id_is(head, 0, "FORM") || !id_is(head, 8, "ANIM")) {
    out.load_code = 102;
    return out;
  }
  Picture p;
  out.load_code = read_picture(in, p);
  if (out.load_code != 0) return out;

  const long long delta_count = count_deltas(in);
  if (delta_count == 0) {
    out.load_code = 107;
    return out;
  }
  std::vector<Delta> deltas(static_cast<std::size_t>(delta_count));
  for (Delta& delta : deltas) {
    if (!read_delta(in, delta)) {
      out.load_code = 108;
      return out;
    }
  }
  Bytes chunk;
  if (!in.read(8, chunk) || !id_is(chunk, 0, "ANSQ") || be32(chunk, 4) >= k2To31) {
    out.load_code = 109;
    return out;
  }
  const long long announced = be32(chunk, 4) / 4;
  const std::size_t kept = static_cast<std::size_t>(std::min<long long>(announced, static_cast<long long>(frame_limit)));
  Bytes entries(4 * kept, 0);
  const Bytes there = in.read_some(4 * kept);
  std::copy(there.begin(), there.end(), entries.begin());

  Bytes back;
  if (!decode_body(p, back)) {
    out.load_code = 110;
    return out;
  }

  out.width = p.w;
  out.height = p.h;
  out.planes = p.planes;
  out.modes = p.modes;
  out.delta_count = delta_count;
  out.frame_count = announced + 2;

  // Two frames in turn: each delta changes the one shown two steps back.
  Bytes front = back;
  auto show = [&](const std::string& line) {
    if (out.frames.size() >= frame_limit) return;
    out.frames.push_back(colours_of(p, front));
    out.listing.push_back(line);
  };
  auto play = [&](long long index) {
    if (index < 0 || index >= delta_count) return;
    if (apply(p, deltas[static_cast<std::size_t>(index)], back)) std::swap(front, back);
  };
  show("   1     *     2\n");
  play(0);
  show("   2     0     2\n");
  for (std::size_t j = 0; j < kept && out.frames.size() < frame_limit; ++j) {
    const auto index = static_cast<std::int16_t>(be16(entries, 4 * j));
    const auto duration = static_cast<std::int16_t>(be16(entries, 4 * j + 2));
    play(index);
    show(listing_line(static_cast<long long>(j) + 3, index, duration));
  }
  return out;
}

}  // namespace fixture
