// animj-frames-batch: converts every movie in a folder tree (batch.h).
#include <cstdio>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "platform/platform.h"

// The program's name and version, kept in the binary for `strings` and
// `what` to find.
[[gnu::used]] static const char kIdentification[] = "@(#)animj-frames-batch " ANIMJ_VERSION;

int main(int argc, char** argv) {
  const bool output_closed = platform::open_standard_descriptors();
  const std::vector<std::string> arguments = platform::command_line_arguments(argc, argv);
  const std::span<const std::string> after_name =
      arguments.empty() ? std::span<const std::string>() : std::span<const std::string>(arguments).subspan(1);
  if (!after_name.empty() && after_name[0] == kWorkerFlag) {
    MovieJob job;
    std::string problem;
    if (!read_worker_arguments(after_name, job, problem)) {
      std::fprintf(stderr, "%s: %s\n", kBatchName, problem.c_str());
      return kExitUsage;
    }
    return run_worker(job);
  }
  BatchOptions options;
  std::string problem;
  if (!read_batch_options(after_name, options, problem)) {
    if (problem.empty()) {
      const std::string usage = batch_usage_text();
      std::fwrite(usage.data(), 1, usage.size(), stderr);
    } else {
      std::fprintf(stderr, "%s: %s\n", kBatchName, problem.c_str());
    }
    return kExitUsage;
  }
  int status = kExitDone;
  if (options.help) {
    const std::string usage = batch_usage_text();
    std::fwrite(usage.data(), 1, usage.size(), stdout);
  } else if (options.version) {
    std::printf("%s (animj-frames) %s\n", kBatchName, ANIMJ_VERSION);
  } else {
    status = run_batch(options, arguments.empty() ? std::string(kBatchName) : arguments[0]);
  }
  // Output that did not all reach standard output fails a run that was
  // done; a failed or refused run keeps its own status.
  return platform::close_standard_output(output_closed) || status != kExitDone ? status : kExitFailed;
}
