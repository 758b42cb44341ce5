#pragma once

#include <expected>
#include <string>

namespace notesweep::history {

// What went wrong in reading a repository, with the library's own message and class.
struct GitError {
  enum class Kind : unsigned char {
    NotRepository,  // no git work tree holds the path
    NotFound,       // a revision, reference or object that is not there
    Ambiguous,      // a short id that names several objects
    Corrupt,        // an object that cannot be read or parsed
    Other,
  };
  Kind kind = Kind::Other;
  int library_class = 0;  // the library's error class, 0 for none
  std::string message;    // the library's message
  std::string subject;    // what it is about: the path, revision or object id

  // "<subject>: <message>", or the message alone.
  std::string display() const { return subject.empty() ? message : subject + ": " + message; }
};

template <class T = void>
using GitResult = std::expected<T, GitError>;

}  // namespace notesweep::history
