/*
 * Program entry: hands argc and argv to cli_main, which ends the process itself.
 */
#include "velmora/cli/run_cli.hpp"

int main(int argc, char** argv) { velmora::cli::cli_main(argc, argv); }
