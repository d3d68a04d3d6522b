// Reader of the instrument's scan files (.vx2): the header of fixed lines,
// then the data section of marker lines and comma-separated counts.
#pragma once
#include "tables.hpp"

namespace tessup {

// Reads one scan from unit (opened by the run plan). The first file of a
// result replaces what is held and clears the count table; a file being
// added (first false) has its counts added slot by slot. name is the input
// name for messages. A truncated file or an unreadable count shortens npts
// to the points completed.
void read_scan(int unit, const FileName& name, bool first, Scan& s, Stats& st);

}  // namespace tessup
