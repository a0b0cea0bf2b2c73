// File-system steps of the profile database that differ per platform.
// Internal to kestrovan/storage; stateless, any thread.
#pragma once

#include <string>

namespace kestrovan::storage::platform {

// Creates `dir` and every missing ancestor, each new folder private to the
// user. An existing folder is fine. Raises std::system_error.
void make_private_dirs(const std::string& dir);

// Creates `file` private to the user when it does not exist; an existing file
// is not opened (only checked for read and write access). Raises
// std::system_error.
void create_private_file(const std::string& file);

// True when this process may open the existing `file` for reading and
// writing (a read-only file system counts as no).
bool can_read_write(const std::string& file);

// Renames `from` to `to` unless `to` exists. False (nothing moved) when `to`
// exists; raises std::system_error for any other failure.
bool rename_no_replace(const std::string& from, const std::string& to);

// True when another process holds a lock on `file` (a database engine of a
// running program). False when the file is missing or nothing locks it.
bool locked_by_other_process(const std::string& file);

// The process id, as the write probe's name carries it.
long process_id();

}  // namespace kestrovan::storage::platform
