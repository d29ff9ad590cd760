// Prints the program's web label text, so that a test can see what the
// weblabel tool wrote into a copy of this program.
#include <cstdio>

#include "app/core/web_label_field.h"

int main() {
  const std::string text = zv::app::WebLabelText();
  std::fwrite(text.data(), 1, text.size(), stdout);
  return 0;
}
