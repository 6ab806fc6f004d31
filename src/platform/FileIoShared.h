// What the POSIX and Windows file layers share; not for use outside them.
#pragma once

#include <cstddef>
#include <string>

#include "FileIo.h"

// "Cannot open file "%s". %s"; for a FIFO, socket or device where a
// file's content is to be read (SysNotRegularFile) "Not a regular file":
// only a regular file holds a frame or a list.
[[noreturn]] void ThrowOpenError(const std::string& path, int code);

// A system error text without trailing blanks and line breaks, and without
// trailing periods unless `end` keeps them.
std::string TrimErrorText(std::string text, ErrorTextEnd end);

// How many of `requested` bytes the disk takes: all of them, unless a test
// has set a write limit.
size_t BytesTheDiskTakes(size_t requested);

// One step about to change `path`: ends the process here when a test has
// set the crash point to this step, or calls the test's step hook.
void CountStep(const std::string& path);

// One change to the disk that took place: told to the test's recorder, if
// one is set.
void RecordDiskChange(const DiskEvent& event);
