#include "tools/common/json.h"

#include <cstdio>

namespace zv::tools {
namespace {

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid
// (overlong forms, surrogates and code points above U+10FFFF are invalid).
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  // ASCII bytes are one-byte sequences.
  if (c < 0x80) return 1;
  // Lead bytes 0xC0 and 0xC1 are left out because they could only start overlong two-byte forms;
  // lead bytes from 0xF5 up would exceed U+10FFFF.
  if (c >= 0xC2 && c <= 0xDF) { n = 2; cp = c & 0x1Fu; }
  else if (c >= 0xE0 && c <= 0xEF) { n = 3; cp = c & 0x0Fu; }
  else if (c >= 0xF0 && c <= 0xF4) { n = 4; cp = c & 0x07u; }
  else return 0;
  // A sequence cut off by the end of the text is invalid.
  if (i + n > s.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b(i + k) & 0x3Fu);
  }
  // For example, E0 80 80 decodes to 0, which is below 0x800 and so overlong, and ED A0 80 decodes
  // to the surrogate D800; both give 0.
  if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

}  // namespace

std::string JsonString(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out.push_back('"');
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"') { out += "\\\""; ++i; continue; }
    if (c == '\\') { out += "\\\\"; ++i; continue; }
    if (c < 0x20 || c == 0x7F) {
      switch (c) {
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default: {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        }
      }
      ++i;
      continue;
    }
    std::size_t n = Utf8SequenceLength(text, i);
    // Only the one bad byte is replaced, and decoding restarts at the next byte; a lone 0xC3 at
    // the end of the text yields one U+FFFD.
    if (n == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
      continue;
    }
    out.append(text.substr(i, n));
    i += n;
  }
  out.push_back('"');
  return out;
}

void JsonWriter::Separate() {
  if (needComma_) out_.push_back(',');
  needComma_ = false;
}

JsonWriter& JsonWriter::BeginObject() { Separate(); out_.push_back('{'); return *this; }
// Setting the flag makes the next sibling of this object start with a comma.
JsonWriter& JsonWriter::EndObject() { out_.push_back('}'); needComma_ = true; return *this; }
JsonWriter& JsonWriter::BeginArray() { Separate(); out_.push_back('['); return *this; }
JsonWriter& JsonWriter::EndArray() { out_.push_back(']'); needComma_ = true; return *this; }
// Key deliberately leaves needComma_ clear after the colon, so the value that follows is not
// preceded by a comma.
JsonWriter& JsonWriter::Key(std::string_view key) {
  Separate();
  out_ += JsonString(key);
  out_.push_back(':');
  return *this;
}
JsonWriter& JsonWriter::String(std::string_view value) { Separate(); out_ += JsonString(value); needComma_ = true; return *this; }
JsonWriter& JsonWriter::Int(std::int64_t value) { Separate(); out_ += std::to_string(value); needComma_ = true; return *this; }
JsonWriter& JsonWriter::Bool(bool value) { Separate(); out_ += value ? "true" : "false"; needComma_ = true; return *this; }
JsonWriter& JsonWriter::Null() { Separate(); out_ += "null"; needComma_ = true; return *this; }

}  // namespace zv::tools
