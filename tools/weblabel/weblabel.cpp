// weblabel: writes a web address into a copy of the program, into the field
// that follows the marker "*WEB_LABEL*". The program shows the address in
// its web label and opens "http://" + the address when the label is clicked.
//
//   weblabel <program> <copy> <address>
//
// The address (UTF-8 on the command line) is stored in Windows-1251, at most
// 100 bytes, zero-terminated; the rest of the field is zero-filled. The
// program file itself is not changed. Exit status 0 on success, 1 on wrong
// usage, 2 when the file, the marker or the address is unusable.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/web_label_field.h"
#include "platform/cp1251.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "weblabel: %s\n", message.c_str());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: weblabel <program> <copy> <address>\n");
    return 1;
  }
  const std::string source = argv[1];
  const std::string target = argv[2];
  const std::string address = zv::platform::Utf8ToCp1251(argv[3]);
  if (address.size() > zv::app::kWebLabelTextMax) {
    return Fail("the address is longer than " + std::to_string(zv::app::kWebLabelTextMax) + " bytes");
  }

  std::ifstream in(source, std::ios::binary);
  if (!in) return Fail("cannot read " + source);
  std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();

  const std::string_view marker(zv::app::kWebLabelMarker, zv::app::kWebLabelMarkerSize);
  std::vector<std::size_t> found;
  auto it = image.begin();
  while ((it = std::search(it, image.end(), marker.begin(), marker.end())) != image.end()) {
    found.push_back(static_cast<std::size_t>(it - image.begin()));
    ++it;
  }
  if (found.size() != 1) {
    return Fail("expected the marker exactly once in " + source + ", found it " + std::to_string(found.size()) +
                " times");
  }
  const std::size_t text = found[0] + zv::app::kWebLabelMarkerSize;
  const std::size_t room = zv::app::kWebLabelFieldSize - zv::app::kWebLabelMarkerSize;
  if (text + room > image.size()) return Fail("the field after the marker is cut off in " + source);
  std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(text), room, '\0');
  std::copy(address.begin(), address.end(), image.begin() + static_cast<std::ptrdiff_t>(text));

  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  if (!out) return Fail("cannot write " + target);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  out.close();
  if (!out) return Fail("cannot write " + target);

  struct stat st {};
  if (::stat(source.c_str(), &st) == 0) ::chmod(target.c_str(), st.st_mode & 07777);
  return 0;
}
