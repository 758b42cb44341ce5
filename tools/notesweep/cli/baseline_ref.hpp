#pragma once

// --baseline-ref: the baseline is the scan of a commit's tree, read from the repository's
// objects; the work tree and the index are only read.

#include <optional>
#include <string>

#include "baseline/baseline.hpp"
#include "report/scope.hpp"
#include "walk/operands.hpp"

namespace notesweep {

// The baseline of the tree of the commit `spec` names (`origin/main`, `HEAD~1`) for a run of
// `scan` that covers `scope` in the work tree `top`: the markers of the files the run would
// read there whose blobs differ from the work tree's, scanned with the run's types, words and
// ignore rules (the commit's .gitignore files); the other files as the baseline's same files.
// Nothing, with why in `reason`, where `spec` names no commit (and what to fetch) or the
// objects cannot be read.
std::optional<Baseline> baseline_at_ref(const std::string& spec, const ScanOptions& scan,
                                        const ReportScope& scope, const std::string& top,
                                        std::string& reason);

}  // namespace notesweep
