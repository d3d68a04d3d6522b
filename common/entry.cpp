/*
 * Stores the arguments, runs the body and passes any caught Stop, or a default one, to finish_run.
 */
#include "entry.hpp"

#include "args.hpp"
#include "stream.hpp"

namespace vx {

int run_entry(int argc, char** argv, void (*run)()) noexcept {
  set_args(argc, argv);
  Stop s;
  try {
    run();
  } catch (const Stop& stopped) {
    s = stopped;
  }
  return finish_run(s);
}

}  // namespace vx
