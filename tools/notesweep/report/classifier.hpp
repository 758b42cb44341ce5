#pragma once

// The judgements of one record, pure functions of its type and content.

#include <string_view>

#include "scan/judgement.hpp"
#include "scan/marker_sieve.hpp"

namespace notesweep {

class TodoClassifier {
 public:
  Judgement classify(const TodoInfo& todo) const;
  // The suggestion for a record with the judgement classify gave it; a constant text.
  std::string_view generate_solution(const TodoInfo& todo, Priority priority,
                                     Category category) const;
};

}  // namespace notesweep
