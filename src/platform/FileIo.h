// The file layer, whole: reading, new files, the store's steps on files and
// folders, the folder lock, the system's error texts and the test seams.
// Portable declarations; FileIo.cpp, FileIo_posix.cpp and FileIo_win.cpp
// implement them. Code that needs one part includes that part's header.
#pragma once

#include "FileRead.h"
#include "FileSeams.h"
#include "FolderLock.h"
#include "FolderSteps.h"
#include "NewFile.h"
#include "SystemErrors.h"
