#pragma once

// What kept a file from being written, in the terms the user is told.
enum class FileFailure { None, DiskFull, NoPermission, FolderMissing, NoMemory, Other };
