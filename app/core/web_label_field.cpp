#include "app/core/web_label_field.h"

namespace zv::app {
namespace {

// The field lives in the writable data of the program and is read through a
// volatile access, so the compiler neither folds the (empty) text nor drops
// the marker; `used` keeps it even if no reader were linked.
struct WebLabelFieldBytes {
  char bytes[kWebLabelFieldSize];
};
static_assert(sizeof(WebLabelFieldBytes) == kWebLabelFieldSize);

__attribute__((used)) volatile WebLabelFieldBytes webLabelField = {{'*', 'W', 'E', 'B', '_', 'L', 'A', 'B', 'E', 'L', '*'}};

}  // namespace

std::string WebLabelText() {
  std::string text;
  for (std::size_t i = kWebLabelMarkerSize; i < kWebLabelFieldSize && text.size() < kWebLabelTextMax; ++i) {
    const char c = webLabelField.bytes[i];
    if (c == '\0') break;
    text.push_back(c);
  }
  return text;
}

}  // namespace zv::app
