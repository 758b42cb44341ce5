#pragma once

// Records with the storage their texts and files live in: what one walk task makes, kept
// whole until the run ends.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "scan/record.hpp"

namespace notesweep {

// Blocks that the texts of one thread's parts are cut from, in turn: a part that holds a few
// records leaves no block of its own mostly empty. A block lives while a part holds text in
// it; one thread uses a source at a time.
class TextBlocks {
 public:
  struct Block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    std::size_t used = 0;
  };

  // Room for `size` bytes aligned to `align` (a power of two up to 16), in `block`.
  char* allocate(std::size_t size, std::size_t align, std::shared_ptr<Block>& block);

 private:
  friend class TextArena;
  std::shared_ptr<Block> current_;
};

// Texts kept in blocks that never move, so that a view of one stays good while the arena
// lives, however much is added after it. Moving the arena moves no text. Its blocks come from
// a thread's source where it is given one (which must outlive every text added), else from
// its own.
class TextArena {
 public:
  // Where the arena stood: release() gives back what was kept after it, where nothing else
  // was cut from the block since.
  struct Mark {
    const TextBlocks::Block* block = nullptr;
    std::size_t used = 0;
    std::size_t held = 0;
  };

  TextArena() = default;
  TextArena(TextArena&&) noexcept = default;
  TextArena& operator=(TextArena&&) noexcept = default;

  void draw_from(TextBlocks& source) { source_ = &source; }
  std::string_view keep(std::string_view text);
  void* allocate(std::size_t size, std::size_t align);
  Mark mark() const;
  void release(Mark mark);

 private:
  TextBlocks& source() { return source_ != nullptr ? *source_ : own_; }
  const TextBlocks& source() const { return source_ != nullptr ? *source_ : own_; }

  TextBlocks own_;
  TextBlocks* source_ = nullptr;
  std::vector<std::shared_ptr<TextBlocks::Block>> held_;  // every block a text lies in
  const TextBlocks::Block* last_ = nullptr;               // where the last text ended
  std::size_t last_end_ = 0;
};

// The records of one part of a run in the order they were found, their texts in the arena
// they came with. Read as a vector; made a file at a time by begin_file() and add().
class Records {
 public:
  Records() = default;
  // Records whose texts someone else keeps.
  explicit Records(std::vector<TodoInfo> records) : list_(std::move(records)) {}
  Records(Records&&) noexcept = default;
  Records& operator=(Records&&) noexcept = default;

  std::size_t size() const { return list_.size(); }
  bool empty() const { return list_.empty(); }
  const TodoInfo* data() const { return list_.data(); }
  const TodoInfo& operator[](std::size_t i) const { return list_[i]; }
  TodoInfo& operator[](std::size_t i) { return list_[i]; }
  auto begin() const { return list_.cbegin(); }
  auto end() const { return list_.cend(); }
  auto begin() { return list_.begin(); }
  auto end() { return list_.end(); }
  const std::vector<TodoInfo>& list() const { return list_; }

  // The file the next records are found in, by its path text and its raw bytes where they
  // differ. Its entry is kept with its first record: a file without one costs nothing. Both
  // texts must live until then (or the next begin_file).
  void begin_file(std::string_view path, std::string_view raw = {});
  // A record of the file begun last, its content (and its reference, mostly inside the
  // content) kept here. The type is the marker table's own text, which outlives the run.
  TodoInfo& add(std::uint64_t line_number, std::string_view content, std::string_view todo_type,
                std::string_view reference = {}, std::uint8_t file_type = kNoFileType);
  std::string_view keep(std::string_view text) { return texts_.keep(text); }
  // Cuts the texts from a thread's blocks, shared with the other parts it makes.
  void draw_from(TextBlocks& source) { texts_.draw_from(source); }
  // An entry for a file in this storage.
  const FileEntry* keep_file(std::string_view path, std::string_view raw = {});

  struct Mark {
    std::size_t records = 0;
    TextArena::Mark texts;
  };
  Mark mark() const { return {list_.size(), texts_.mark()}; }
  // Drops the records and texts kept after `mark`; the file begun before it is begun again.
  void drop_from(const Mark& mark);
  void clear() { drop_from({}); }
  // Gives back the room no record will take: a part is whole once its task ends.
  void shrink_to_fit() { list_.shrink_to_fit(); }

 private:
  std::vector<TodoInfo> list_;
  TextArena texts_;
  std::string_view pending_path_;
  std::string_view pending_raw_;
  const FileEntry* file_ = nullptr;  // of the file begun, once it has a record
};

}  // namespace notesweep
