/*
 * Cuts a recovery path into parts by finding three offsets: the end of the root, the start of the
 * name and its last dot. SplitRecoverTarget must succeed before FindRecoverDrive runs, because the
 * drive is looked up by the root it stored. A path without a root leaves the target untouched.
 */
#include "kernel/volumes/RecoverTarget.h"

#include "kernel/volumes/CKDrive.h"
#include "kernel/volumes/CKDrives.h"

namespace {

CKString Piece(const CKString& s, uint32_t from, uint32_t to)
{
    // The tail goes first, while to still counts from the start of the original string.
    CKString out(s);
    out.SetLength(to);
    out.Mid(static_cast<uint16_t>(from), 0xFFFF);
    return out;
}

} // namespace

bool SplitRecoverTarget(const CKString& path, sRecoverTarget& target)
{
    const uint32_t n = path.GetLength();
    uint32_t rootEnd = 0;
    if (n >= 2 && path[0] == u'\\' && path[1] == u'\\') {
        // \\server\share\ : the fourth backslash ends the root.
        uint32_t seen = 2;
        // In "\\srv\shr\a.txt" the fourth backslash is at index 9, so the root is the first 10
        // characters.
        for (uint32_t i = 2; i < n; ++i)
            if (path[i] == u'\\' && ++seen == 4) {
                rootEnd = i + 1;
                break;
            }
    } else {
        for (uint32_t i = 0; i + 1 < n && path[i] != u'\\'; ++i)
            if (path[i] == u':' && path[i + 1] == u'\\' && i > 0) {
                rootEnd = i + 2;
                break;
            }
    }
    if (rootEnd == 0)
        return false;
    uint32_t slash = rootEnd;
    for (uint32_t i = n; i > rootEnd; --i)
        if (path[i - 1] == u'\\') {
            slash = i;
            break;
        }
    uint32_t dot = n;
    // The search stops at the name's start, so dots in folder names don't count: "C:\a.b\c" gets
    // no extension.
    for (uint32_t i = n; i > slash; --i)
        if (path[i - 1] == u'.') {
            dot = i - 1;
            break;
        }
    target.root = Piece(path, 0, rootEnd);
    target.folder = Piece(path, rootEnd, slash);
    target.stem = Piece(path, slash, dot);
    target.extension = Piece(path, dot, n);
    return true;
}

void FindRecoverDrive(sRecoverTarget& target)
{
    const CKDrives* drives = GetKernelDrives();
    CKDrive* drive = drives ? drives->FindByPath(target.root) : nullptr;
    target.drive = drive;
    target.driveKind = drive ? drive->GetDriveType() : 255;
    target.fileSystem = drive ? drive->GetFileSystem() : 0;
    target.partition = drive ? drive->GetPartition() : nullptr;
    target.volumeName = drive ? drive->GetGuidName() : CKString();
}
