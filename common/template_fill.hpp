#pragma once

// Filling the front-end generators' templates: the names they take and the marker pass.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace common {

// The names a front-end template is filled with. Case mapping is the only change made to
// the architecture name, so "RISC-V" keeps its hyphen.
struct FrontendNames {
  std::string upper;  // type names: "RISC-VDecoder"
  std::string lower;  // crate and module names: "vm_frontend_risc-v"
  std::string size;   // instruction width in bytes, decimal
};

FrontendNames frontend_names(std::string_view architecture, std::uint8_t instruction_size);

struct Placeholder {
  std::string_view marker;
  std::string_view value;
};

// Appends a template with its markers replaced by their values in one left-to-right pass.
// Inserted values are never scanned again, so a mnemonic that happens to contain a marker
// is written as it is.
void append_filled(std::string& out, std::string_view tmpl,
                   std::initializer_list<Placeholder> values);

// Appends lines (separated by line feeds) with `indent` in front of each but the first, as
// a template places a multi-line value after its own indentation.
void append_indented(std::string& out, std::string_view lines, std::string_view indent);

}  // namespace common
