// The intermediate scan file (.raw) that joins the two programs: the record
// layouts in which tessup writes it and merlow reads it.
#pragma once
#include "layout.hpp"

namespace vx::raw {

// Written by tessup.
inline const Layout header_out{"(a50,f8.4,2i3,1x,a5,g14.7)"};  // 84 characters
inline const Layout param_out{"(5i6)"};                         // 30 characters
inline const Layout detector_out{"(3i8,2f8.4,2i5,5x,a)"};      // 66 characters
inline const Layout counts_out{"(12i6)"};

// Read by merlow.
inline const Layout header_in{"(a50,f8.0,2i3,1x,a5,g14.1)"};
inline const Layout param_in{"(A72)"};
inline const Layout detector_in{"(F8.0,F8.0,F8.0,2F8.4,2I5)"};
inline const Layout counts_in{"(12F6.0)"};

}  // namespace vx::raw
