// The whole-file save, over the platform's new-file calls.
#include "output/whole_file.h"

int begin_whole_file(WholeFile& file, const std::string& name, const platform::FileIdentity& keep) {
  file = WholeFile{};
  file.keep = keep;
  file.open = platform::create_new_file(name) == 1;
  return file.open ? 1 : 0;
}

void write_whole_file(WholeFile& file, std::span<const std::uint8_t> bytes) {
  if (file.open && !file.failed && !platform::write_new_file(bytes)) file.failed = true;
}

int finish_whole_file(WholeFile& file) {
  if (!file.open) return 0;
  file.open = false;
  const bool written = platform::close_new_file() == 1 && !file.failed;
  if (written && platform::replace_with_new_file(file.keep)) return 1;
  platform::remove_new_file();
  return 0;
}

int save_whole_file(const std::string& name, std::span<const std::uint8_t> bytes, const platform::FileIdentity& keep) {
  WholeFile file;
  if (!begin_whole_file(file, name, keep)) return 0;
  platform::reserve_new_file(bytes.size());
  write_whole_file(file, bytes);
  return finish_whole_file(file);
}
