// A settings file's text in the forms editors save it in: UTF-16 with its
// byte order mark, and the three kinds of line end.
#pragma once

#include <string>

#include "platform/cp1251.h"

namespace zv::testing {

// UTF-8 text as UTF-16 with its byte order mark.
inline std::string Utf16WithBom(const std::string& utf8, bool bigEndian) {
  return (bigEndian ? "\xFE\xFF" : "\xFF\xFE") +
         platform::Utf8ToUtf16(utf8, bigEndian).value();
}

// `lfText` with each line feed replaced by `eol`.
inline std::string WithLineEnds(const std::string& lfText, const std::string& eol) {
  std::string out;
  for (char c : lfText) {
    if (c == '\n')
      out += eol;
    else
      out += c;
  }
  return out;
}

inline const char* LineEndName(const std::string& eol) {
  return eol == "\n" ? "LF" : eol == "\r\n" ? "CR LF" : "CR";
}

}  // namespace zv::testing
