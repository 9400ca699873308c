#pragma once
// The path helpers of recovery and of the scan-result loaders: free names
// with a counter, extensions and folder parts of Windows paths.
#include <functional>
#include <string>

// A path split as the C run time splits it: drive ("C:"), folder (up to
// and including the last "\" or "/"), base name and extension (from the
// last ".", with the dot). False when a part is too long (the drive more
// than 2 characters, the others 255 or more).
struct sPathParts {
    std::u16string drive, folder, base, extension;
};
bool SplitPath(const std::u16string& path, sPathParts& parts);

// Whether a file exists at the path (null: the system is asked).
using FileExistsFunction = std::function<bool(const std::u16string&)>;

// The path itself when nothing exists there, else the first of
// base(000001).ext, base(000002).ext ... up to (999999) that is free. The
// path unchanged when it cannot be split or a candidate would pass 260
// characters; empty when every number is taken.
std::u16string MakeUniqueFileName(const std::u16string& path, const FileExistsFunction& exists = nullptr);
// A name that replaces nothing: the path when nothing is there, else the
// free name MakeUniqueFileName gives; empty when there is none (a folder
// at the path, every number taken, or a name that would be too long).
std::u16string FreeFileName(const std::u16string& path);
// The extension with its dot (empty when there is none); the whole path
// when it cannot be split.
std::u16string GetFileExtension(const std::u16string& path);
// The folder part: without the drive ("\Docs\Sub\" of "C:\Docs\Sub\x"),
// or drive and folder; the whole path when it cannot be split.
std::u16string GetPathFolder(const std::u16string& path, bool withoutDrive);
