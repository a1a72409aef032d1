// How the system's refusal of a file operation reaches the user: its errno turned into the code
// of the failure box, one table per kind of operation, side by side so that their differences
// show (EBUSY is 70 on an open and 55 on a deletion).
#pragma once

#include <sys/stat.h>

#include <string>

#include "platform/file_layer/failure.h"

// A refused open, or a refused look at or emptying of the file just opened. name tells a
// missing folder from a missing file, which give the same errno.
Failure open_refusal(int error, const std::string& name);

// A refused deletion.
Failure delete_refusal(int error);

// A file of a kind the program cannot use, which the system opened or would open: anything but a
// regular file. None for a regular file.
Failure kind_refusal(const struct stat& info);

// A refused lock of the run, which an open or a deletion takes never waiting; None where the
// file system keeps no locks, which leaves the file unlocked.
Failure lock_refusal(int error);

// A refused or failed read, or a refused look at the size of a file being read.
Failure read_refusal(int error);

// A refused, failed or incomplete write, or a close that reports a lost write; error 0 is a
// write call that wrote nothing.
Failure write_refusal(int error);
