// Entry points of the subcommands, one file each. argv[0] is the
// subcommand's name; the return value is the exit status.
#pragma once

namespace gsastool {

int plot_main(int argc, char** argv);
int xye_main(int argc, char** argv);
int cif_main(int argc, char** argv);
int check_main(int argc, char** argv);

}  // namespace gsastool
