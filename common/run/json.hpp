// A small JSON writer: a document built into a string, commas and nesting
// kept by the writer. Strings are always valid JSON text: quotes,
// backslashes and every control character are escaped, and a byte that is
// not part of well-formed UTF-8 becomes U+FFFD, so any file name or message
// can be written.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vx::json {

// s as a JSON string, quotes included, appended to out.
void append_string(std::string& out, std::string_view s);
// The shortest decimal text that reads back as the same float (a
// non-finite value, which JSON cannot hold, is written as null).
void append_number(std::string& out, float v);

class Writer {
 public:
  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  // The name of the next member of an object.
  Writer& key(std::string_view k);
  Writer& value(std::string_view s);
  Writer& value(const char* s) { return value(std::string_view(s)); }
  Writer& value(int64_t v);
  Writer& value(int32_t v) { return value(static_cast<int64_t>(v)); }
  Writer& value(uint64_t v);
  Writer& value(float v);
  Writer& value(bool b);
  Writer& null();
  // Already-written JSON text as the next value.
  Writer& raw(std::string_view json);

  const std::string& text() const noexcept { return out_; }

 private:
  void before_value();
  void newline();
  Writer& open(char bracket);
  Writer& close(char bracket);
  std::string out_;
  std::string first_;  // one entry per open container: '1' while it is empty
  bool after_key_ = false;
};

}  // namespace vx::json
