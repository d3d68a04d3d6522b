#include "entry.hpp"

#include "args.hpp"
#include "run_record.hpp"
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
  // The summary, when asked for, tells how the run ended.
  return record::finish(finish_run(s));
}

}  // namespace vx
