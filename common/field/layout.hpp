// Record layouts: "(12i6)", "(a50,f8.4,2i3,1x,a5,g14.7)", "(6(i4,a,f8.2))", ...
// A layout is parsed once into a small program of descriptors; a Walk steps
// through it for one read or write statement.
#pragma once
#include <cstdint>
#include <string_view>

namespace vx {

enum class Op : uint8_t {
  I, F, E, G, A,        // value descriptors (A with w == 0 is "A" without width)
  X, Lit, Slash, Dollar,  // control descriptors
  Open, Close           // group brackets
};

struct Desc {
  Op op;
  int16_t rep = 1;     // repeat count of a value descriptor or group
  int16_t w = 0;       // width (nX: n)
  int16_t d = 0;       // decimals
  int16_t lit = 0;     // Lit: offset of the characters in the layout text
  int16_t len = 0;     // Lit: number of characters
  int16_t match = 0;   // Open/Close: index of the matching bracket
};

class Layout {
 public:
  static constexpr int max_desc = 64;
  // Parses src. A malformed layout is kept as invalid (no descriptors): its
  // walks report Ev::Error, for the reader or writer to report.
  // src must outlive the Layout (layouts are string literals).
  explicit Layout(std::string_view src) noexcept;
  bool valid() const noexcept { return valid_; }
  std::string_view text() const noexcept { return src_; }
  std::string_view literal(const Desc& d) const noexcept { return src_.substr(d.lit, d.len); }

  Desc desc[max_desc];
  int ndesc = 0;       // desc[0] is the outer Open, desc[ndesc-1] the outer Close
  int reversion = 0;   // index of the Open where the walk restarts when exhausted

 private:
  void parse(std::string_view src);
  std::string_view src_;
  bool valid_ = true;
};

// One pass of a statement through a layout.
class Walk {
 public:
  // Error: the layout is malformed, or items are left that nothing takes.
  enum class Ev { Value, Lit, Skip, Slash, Dollar, NewRecord, End, Error };
  explicit Walk(const Layout& l) noexcept;
  // Moves to the next event. With more_items, control descriptors are
  // reported one by one until a value descriptor with a repetition left
  // (Value, the descriptor in *d) or the end of the layout, which gives
  // NewRecord and restarts at the reversion point. Without more_items the
  // walk stops at the first value descriptor or at the final ")" (End).
  Ev next(bool more_items, const Desc** d) noexcept;
  const Layout& layout() const noexcept { return l_; }

 private:
  const Layout& l_;
  int pos_ = 1;          // next descriptor to look at
  int rep_left_ = 0;     // repetitions left of the value descriptor at pos_-1 in progress
  int cur_ = -1;         // index of that descriptor
  int16_t count_[Layout::max_desc];  // remaining passes of each open group
  bool value_since_revert_ = false;
};

}  // namespace vx
