#pragma once

// The report written as its pieces are made.

#include <functional>
#include <string_view>

#include "cli/run.hpp"
#include "common/fs_error.hpp"
#include "common/sink.hpp"
#include "report/formats.hpp"

namespace notesweep {

// Takes the document's pieces in order: each made for it, or bytes held until the delivery
// ends.
struct Taker {
  TakePiece take;
  std::function<void(std::string_view piece)> held;
};

// Makes the document, handing its pieces on in order to the taker.
using RenderDocument = std::function<void(const Taker& taker)>;

// The document to standard output (through `out`) or into the output file, each piece written
// as `render` hands it on while the rest is made, and then where it went said through
// `progress`. With `on_threads`, `render` may hand pieces on from the pool's threads.
[[nodiscard]] common::FsResult<void> deliver(const RunOptions& options,
                                             const RenderDocument& render, bool on_threads,
                                             common::Sink out, common::Sink progress);

}  // namespace notesweep
