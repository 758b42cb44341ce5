#include <malloc.h>

#include "cli/blame_run.hpp"
#include "cli/command_line.hpp"
#include "common/entry.hpp"

namespace {

// Each thread's heap then grows in a few large steps instead of many small ones, each of
// which stops the other threads' page faults.
constexpr int kHeapTopPad = 16 << 20;

}  // namespace

int main(int argc, char** argv) {
  ::mallopt(M_TOP_PAD, kHeapTopPad);
  return common::tool_main([&] {
    auto options = notesweep::parse_command_line(argc, argv);
    if (!options) return common::cli::finish(options.error());
    options->leave_to_exit = true;
    // Read beside the scan where it runs on threads; on one, before it.
    const auto baseline = notesweep::start_baseline(*options);
    if (auto stop = baseline->stop()) return common::cli::finish(*stop);
    // The repository before the scan: outside one nothing is read.
    const auto blame = notesweep::BlameRun::start(*options);
    if (blame && blame->stop()) return common::cli::finish(*blame->stop());
    auto ran =
        notesweep::run(*options, common::print, common::print_error, baseline.get(), blame.get());
    if (auto stop = baseline->stop()) return common::cli::finish(*stop);
    if (blame && blame->stop()) return common::cli::finish(*blame->stop());
    return common::ExitOnError()(std::move(ran)) ? notesweep::kFailOnStatus : 0;
  });
}
