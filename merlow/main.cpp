#include "args.hpp"
#include "stream.hpp"

int main(int argc, char** argv) {
  vx::set_args(argc, argv);
  vx::stop();
}
