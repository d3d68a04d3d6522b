/*
 * Writes JSON text into a string and reads JSON text into a tree of Value nodes. On the writing
 * side, append_string and append_number produce single values. Writer keeps one character per open
 * container in first_, so before_value can choose between nothing, a comma, or a newline with
 * indentation. It also keeps after_key_, so a value right after a key stays on the key's line. On
 * the reading side, Parser is a recursive descent with a read position i_; on its first failure it
 * records a message and the byte offset at_, which document() later turns into a line and column.
 * Both sides use utf8_length to accept or reject bytes at or above 0x80.
 */
#include "json.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vx::json {
namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0 when the bytes
// there are not one (overlong forms, surrogates and values above U+10FFFF
// included).
size_t utf8_length(std::string_view s, size_t i) noexcept {
  // Each byte is read as unsigned, so comparisons with 0xC2 and above work where char is signed.
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  size_t n;
  // Lead bytes 0xC0 and 0xC1 fall to the final branch, because any two-byte sequence they start is
  // an overlong form of a value below 0x80.
  unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // After 0xE0 the second byte must be at least 0xA0, which rules out overlong three-byte forms;
    // after 0xED it must be at most 0x9F, which rules out the surrogates U+D800..U+DFFF.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    // After 0xF0 the second byte must be at least 0x90 (no overlong four-byte form); after 0xF4 it
    // must be at most 0x8F, which keeps the value at or below U+10FFFF.
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of s is rejected before any byte beyond s is read.
  if (i + n > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (size_t k = 2; k < n; ++k)
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  return n;
}

}  // namespace

void append_string(std::string& out, std::string_view s) {
  out += '"';
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      const size_t n = utf8_length(s, i);
      if (n == 0) {
        out += "\\ufffd";
        ++i;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void append_number(std::string& out, float v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buf[32];
  // Tries 1 to 9 significant digits and stops at the first text that strtof reads back as exactly
  // v. For 0.1f, "%.1g" already gives "0.1", which reads back as the same float, so the loop ends
  // on its first pass. Nine digits are enough for any float, so buf always ends up holding a text
  // that reads back as v.
  for (int prec = 1; prec <= 9; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, static_cast<double>(v));
    if (std::strtof(buf, nullptr) == v) break;
  }
  out += buf;
}

// Indents two spaces per open container, so the indentation follows the length of first_.
void Writer::newline() {
  out_ += '\n';
  out_.append(2 * first_.size(), ' ');
}

// Decides what goes before the coming key or value. After a key nothing is added, since the key
// already wrote ": ". At the top level nothing is added either. Otherwise a newline is added,
// preceded by a comma unless this is the container's first entry, whose '1' is flipped to '0'
// here.
void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (first_.empty()) return;
  if (first_.back() == '1')
    first_.back() = '0';
  else
    out_ += ',';
  newline();
}

// The separator is written before '1' is pushed, so it is judged against the enclosing container,
// not the new one.
Writer& Writer::open(char bracket) {
  before_value();
  out_ += bracket;
  first_ += '1';
  return *this;
}

// Must follow a matching open, since first_.back() is read. An empty container closes on its own
// line ("{}" or "[]"). A non-empty one closes on a new line at the enclosing indentation, because
// newline() runs after the pop. Closing the outermost container ends the text with a newline.
Writer& Writer::close(char bracket) {
  const bool empty = first_.back() == '1';
  first_.pop_back();
  if (!empty) newline();
  out_ += bracket;
  if (first_.empty()) out_ += '\n';
  return *this;
}

Writer& Writer::begin_object() { return open('{'); }
Writer& Writer::end_object() { return close('}'); }
Writer& Writer::begin_array() { return open('['); }
Writer& Writer::end_array() { return close(']'); }

// Writes the name and ": ", then sets after_key_ so the following value call adds no comma or
// newline.
Writer& Writer::key(std::string_view k) {
  before_value();
  append_string(out_, k);
  out_ += ": ";
  after_key_ = true;
  return *this;
}

Writer& Writer::value(std::string_view s) {
  before_value();
  append_string(out_, s);
  return *this;
}

Writer& Writer::value(int64_t v) {
  before_value();
  out_ += std::to_string(v);
  return *this;
}

Writer& Writer::value(uint64_t v) {
  before_value();
  out_ += std::to_string(v);
  return *this;
}

Writer& Writer::value(float v) {
  before_value();
  append_number(out_, v);
  return *this;
}

Writer& Writer::value(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  return *this;
}

// The text is appended unchanged, so it must already be valid JSON; the comma and indentation
// before it are still handled by before_value.
Writer& Writer::raw(std::string_view json) {
  before_value();
  out_.append(json);
  return *this;
}

// ---- reading ----

std::optional<int64_t> Value::integer() const noexcept {
  // A non-number, or a number with a fractional part, has no integer; 1e3 parses to 1000.0, which
  // equals its floor and converts.
  if (type_ != Type::number || number_ != std::floor(number_)) return std::nullopt;
  // 2^63 is the first double beyond int64_t.
  if (number_ < -9223372036854775808.0 || number_ >= 9223372036854775808.0) return std::nullopt;
  return static_cast<int64_t>(number_);
}

const Value* Value::find(std::string_view key) const noexcept {
  if (type_ != Type::object) return nullptr;
  for (auto m = members_.rbegin(); m != members_.rend(); ++m)
    if (m->name == key) return &m->value;
  return nullptr;
}

// A recursive descent over the text; the first problem ends it.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  bool document(Value& out, ReadError& error) {
    blanks();
    if (value(out, 0)) {
      blanks();
      if (i_ == s_.size()) return true;
      // A complete value followed by anything other than blanks fails here, at the first extra
      // byte.
      fail("text after the value");
    }
    error = error_;
    size_t line = 1, column = 1;
    // Counting also stops at the end of the text, so an end() failure, whose at_ is s_.size(),
    // points just past the last byte.
    for (size_t k = 0; k < at_ && k < s_.size(); ++k) {
      if (s_[k] == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    error.line = line;
    error.column = column;
    out = Value();
    return false;
  }

 private:
  // Returns false so callers can write return fail(...). Every caller stops at the first false, so
  // only the first problem is ever recorded.
  bool fail(std::string what) {
    error_.what = std::move(what);
    error_.at_end = false;
    at_ = i_;
    return false;
  }
  // at_end lets a caller tell a document that was cut short from one that is wrong, and the
  // position is the end of the text.
  bool end() {
    error_.what = "unexpected end of text";
    error_.at_end = true;
    at_ = s_.size();
    return false;
  }
  // Printable ASCII is quoted as a character and any other byte is shown in hex, so the message
  // itself stays readable.
  bool unexpected() {
    if (i_ >= s_.size()) return end();
    const unsigned char c = static_cast<unsigned char>(s_[i_]);
    if (c < 0x20 || c >= 0x7F) {
      char buf[40];
      std::snprintf(buf, sizeof buf, "unexpected byte 0x%02x", c);
      return fail(buf);
    }
    return fail(std::string("unexpected character '") + static_cast<char>(c) + "'");
  }
  void blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // On a mismatch i_ is moved to the offending byte, so "trux" fails at the 'x', while "tru" at
  // the end of the text is an end() failure.
  bool word(std::string_view w) {
    for (size_t k = 0; k < w.size(); ++k) {
      if (i_ + k >= s_.size()) {
        i_ += k;
        return end();
      }
      if (s_[i_ + k] != w[k]) {
        i_ += k;
        return unexpected();
      }
    }
    i_ += w.size();
    return true;
  }

  // The first byte picks the kind of value. depth counts the containers entered, and only object()
  // and array() raise it. Type and bool_ are set before the keyword is checked, but document()
  // resets the output on any failure.
  bool value(Value& v, size_t depth) {
    if (i_ >= s_.size()) return end();
    switch (s_[i_]) {
      case '{': return object(v, depth + 1);
      case '[': return array(v, depth + 1);
      case '"':
        v.type_ = Value::Type::string;
        return string(v.text_);
      case 't':
        v.type_ = Value::Type::boolean;
        v.bool_ = true;
        return word("true");
      case 'f':
        v.type_ = Value::Type::boolean;
        return word("false");
      // No field is set for null, because every Value passed in is freshly made and already of
      // null type.
      case 'n': return word("null");
      default:
        if (s_[i_] == '-' || (s_[i_] >= '0' && s_[i_] <= '9')) return number(v);
        return unexpected();
    }
  }

  bool object(Value& v, size_t depth) {
    // The depth check comes before any byte is consumed, which bounds the recursion: with
    // max_depth 256, the 257th nested opening bracket fails.
    if (depth > max_depth) return fail("nested deeper than " + std::to_string(max_depth) + " levels");
    v.type_ = Value::Type::object;
    ++i_;
    blanks();
    // An empty object is accepted only directly after '{' and blanks. Otherwise each member must
    // start with a quote, so {"a":1,} fails at the '}'.
    if (i_ < s_.size() && s_[i_] == '}') {
      ++i_;
      return true;
    }
    for (;;) {
      if (i_ >= s_.size()) return end();
      if (s_[i_] != '"') return unexpected();
      Value::Member m;
      if (!string(m.name)) return false;
      blanks();
      if (i_ >= s_.size()) return end();
      if (s_[i_] != ':') return unexpected();
      ++i_;
      blanks();
      if (!value(m.value, depth)) return false;
      // Members keep their order and repeated names are all kept; find() resolves repeats by
      // taking the last.
      v.members_.push_back(std::move(m));
      blanks();
      if (i_ >= s_.size()) return end();
      if (s_[i_] == '}') {
        ++i_;
        return true;
      }
      if (s_[i_] != ',') return unexpected();
      ++i_;
      blanks();
    }
  }

  bool array(Value& v, size_t depth) {
    if (depth > max_depth) return fail("nested deeper than " + std::to_string(max_depth) + " levels");
    v.type_ = Value::Type::array;
    ++i_;
    blanks();
    if (i_ < s_.size() && s_[i_] == ']') {
      ++i_;
      return true;
    }
    for (;;) {
      // The element is added before it is parsed so it can be filled in place. That is why [1,]
      // fails at the ']': a value is required after every comma.
      v.items_.emplace_back();
      if (!value(v.items_.back(), depth)) return false;
      blanks();
      if (i_ >= s_.size()) return end();
      if (s_[i_] == ']') {
        ++i_;
        return true;
      }
      if (s_[i_] != ',') return unexpected();
      ++i_;
      blanks();
    }
  }

  // Follows the JSON number grammar: an optional minus, then a lone 0 or digits without a leading
  // zero, then an optional fraction and exponent, each needing a digit. For "01" this stops after
  // the 0, and the caller then fails at the '1'.
  bool number(Value& v) {
    const size_t start = i_;
    auto digits = [&] {
      const size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ > from;
    };
    if (s_[i_] == '-') ++i_;
    if (i_ < s_.size() && s_[i_] == '0') {
      ++i_;
    } else if (!digits()) {
      return unexpected();
    }
    if (i_ < s_.size() && s_[i_] == '.') {
      ++i_;
      if (!digits()) return unexpected();
    }
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return unexpected();
    }
    const std::string_view text = s_.substr(start, i_ - start);
    double x = 0;
    // When from_chars reports result_out_of_range, below_one decides whether the text was too
    // small rather than too large. 1e-400 becomes 0 with its sign kept, while 1e400 fails with i_
    // reset to the number's start. Only the first 40 characters of the number go into the message.
    const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), x);
    if (ec == std::errc::result_out_of_range && below_one(text)) {
      x = text[0] == '-' ? -0.0 : 0.0;  // too small for a double
    } else if (ec != std::errc{} || p != text.data() + text.size() || !std::isfinite(x)) {
      i_ = start;
      return fail("number too large: " + std::string(text.substr(0, 40)));
    }
    v.type_ = Value::Type::number;
    v.number_ = x;
    return true;
  }

  // Whether a number's magnitude is below 1 (its decimal exponent, the
  // digits before the point and leading zeros after it counted).
  static bool below_one(std::string_view t) {
    // Counts the digits before the point (after leading zeros). With no such digits, it subtracts
    // the zeros right after the point. Then it adds the exponent; a sum of at most 0 means the
    // magnitude is below one. For 0.001e2 that is -2 + 2 = 0, so yes (the value is 0.1). For 12e-3
    // it is 2 - 3 = -1.
    long long magnitude = 0;
    size_t k = t[0] == '-' ? 1 : 0;
    while (k < t.size() && t[k] == '0') ++k;
    bool whole = false;
    for (; k < t.size() && t[k] >= '0' && t[k] <= '9'; ++k) {
      whole = true;
      ++magnitude;
    }
    if (k < t.size() && t[k] == '.') {
      ++k;
      for (; !whole && k < t.size() && t[k] == '0'; ++k) --magnitude;
      while (k < t.size() && t[k] >= '0' && t[k] <= '9') ++k;
    }
    if (k < t.size() && (t[k] == 'e' || t[k] == 'E')) {
      ++k;
      const bool negative = k < t.size() && t[k] == '-';
      if (k < t.size() && (t[k] == '+' || t[k] == '-')) ++k;
      long long e = 0;
      // The exponent stops growing past 100000000, which keeps e from overflowing on long
      // exponents while still lying far beyond any double's range.
      for (; k < t.size(); ++k) e = e < 100000000 ? e * 10 + (t[k] - '0') : e;
      magnitude += negative ? -e : e;
    }
    return magnitude <= 0;
  }

  // Four hexadecimal digits of a \u escape.
  bool hex4(uint32_t& u) {
    // Consumes exactly four hex digits in either case, leaving i_ just after them.
    u = 0;
    for (int k = 0; k < 4; ++k, ++i_) {
      if (i_ >= s_.size()) return end();
      const char c = s_[i_];
      u <<= 4;
      if (c >= '0' && c <= '9')
        u |= static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        u |= static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        u |= static_cast<uint32_t>(c - 'A' + 10);
      else
        return fail("invalid \\u escape");
    }
    return true;
  }

  static void put_utf8(std::string& out, uint32_t u) {
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }

  // Expects i_ on the opening quote. Raw bytes below 0x20 are refused, and bytes at or above 0x80
  // must be well-formed UTF-8, which is copied as it stands. Escapes are decoded into out.
  bool string(std::string& out) {
    ++i_;  // the opening quote
    for (;;) {
      if (i_ >= s_.size()) return end();
      const unsigned char c = static_cast<unsigned char>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20) return fail("control character in a string (escape it)");
      if (c >= 0x80) {
        const size_t n = utf8_length(s_, i_);
        // A sequence that is merely cut off by the end of the text is reported as an end-of-text
        // failure, so a truncated document counts as cut short rather than as bad UTF-8.
        if (n == 0) return truncated_utf8() ? end() : fail("invalid UTF-8");
        out.append(s_.substr(i_, n));
        i_ += n;
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        ++i_;
        continue;
      }
      ++i_;
      if (i_ >= s_.size()) return end();
      const char e = s_[i_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          uint32_t u = 0;
          if (!hex4(u)) return false;
          if (u >= 0xDC00 && u <= 0xDFFF) return fail("lone low surrogate in a \\u escape");
          if (u >= 0xD800 && u <= 0xDBFF) {
            // Running out of text after the high half, or right after a backslash there, counts as
            // cut short rather than as a missing low half.
            if (i_ >= s_.size() || (i_ + 1 >= s_.size() && s_[i_] == '\\')) return end();
            if (s_[i_] != '\\' || s_[i_ + 1] != 'u') return fail("high surrogate without its low half");
            i_ += 2;
            uint32_t lo = 0;
            if (!hex4(lo)) return false;
            if (lo < 0xDC00 || lo > 0xDFFF) return fail("high surrogate without its low half");
            u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          }
          put_utf8(out, u);
          break;
        }
        default:
          // Steps back so the error points at the escape letter, not the byte after it.
          --i_;
          return fail(std::string("invalid escape '\\") + e + "'");
      }
    }
  }

  // The bytes from i_ to the end are the start of a well-formed sequence
  // that the end of the text cut off.
  bool truncated_utf8() const {
    // Pads the remaining bytes (fewer than four) with continuation bytes and asks utf8_length
    // whether they would then start a sequence longer than what is left. When only a lead byte
    // remains, three second bytes are tried, because 0xE0, 0xF0 and 0xF4 each accept only part of
    // 0x80..0xBF. A tail of E2 82 thus counts as cut short, while a lone C0 does not.
    const size_t left = s_.size() - i_;
    if (left >= 4) return false;
    // A second byte that each lead byte accepts, then continuation bytes.
    for (const char second : {'\x80', '\x90', '\xA0'}) {
      std::string t(s_.substr(i_));
      if (t.size() == 1) t += second;
      t.append(3, '\x80');
      if (utf8_length(t, 0) > left) return true;
    }
    return false;
  }

  // s_ is a view, so the text must outlive the parser. at_ is kept apart from i_ because an end()
  // failure points at the end of the text rather than at i_.
  std::string_view s_;
  size_t i_ = 0;
  size_t at_ = 0;
  ReadError error_;
};

// out is reset first because the parser appends members and items to it, and it must not keep
// anything from an earlier document.
bool parse(std::string_view text, Value& out, ReadError& error) {
  out = Value();
  return Parser(text).document(out, error);
}

}  // namespace vx::json
