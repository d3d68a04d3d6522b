// A small JSON writer: a document built into a string, commas and nesting
// kept by the writer. Strings are always valid JSON text: quotes,
// backslashes and every control character are escaped, and a byte that is
// not part of well-formed UTF-8 becomes U+FFFD, so any file name or message
// can be written.
//
// And a small reader (RFC 8259, strict): a document read whole into a tree
// of values. What is not JSON is returned as an error naming the line and
// column; nothing is thrown.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// ---- reading ----

// One value of a document read by parse().
class Value {
 public:
  enum class Type { null, boolean, number, string, array, object };
  struct Member;

  Type type() const noexcept { return type_; }
  bool is_null() const noexcept { return type_ == Type::null; }
  bool is_bool() const noexcept { return type_ == Type::boolean; }
  bool is_number() const noexcept { return type_ == Type::number; }
  bool is_string() const noexcept { return type_ == Type::string; }
  bool is_array() const noexcept { return type_ == Type::array; }
  bool is_object() const noexcept { return type_ == Type::object; }

  // The value as what it is; a default (false, 0, empty) when it is not.
  bool boolean() const noexcept { return type_ == Type::boolean && bool_; }
  double number() const noexcept { return type_ == Type::number ? number_ : 0; }
  const std::string& string() const noexcept { return text_; }  // empty unless a string
  const std::vector<Value>& array() const noexcept { return items_; }
  const std::vector<Member>& members() const noexcept { return members_; }

  // A whole number that fits 64 bits (1e3 is one; 1.5 is not).
  std::optional<int64_t> integer() const noexcept;
  // The member named key of an object (the last one when a name repeats);
  // nullptr when there is none or this is not an object.
  const Value* find(std::string_view key) const noexcept;

 private:
  friend class Parser;
  Type type_ = Type::null;
  bool bool_ = false;
  double number_ = 0;
  std::string text_;
  std::vector<Value> items_;
  std::vector<Member> members_;
};

struct Value::Member {
  std::string name;
  Value value;
};

// Where and why a text is not a JSON document.
struct ReadError {
  std::string what;         // "unexpected character 'x'", "unexpected end of text", ...
  size_t line = 0;          // 1-based, of the offending byte
  size_t column = 0;        // 1-based, in bytes
  bool at_end = false;      // the text ended before the document did (cut short)
};

// Reads text as one JSON document (blanks around it allowed, nothing else).
// Objects and arrays nest to at most max_depth levels. On failure out is
// left null and error says what and where.
inline constexpr size_t max_depth = 256;
bool parse(std::string_view text, Value& out, ReadError& error);

}  // namespace vx::json
