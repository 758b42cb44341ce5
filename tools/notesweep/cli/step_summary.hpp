#pragma once

#include <string>

#include "report/model.hpp"

namespace notesweep {

// The statistics tables in Markdown, for a CI job's summary page.
std::string render_step_summary(const ReportModel& model);

}  // namespace notesweep
