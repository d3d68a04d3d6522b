// Writing whole lines through a stream unit, for the tests of the streams.
#pragma once
#include <string>

#include "stream.hpp"

namespace vxtest {

// One record on unit: its text, then the end of the record.
inline void put_line(int unit, const std::string& s) {
  vx::detail::put(unit, s.data(), s.size());
  vx::detail::mark_write(unit);
  vx::detail::end_record(unit, false);
}

}  // namespace vxtest
