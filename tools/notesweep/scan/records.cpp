#include "scan/records.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>

namespace notesweep {

namespace {

// A part's first block is small (most hold a few records); each one after doubles.
constexpr std::size_t kFirstBlock = 256;
constexpr std::size_t kLargestBlock = std::size_t{64} << 10;

}  // namespace

void* TextArena::allocate(std::size_t size, std::size_t align) {
  if (!blocks_.empty()) {
    Block& last = blocks_.back();
    const std::size_t at = (used_ + align - 1) & ~(align - 1);
    if (at <= last.size && size <= last.size - at) {
      used_ = at + size;
      return last.bytes.get() + at;
    }
  }
  std::size_t block =
      blocks_.empty() ? kFirstBlock : std::min(blocks_.back().size * 2, kLargestBlock);
  // A text longer than a block gets one of its own.
  block = std::max(block, size);
  // new[] aligns to the largest fundamental alignment, which every entry needs at most.
  blocks_.push_back({std::make_unique_for_overwrite<char[]>(block), block});
  used_ = size;
  return blocks_.back().bytes.get();
}

std::string_view TextArena::keep(std::string_view text) {
  if (text.empty()) return {};
  char* at = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(at, text.data(), text.size());
  return {at, text.size()};
}

void TextArena::release(Mark mark) {
  blocks_.resize(std::min(blocks_.size(), mark.blocks));
  used_ = mark.used;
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
