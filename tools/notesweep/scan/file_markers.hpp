#pragma once

// One candidate file of the walk, or a file named on the command line: read once into a
// reused buffer and scanned.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/fs_error.hpp"
#include "scan/comment_lexer.hpp"
#include "scan/marker_sieve.hpp"
#include "scan/type_selection.hpp"

namespace notesweep {

// A file by its identity: device and inode.
using FileId = std::pair<dev_t, ino_t>;

// A file up to 256 MiB is read whole; a longer one a window of 64 MiB at a time.
inline constexpr std::uint64_t kWholeFileBound = std::uint64_t{256} << 20;
inline constexpr std::size_t kScanWindow = std::size_t{64} << 20;

// Appends a name as path text: invalid bytes and C0 control characters (a line feed, a
// carriage return) become U+FFFD, so that a name cannot add lines to a report.
void append_path_text(std::string& text, std::string_view name);

// What the files of a run are searched for. Without types, every *.rs and *.md file for the
// seven markers and the marker words; with types, the files each chosen type claims, each
// read by its own syntax's lexer. A run with neither words nor types needs none of this: the
// walk then searches for the seven with the plain scan.
class FileMarkers {
 public:
  FileMarkers(std::span<const std::uint8_t> types, std::span<const std::string> words,
              bool ignore_case = false, const AddedGlobs& added = {},
              std::optional<std::size_t> max_depth = std::nullopt);
  // The sieves refer to the tables.
  FileMarkers(const FileMarkers&) = delete;
  FileMarkers& operator=(const FileMarkers&) = delete;

  // The walk's rules, for `markers` null (a plain run's seven) as for any other run. The type
  // a walk reads a file of this name as (kNoFileType without types), or none for a file it
  // passes over.
  static std::optional<std::uint8_t> type_of(const FileMarkers* markers, std::string_view name);
  // Whether the walk enters a directory of this name `depth` levels below the operand (1 for
  // its own entries), and reads a file there whose path below the operand is `below`.
  static bool enters(const FileMarkers* markers, std::string_view name, std::size_t depth);
  static bool reads(const FileMarkers* markers, std::string_view below, std::size_t depth);

  // The type of a file named on the command line, which is read whatever its name: its chosen
  // type, else the first that claims it, else Rust.
  std::uint8_t type_of_named(std::string_view path) const;
  // What the files of a type are searched for.
  const MarkerSieve& sieve_for(std::uint8_t type) const {
    return sieves_[type == kNoFileType ? 0 : type];
  }
  bool typed() const { return selection_.has_value(); }
  // The row of the file-type table a typed run reads a file named `path_text` as, whose name
  // gave `type` and whose first bytes are `text`; none where no chosen type claims it.
  std::optional<std::uint8_t> typed_row(std::string_view text, std::string_view path_text,
                                        std::uint8_t type) const;
  // The markers of a typed run's file named `path_text`, whose name gave `type`.
  // Its records go to the file `out` began last.
  void scan_typed(std::string_view text, std::string_view path_text, std::uint8_t type,
                  Records& out) const;

 private:
  std::optional<TypeSelection> selection_;
  std::optional<MarkerWords> words_;  // a typed run's
  std::optional<std::size_t> max_depth_;
  std::vector<MarkerTable> tables_;  // one for every file without types
  std::vector<MarkerSieve> sieves_;  // over tables_, which stay where they are
};

// How one file is scanned: for a plain run's seven (markers null), the words of a run without
// types, or a typed run's lexer with the type the file's name gave.
struct FileScan {
  const FileMarkers* markers = nullptr;
  std::uint8_t type = kNoFileType;
};

// Appends the markers of a candidate file open at `fd`, read into `buffer`, as records of
// `text` (and `raw`, its bytes where the text replaced some), the file's entry and texts kept in
// `out`, found as `scan` says. A file that
// yields no records need not be shown to be regular or UTF-8; one that yields some and is neither
// gives none. Only a resource error is returned: any other failure makes the file contribute
// nothing, as does being `skip`. A file longer than `whole_up_to` bytes is never held whole: it is
// scanned a window of whole lines at a time, each window starting with the line the last one ended
// inside, so the buffer holds at most `window` bytes whatever the file's size; of a single line
// longer than that, only its first `window` bytes are scanned.
[[nodiscard]] common::FsResult<void> scan_candidate(int fd, std::string& buffer,
                                                    std::string_view text, std::string_view raw,
                                                    const FileScan& scan, Records& out,
                                                    const FileId* skip = nullptr,
                                                    std::uint64_t whole_up_to = kWholeFileBound,
                                                    std::size_t window = kScanWindow);

// Why an operand cannot be scanned: it cannot be opened for reading, or is neither a
// directory nor a regular file.
[[nodiscard]] common::FsResult<void> check_operand(const std::string& path);

// Whether an error is the system running out of something (descriptors, memory) rather
// than a part of the tree that cannot be read: such an error ends the walk.
bool is_resource_error(const common::FsError& error);

}  // namespace notesweep
