/*
 * Parses a layout string into a flat array of descriptors whose brackets know each other's index,
 * then steps through that array one event per call for a read or write. Parse errors are thrown
 * internally and caught in the constructor, which marks the layout invalid, so every Walk on it
 * reports Error. A Walk keeps its position, the repetitions left of the current value descriptor
 * and a pass counter for each open group. At the outer close with items left it returns NewRecord
 * and resumes after the last top-level group's Open, or after the outer Open when there is none.
 */
#include "layout.hpp"

#include <cctype>

namespace vx {
namespace {

struct Malformed {};
[[noreturn]] void bad_layout(const Layout*) { throw Malformed{}; }

}  // namespace

// Catching Malformed here keeps the constructor noexcept; ndesc is reset so that no partial
// program survives.
Layout::Layout(std::string_view src) noexcept : src_(src) {
  try {
    parse(src);
  } catch (const Malformed&) {
    valid_ = false;
    ndesc = 0;
  }
}

void Layout::parse(std::string_view src) {
  size_t i = 0;
  int depth = 0;
  int stack[16];
  int last_top_group = -1;
  auto skip_blanks = [&] {
    while (i < src.size() && (src[i] == ' ' || src[i] == ',')) ++i;
  };
  auto number = [&](int& v) -> bool {
    if (i >= src.size() || !std::isdigit(static_cast<unsigned char>(src[i]))) return false;
    v = 0;
    while (i < src.size() && std::isdigit(static_cast<unsigned char>(src[i])))
      v = v * 10 + (src[i++] - '0');
    return true;
  };
  auto add = [&](Desc d) {
    if (ndesc >= max_desc) bad_layout(this);
    desc[ndesc++] = d;
  };
  while (i < src.size() && src[i] == ' ') ++i;
  if (i >= src.size() || src[i] != '(') bad_layout(this);
  ++i;
  add(Desc{Op::Open});
  // stack holds the indices of the open brackets' Open descriptors; the outer one is at 0.
  stack[depth++] = 0;
  for (;;) {
    // Commas are skipped like blanks, so "(2i3 f8.2)" parses the same as "(2i3,f8.2)".
    skip_blanks();
    if (i >= src.size()) bad_layout(this);
    char c = src[i];
    int rep = 1;
    bool has_rep = number(rep);
    if (has_rep) {
      while (i < src.size() && src[i] == ' ') ++i;
      if (i >= src.size()) bad_layout(this);
      c = src[i];
    }
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (c == '(') {
      ++i;
      if (depth >= 16) bad_layout(this);
      // In "(a5,3(i4,f8.2))" this records index 2, so reversion restarts at the i4 with the
      // group's count reset to 3.
      if (depth == 1) last_top_group = ndesc;
      stack[depth++] = ndesc;
      add(Desc{Op::Open, static_cast<int16_t>(rep)});
    } else if (c == ')') {
      if (has_rep) bad_layout(this);
      ++i;
      int open = stack[--depth];
      Desc d{Op::Close};
      d.match = static_cast<int16_t>(open);
      // Each bracket records the other's index; the Close uses its match to jump back.
      desc[open].match = static_cast<int16_t>(ndesc);
      add(d);
      if (depth == 0) break;
    } else if (c == '\'' || c == '"') {
      if (has_rep) bad_layout(this);
      size_t start = ++i;
      // A doubled delimiter stands for one delimiter character; it is kept
      // doubled here and the writer gives it out once.
      while (i < src.size() && (src[i] != c || (i + 1 < src.size() && src[i + 1] == c)))
        i += src[i] == c ? 2 : 1;
      if (i >= src.size()) bad_layout(this);
      Desc d{Op::Lit};
      d.lit = static_cast<int16_t>(start);
      d.len = static_cast<int16_t>(i - start);
      add(d);
      ++i;
    } else if (c == '/' || c == '$') {
      if (has_rep) bad_layout(this);
      ++i;
      add(Desc{c == '/' ? Op::Slash : Op::Dollar});
    } else if (u == 'X') {
      ++i;
      Desc d{Op::X};
      // nX takes its count from the repeat prefix: "3x" gives w = 3, a plain "x" gives 1.
      d.w = static_cast<int16_t>(has_rep ? rep : 1);
      add(d);
    } else if (u == 'I' || u == 'F' || u == 'E' || u == 'G' || u == 'A') {
      ++i;
      Desc d{u == 'I' ? Op::I : u == 'F' ? Op::F : u == 'E' ? Op::E : u == 'G' ? Op::G : Op::A};
      d.rep = static_cast<int16_t>(rep);
      int w = 0;
      bool has_w = number(w);
      if (!has_w && u != 'A') bad_layout(this);
      // Widths run 1..255; only A may omit its width and keep w = 0.
      if (w > 255 || (has_w && w == 0)) bad_layout(this);
      d.w = static_cast<int16_t>(w);
      if (u == 'F' || u == 'E' || u == 'G') {
        int dd = 0;
        if (i >= src.size() || src[i] != '.') bad_layout(this);
        ++i;
        if (!number(dd)) bad_layout(this);
        d.d = static_cast<int16_t>(dd);
      }
      // A zero repeat count such as "0i3" is refused.
      if (rep < 1) bad_layout(this);
      add(d);
    } else {
      bad_layout(this);
    }
  }
  reversion = last_top_group >= 0 ? last_top_group : 0;
}

Walk::Walk(const Layout& l) noexcept : l_(l) {}

Walk::Ev Walk::next(bool more_items, const Desc** d) noexcept {
  if (!l_.valid()) return Ev::Error;
  for (;;) {
    // Each call yields one repetition; with no items left the walk ends here, in the middle of the
    // descriptor.
    if (cur_ >= 0 && rep_left_ > 0) {
      if (!more_items) return Ev::End;
      --rep_left_;
      value_since_revert_ = true;
      *d = &l_.desc[cur_];
      return Ev::Value;
    }
    cur_ = -1;
    const Desc& e = l_.desc[pos_];
    switch (e.op) {
      case Op::Open:
        // Entering a group loads its pass count, stored under the Open's index.
        count_[pos_] = e.rep;
        ++pos_;
        break;
      case Op::Close:
        if (pos_ == l_.ndesc - 1) {
          if (!more_items) return Ev::End;
          // This also stops a layout with no value descriptor, such as "('x')", from returning
          // NewRecord forever.
          if (!value_since_revert_) return Ev::Error;  // items left but nothing takes them
          value_since_revert_ = false;
          pos_ = l_.reversion + 1;
          // The reversion group's counter ran down to zero on the last pass, so it is reloaded;
          // the outer Open's count is never consulted.
          if (l_.reversion > 0) count_[l_.reversion] = l_.desc[l_.reversion].rep;
          return Ev::NewRecord;
        }
        // With "(2(i3))" the first Close takes the count from 2 to 1 and jumps back to the i3; the
        // second takes it to 0 and moves on.
        if (--count_[e.match] > 0)
          pos_ = e.match + 1;
        else
          ++pos_;
        break;
      case Op::I:
      case Op::F:
      case Op::E:
      case Op::G:
      case Op::A:
        if (!more_items) return Ev::End;
        cur_ = pos_;
        rep_left_ = e.rep;
        ++pos_;
        break;
      case Op::X:
        ++pos_;
        *d = &e;
        return Ev::Skip;
      case Op::Lit:
        ++pos_;
        *d = &e;
        return Ev::Lit;
      case Op::Slash:
        ++pos_;
        *d = &e;
        return Ev::Slash;
      case Op::Dollar:
        ++pos_;
        *d = &e;
        return Ev::Dollar;
    }
  }
}

}  // namespace vx
