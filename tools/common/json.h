// A minimal JSON writer for one-line objects: what the headless client prints
// with --json and what the access server's status query answers. Strings must
// be UTF-8; every control character, quote and backslash is escaped, and any
// byte sequence that is not valid UTF-8 is replaced by U+FFFD so that the
// output is always valid JSON.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zv::tools {

// The JSON string literal for `text`, quotes included.
std::string JsonString(std::string_view text);

// Builds one object (or array) incrementally: members are separated by commas
// automatically.
class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  JsonWriter& Int(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  // Key + value shorthands.
  JsonWriter& Member(std::string_view key, std::string_view value) { return Key(key).String(value); }
  JsonWriter& Member(std::string_view key, const char* value) { return Key(key).String(value); }
  JsonWriter& Member(std::string_view key, std::int64_t value) { return Key(key).Int(value); }
  JsonWriter& Member(std::string_view key, int value) { return Key(key).Int(value); }
  JsonWriter& Member(std::string_view key, bool value) { return Key(key).Bool(value); }
  const std::string& str() const { return out_; }

 private:
  void Separate();
  std::string out_;
  bool needComma_ = false;
};

}  // namespace zv::tools
