#include "scan/records.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <new>

namespace notesweep {

namespace {

// A source's first block is small (a run of one part may hold a few records); each one after
// doubles. A text of more than a quarter of the largest gets a block of its own.
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kLargestBlock = std::size_t{64} << 10;

std::size_t aligned(std::size_t at, std::size_t align) { return (at + align - 1) & ~(align - 1); }

std::shared_ptr<TextBlocks::Block> new_block(std::size_t size) {
  auto block = std::make_shared<TextBlocks::Block>();
  // new[] aligns to the largest fundamental alignment, which every entry needs at most.
  block->bytes = std::make_unique_for_overwrite<char[]>(size);
  block->size = size;
  return block;
}

}  // namespace

char* TextBlocks::allocate(std::size_t size, std::size_t align, std::shared_ptr<Block>& block) {
  if (current_ != nullptr) {
    const std::size_t at = aligned(current_->used, align);
    if (at <= current_->size && size <= current_->size - at) {
      current_->used = at + size;
      block = current_;
      return current_->bytes.get() + at;
    }
  }
  if (size > kLargestBlock / 4) {
    block = new_block(size);
    block->used = size;
    return block->bytes.get();
  }
  const std::size_t next =
      current_ == nullptr ? kFirstBlock : std::min(current_->size * 2, kLargestBlock);
  current_ = new_block(std::max(next, std::bit_ceil(size)));
  current_->used = size;
  block = current_;
  return current_->bytes.get();
}

void* TextArena::allocate(std::size_t size, std::size_t align) {
  std::shared_ptr<TextBlocks::Block> block;
  char* at = source().allocate(size, align, block);
  if (held_.empty() || held_.back() != block) held_.push_back(std::move(block));
  last_ = held_.back().get();
  last_end_ = last_->used;
  return at;
}

std::string_view TextArena::keep(std::string_view text) {
  if (text.empty()) return {};
  char* at = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(at, text.data(), text.size());
  return {at, text.size()};
}

TextArena::Mark TextArena::mark() const {
  const TextBlocks::Block* current = source().current_.get();
  return {current, current != nullptr ? current->used : 0, held_.size()};
}

void TextArena::release(Mark mark) {
  TextBlocks::Block* current = source().current_.get();
  // Only texts at the end of the block, after which nothing else was cut, are given back;
  // any others stay until the arena goes.
  if (current != nullptr && current == mark.block && current == last_ &&
      current->used == last_end_) {
    current->used = mark.used;
    last_end_ = mark.used;
  }
  if (held_.size() > mark.held) {
    // A block the mark found is held again should a text go there next.
    held_.resize(mark.held);
    last_ = held_.empty() ? nullptr : held_.back().get();
  }
}

void Records::begin_file(std::string_view path, std::string_view raw) {
  pending_path_ = path;
  pending_raw_ = raw;
  file_ = nullptr;
}

const FileEntry* Records::keep_file(std::string_view path, std::string_view raw) {
  void* room = texts_.allocate(sizeof(FileEntry), alignof(FileEntry));
  const std::string_view kept_path = texts_.keep(path);
  return new (room) FileEntry{kept_path, texts_.keep(raw)};
}

TodoInfo& Records::add(std::uint64_t line_number, std::string_view content,
                       std::string_view todo_type, std::string_view reference,
                       std::uint8_t file_type) {
  if (file_ == nullptr) file_ = keep_file(pending_path_, pending_raw_);
  const std::string_view kept = texts_.keep(content);
  std::string_view kept_reference;
  if (!reference.empty()) {
    // The label lies in the content wherever the scan found it: it is shared, not copied.
    const char* first = reference.data();
    const char* end = content.data() + content.size();
    if (!content.empty() && !std::less<>()(first, content.data()) &&
        !std::less<>()(end, first + reference.size())) {
      kept_reference =
          kept.substr(static_cast<std::size_t>(first - content.data()), reference.size());
    } else {
      kept_reference = texts_.keep(reference);
    }
  }
  return list_.emplace_back(
      TodoInfo{file_, line_number, kept, todo_type, kept_reference, 0, 0, file_type});
}

void Records::drop_from(const Mark& mark) {
  list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(mark.records), list_.end());
  texts_.release(mark.texts);
  file_ = nullptr;
}

}  // namespace notesweep
