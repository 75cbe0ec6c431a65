#include <signal.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "lib/line_buffered_sink.hpp"
#include "velmora/cli/run_cli.hpp"
#include "velmora/platform/heap.hpp"
#include "velmora/platform/interrupts.hpp"

namespace velmora::cli {

void cli_main(int argc, char** argv) {
  // A reader that went away shows as a failed write, not as a killed process.
  ::signal(SIGPIPE, SIG_IGN);
  // A SIGCHLD ignored by whoever started the program would have the system
  // reap its children, so that their exit status is lost; its default
  // action keeps them for the program to wait for, and its children get
  // the default too.
  ::signal(SIGCHLD, SIG_DFL);
  // Ctrl-C, SIGTERM and SIGHUP end the program as before, once the
  // temporary files and folders it made are removed and the child it
  // started has ended.
  platform::handle_interrupts();
  // Big catalogs grow the heap in large steps rather than many small ones.
  platform::tune_heap();

  std::vector<std::string> args(argv, argv + argc);
  platform::FdInputStream input(0);
  platform::FdOutputSink output_fd(1);
  LineBufferedSink output(output_fd);
  platform::FdOutputSink error(2);

  RunOutcome outcome = run_cli(args, CommandStreams{input, output, error});
  if (!outcome) {
    // Nothing is left to report a failure of this last write to.
    (void)error.write_all("failed to write CLI output: " + outcome.error().text + "\n");
    std::exit(1);
  }
  std::exit(*outcome);
}

}  // namespace velmora::cli
