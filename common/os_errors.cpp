// Error kinds and system texts of this platform, indexed by error number.
#include "common/os_errors.hpp"

namespace common {

namespace {

// Turns an operating system error number into a kind name and a message by direct array lookup,
// with no search and no call into the system. A row's position in the table is its error number,
// so the trailing number comments are only a reading aid: a row inserted or dropped in the middle
// would silently shift the answers for the numbers after it. Numbers 41 and 58 therefore keep rows
// of their own with an "Unknown error" text. The lookup checks the range first, then hands out
// views of the row's texts in the public result type. The table is constant and no other state is
// kept, so calls need no order or locking.
struct OsErrorText {
  // Several numbers may share one kind: 1 and 13 both give "PermissionDenied", 38 and 95 both give
  // "Unsupported". A kind therefore can't be turned back into its number. Numbers without a
  // narrower kind carry "Uncategorized" rather than an empty string, so code that prints the kind
  // has a word to show for the numbers 1 to 133.
  std::string_view kind;
  // Tells apart numbers that share a kind: 1 reads "Operation not permitted" where 13 reads
  // "Permission denied". The number itself isn't part of the text, except in rows 41 and 58, so a
  // caller that wants to show it has to add it. The texts are fixed English and don't follow the
  // locale.
  std::string_view message;
};

// Index 0 is unused; numbers 1 to 133 are every error number the platform defines.
constexpr OsErrorText kOsErrors[] = {
    {"", ""},
    {"PermissionDenied", "Operation not permitted"},                         // 1
    {"NotFound", "No such file or directory"},                               // 2
    {"Uncategorized", "No such process"},                                    // 3
    {"Interrupted", "Interrupted system call"},                              // 4
    {"Uncategorized", "Input/output error"},                                 // 5
    {"Uncategorized", "No such device or address"},                          // 6
    {"ArgumentListTooLong", "Argument list too long"},                       // 7
    {"Uncategorized", "Exec format error"},                                  // 8
    {"Uncategorized", "Bad file descriptor"},                                // 9
    {"Uncategorized", "No child processes"},                                 // 10
    {"WouldBlock", "Resource temporarily unavailable"},                      // 11
    {"OutOfMemory", "Cannot allocate memory"},                               // 12
    {"PermissionDenied", "Permission denied"},                               // 13
    {"Uncategorized", "Bad address"},                                        // 14
    {"Uncategorized", "Block device required"},                              // 15
    {"ResourceBusy", "Device or resource busy"},                             // 16
    {"AlreadyExists", "File exists"},                                        // 17
    {"CrossesDevices", "Invalid cross-device link"},                         // 18
    {"Uncategorized", "No such device"},                                     // 19
    {"NotADirectory", "Not a directory"},                                    // 20
    {"IsADirectory", "Is a directory"},                                      // 21
    {"InvalidInput", "Invalid argument"},                                    // 22
    {"Uncategorized", "Too many open files in system"},                      // 23
    {"Uncategorized", "Too many open files"},                                // 24
    {"Uncategorized", "Inappropriate ioctl for device"},                     // 25
    {"ExecutableFileBusy", "Text file busy"},                                // 26
    {"FileTooLarge", "File too large"},                                      // 27
    {"StorageFull", "No space left on device"},                              // 28
    {"NotSeekable", "Illegal seek"},                                         // 29
    {"ReadOnlyFilesystem", "Read-only file system"},                         // 30
    {"TooManyLinks", "Too many links"},                                      // 31
    {"BrokenPipe", "Broken pipe"},                                           // 32
    {"Uncategorized", "Numerical argument out of domain"},                   // 33
    {"Uncategorized", "Numerical result out of range"},                      // 34
    {"Deadlock", "Resource deadlock avoided"},                               // 35
    {"InvalidFilename", "File name too long"},                               // 36
    {"Uncategorized", "No locks available"},                                 // 37
    {"Unsupported", "Function not implemented"},                             // 38
    {"DirectoryNotEmpty", "Directory not empty"},                            // 39
    {"FilesystemLoop", "Too many levels of symbolic links"},                 // 40
    {"Uncategorized", "Unknown error 41"},                                   // 41
    {"Uncategorized", "No message of desired type"},                         // 42
    {"Uncategorized", "Identifier removed"},                                 // 43
    {"Uncategorized", "Channel number out of range"},                        // 44
    {"Uncategorized", "Level 2 not synchronized"},                           // 45
    {"Uncategorized", "Level 3 halted"},                                     // 46
    {"Uncategorized", "Level 3 reset"},                                      // 47
    {"Uncategorized", "Link number out of range"},                           // 48
    {"Uncategorized", "Protocol driver not attached"},                       // 49
    {"Uncategorized", "No CSI structure available"},                         // 50
    {"Uncategorized", "Level 2 halted"},                                     // 51
    {"Uncategorized", "Invalid exchange"},                                   // 52
    {"Uncategorized", "Invalid request descriptor"},                         // 53
    {"Uncategorized", "Exchange full"},                                      // 54
    {"Uncategorized", "No anode"},                                           // 55
    {"Uncategorized", "Invalid request code"},                               // 56
    {"Uncategorized", "Invalid slot"},                                       // 57
    {"Uncategorized", "Unknown error 58"},                                   // 58
    {"Uncategorized", "Bad font file format"},                               // 59
    {"Uncategorized", "Device not a stream"},                                // 60
    {"Uncategorized", "No data available"},                                  // 61
    {"Uncategorized", "Timer expired"},                                      // 62
    {"Uncategorized", "Out of streams resources"},                           // 63
    {"Uncategorized", "Machine is not on the network"},                      // 64
    {"Uncategorized", "Package not installed"},                              // 65
    {"Uncategorized", "Object is remote"},                                   // 66
    {"Uncategorized", "Link has been severed"},                              // 67
    {"Uncategorized", "Advertise error"},                                    // 68
    {"Uncategorized", "Srmount error"},                                      // 69
    {"Uncategorized", "Communication error on send"},                        // 70
    {"Uncategorized", "Protocol error"},                                     // 71
    {"Uncategorized", "Multihop attempted"},                                 // 72
    {"Uncategorized", "RFS specific error"},                                 // 73
    {"Uncategorized", "Bad message"},                                        // 74
    {"Uncategorized", "Value too large for defined data type"},              // 75
    {"Uncategorized", "Name not unique on network"},                         // 76
    {"Uncategorized", "File descriptor in bad state"},                       // 77
    {"Uncategorized", "Remote address changed"},                             // 78
    {"Uncategorized", "Can not access a needed shared library"},             // 79
    {"Uncategorized", "Accessing a corrupted shared library"},               // 80
    {"Uncategorized", ".lib section in a.out corrupted"},                    // 81
    {"Uncategorized", "Attempting to link in too many shared libraries"},    // 82
    {"Uncategorized", "Cannot exec a shared library directly"},              // 83
    {"Uncategorized", "Invalid or incomplete multibyte or wide character"},  // 84
    {"Uncategorized", "Interrupted system call should be restarted"},        // 85
    {"Uncategorized", "Streams pipe error"},                                 // 86
    {"Uncategorized", "Too many users"},                                     // 87
    {"Uncategorized", "Socket operation on non-socket"},                     // 88
    {"Uncategorized", "Destination address required"},                       // 89
    {"Uncategorized", "Message too long"},                                   // 90
    {"Uncategorized", "Protocol wrong type for socket"},                     // 91
    {"Uncategorized", "Protocol not available"},                             // 92
    {"Uncategorized", "Protocol not supported"},                             // 93
    {"Uncategorized", "Socket type not supported"},                          // 94
    {"Unsupported", "Operation not supported"},                              // 95
    {"Uncategorized", "Protocol family not supported"},                      // 96
    {"Uncategorized", "Address family not supported by protocol"},           // 97
    {"AddrInUse", "Address already in use"},                                 // 98
    {"AddrNotAvailable", "Cannot assign requested address"},                 // 99
    {"NetworkDown", "Network is down"},                                      // 100
    {"NetworkUnreachable", "Network is unreachable"},                        // 101
    {"Uncategorized", "Network dropped connection on reset"},                // 102
    {"ConnectionAborted", "Software caused connection abort"},               // 103
    {"ConnectionReset", "Connection reset by peer"},                         // 104
    {"Uncategorized", "No buffer space available"},                          // 105
    {"Uncategorized", "Transport endpoint is already connected"},            // 106
    {"NotConnected", "Transport endpoint is not connected"},                 // 107
    {"Uncategorized", "Cannot send after transport endpoint shutdown"},      // 108
    {"Uncategorized", "Too many references: cannot splice"},                 // 109
    {"TimedOut", "Connection timed out"},                                    // 110
    {"ConnectionRefused", "Connection refused"},                             // 111
    {"Uncategorized", "Host is down"},                                       // 112
    {"HostUnreachable", "No route to host"},                                 // 113
    {"Uncategorized", "Operation already in progress"},                      // 114
    {"InProgress", "Operation now in progress"},                             // 115
    {"StaleNetworkFileHandle", "Stale file handle"},                         // 116
    {"Uncategorized", "Structure needs cleaning"},                           // 117
    {"Uncategorized", "Not a XENIX named type file"},                        // 118
    {"Uncategorized", "No XENIX semaphores available"},                      // 119
    {"Uncategorized", "Is a named type file"},                               // 120
    {"Uncategorized", "Remote I/O error"},                                   // 121
    {"QuotaExceeded", "Disk quota exceeded"},                                // 122
    {"Uncategorized", "No medium found"},                                    // 123
    {"Uncategorized", "Wrong medium type"},                                  // 124
    {"Uncategorized", "Operation canceled"},                                 // 125
    {"Uncategorized", "Required key not available"},                         // 126
    {"Uncategorized", "Key has expired"},                                    // 127
    {"Uncategorized", "Key has been revoked"},                               // 128
    {"Uncategorized", "Key was rejected by service"},                        // 129
    {"Uncategorized", "Owner died"},                                         // 130
    {"Uncategorized", "State not recoverable"},                              // 131
    {"Uncategorized", "Operation not possible due to RF-kill"},              // 132
    {"Uncategorized", "Memory page has hardware error"},                     // 133
};

}  // namespace

// Works only from the number passed in and never reads errno, so a caller has to save errno before
// other calls can overwrite it. The number must be in its positive form: 2 finds the "NotFound"
// row, while -2, the negated form some interfaces return, finds nothing. The cost is the same for
// every number, one range test and one array access.
std::optional<OsErrorInfo> os_error_info(int code) {
  // Must run before the table is indexed, since an index outside the array is undefined behaviour.
  // The table has 134 rows, counting the empty one at index 0, so 1 to 133 pass and 134 is the
  // first number refused at the top. Zero is refused although it has a row, because that row would
  // come out as a result with two empty strings. The upper bound is taken from the array itself,
  // so it follows when rows are added at the end. The cast keeps the comparison between signed
  // values, as std::size yields an unsigned one.
  if (code <= 0 || code >= static_cast<int>(std::size(kOsErrors))) {
    // An empty result means the number lies outside the table, so a caller has to test for it
    // before reading the kind or message and supply its own wording. This differs from numbers 41
    // and 58, which are inside the table and return a filled result, "Uncategorized" with "Unknown
    // error 41" or "Unknown error 58".
    return std::nullopt;
  }
  // Needs no offset, because the placeholder row at index 0 puts number 1 at index 1. For code 13
  // this is the row with "PermissionDenied" and "Permission denied". The reference can't dangle,
  // as the table is a constant at namespace scope and lasts as long as the program.
  const OsErrorText& text = kOsErrors[code];
  // The row type is private to this source, so its two views are passed on in the type the header
  // declares. Only the views are copied, not the characters; they point at string literals, which
  // live until the program ends, so a caller may keep them without copying the text. Both members
  // have the same type and are filled by position, so swapping them here, or reordering the
  // members of either struct, would still compile and exchange kind and message.
  return OsErrorInfo{text.kind, text.message};
}

}  // namespace common
