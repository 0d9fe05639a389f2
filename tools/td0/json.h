// A small writer of compact JSON, enough for td0's reports: objects, arrays,
// strings, integers, booleans and null, with commas placed for the caller.
//
// Strings are taken as bytes. Valid UTF-8 passes through; every other byte
// (an image's comment is in some DOS code page) becomes the code point of
// the same value, U+0080..U+00FF. Quotes, backslashes and control characters
// are escaped, so the output is always valid JSON in UTF-8.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace td0::cli {

class JsonWriter {
 public:
  JsonWriter() = default;
  // Hands the text on to `flush` whenever some 64 KiB of it are made, and
  // on Flush(), so that a large document is never held whole; text() then
  // holds only what was not yet handed on.
  explicit JsonWriter(std::function<void(std::string_view)> flush) : flush_(std::move(flush)) {}
  void Flush();

  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  // The key of the next value inside an object.
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  JsonWriter& Number(std::int64_t value);
  JsonWriter& Bool(bool value);
  JsonWriter& Null();

  const std::string& text() const { return out_; }

 private:
  // Writes the comma in front of a value or key when one is due.
  void Separate();

  std::string out_;
  std::function<void(std::string_view)> flush_;
  // For each open object or array: whether anything was written into it.
  std::vector<bool> filled_;
  bool after_key_ = false;
};

// Appends `value` as a quoted JSON string.
void AppendJsonString(std::string& out, std::string_view value);

}  // namespace td0::cli
