#include "scanfile.hpp"  // forwarding: the .vx2 format has one header
