// Recovery of file, folder and found-file nodes to disk: the target names
// and folders, the invalid-name and existing-file rules, and the kernel's
// copy. Every name taken from a disk goes through the kernel's safe-name
// rule before it becomes part of a path, and a target on the volume (or,
// for found files, the device) the data is read from is asked about (the
// same-drive rule) before anything is created there.
#include "app/ApplicationLog.h"
#include "app/FileNames.h"
#include "app/KernelHold.h"
#include "app/MessageButtons.h"
#include "app/Platform.h"
#include "kernel/api/File.h"
#include "kernel/api/Folder.h"
#include "kernel/api/RecoveryRules.h"
#include "kernel/api/Root.h"
#include "kernel/base/FileSignatureTypes.h"
#include "nodes/DriveNames.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFile.h"
#include "nodes/NodeFolder.h"
#include "nodes/NodeOrphans.h"
#include "nodes/NodeQuestions.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeText.h"
#include "nodes/RecoverOptions.h"
#include "nodes/RecoverPaths.h"
#include "nodes/SameDriveRule.h"

#include <cstdio>
#include <mutex>

namespace {

std::u16string Safe(const std::u16string& name)
{
    return nodetext::Of(recoveryrules::SafeName(CKString(name.c_str())));
}

std::u16string Upper(std::u16string text)
{
    for (char16_t& c : text)
        if (c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - 32);
    return text;
}

char16_t ReplacementChar(const sRecoverOptions& o)
{
    // An empty or itself invalid character would cut or keep the name.
    if (o.replaceChar.empty())
        return u'_';
    const char16_t c = o.replaceChar[0];
    return IsInvalidFileName(std::u16string(1, c)) || c == u'.' || c == u' ' ? u'_' : c;
}

// The invalid-character rule for one name taken from the disk (or typed):
// false when the item is skipped.
bool SettleInvalidName(CNode* node, sRecoverOptions& o, std::u16string& name, bool folder)
{
    if (!IsInvalidFileName(name))
        return true;
    if (o.replace) {
        ReplaceInvalidFileNameChars(name, ReplacementChar(o));
        node->Message(kLogInfo, nodetext::Fill(folder ? u"Folder name has been changed to new name '%s' (based on "
                                                        u"preferences)."
                                                      : u"File name has been changed to new name '%s' (based on "
                                                        u"preferences).",
                                               name));
        return true;
    }
    const std::u16string text = nodetext::Fill(
        folder ? u"Folder name '%s' contains invalid character and can not be recovered."
               : u"File name '%s' contains invalid character and can not be recovered.",
        name);
    node->Message(kLogError, text);
    if (o.skipInvalidNames)
        return false;
    const uint32_t answer = nodequestion::Ask(u"Error", text, kMbAbort | kMbIgnore | kMbIgnoreAll, kIconError);
    if (answer == kMbIgnoreAll) {
        o.skipInvalidNames = true;
        return false;
    }
    if (answer == kMbIgnore)
        return false;
    throw generic_exception(u"Recovery has been canceled by user", kExCancelled);
}

// Whether the target folder lies where the data is read from; asked of
// the kernel once per parent and folder.
template <class Entry> bool OnSource(sRecoverOptions& o, const void* key, Entry* entry, const std::u16string& folder)
{
    if (o.sourceKey == key && key && o.sourceTarget == folder)
        return o.sourceAnswer;
    o.sourceKey = key;
    o.sourceTarget = folder;
    o.sourceAnswer = recoveryrules::IsOnSource(entry, CKString(folder.c_str()));
    return o.sourceAnswer;
}

bool TargetExists(CNode* node, const std::u16string& path)
{
    auto* root = dynamic_cast<CNodeRoot*>(node->GetRootNode());
    if (root && root->GetKernel())
        return root->GetKernel()->FileExists(CKString(path.c_str())) != 0;
    const uint32_t attributes = platform::PathAttributes(path);
    return attributes != platform::kNoAttributes && !(attributes & platform::kFolderAttribute);
}

// Puts the options' destination back however the walk ends.
struct sDestinationHold {
    sRecoverOptions& o;
    std::u16string saved;
    explicit sDestinationHold(sRecoverOptions& options) : o(options), saved(options.destination) {}
    ~sDestinationHold() { o.destination = saved; }
};
} // namespace

void CNodeFile::Recover(sRecoverOptions* options)
{
    if (!m_file || !options)
        return;
    sRecoverOptions& o = *options;
    CKernelHold kernel;
    if (o.checkedOnly && GetCheckState() == 0)
        return;
    if (o.task)
        o.task->SetProgress(static_cast<int32_t>(o.processedCount), false);
    ++o.processedCount;

    // The name.
    std::u16string name = m_info.name;
    if (o.rename) {
        sPathParts parts;
        if (SplitPath(name, parts)) {
            ++o.renameCounter;
            char number[16];
            std::snprintf(number, sizeof number, "(%06d)", static_cast<int>(o.renameCounter));
            name = o.renameText + std::u16string(number, number + std::char_traits<char>::length(number)) +
                   parts.extension;
        }
    }
    // The folder.
    std::u16string folder;
    if (o.pathCreate && o.checkedOnly) {
        folder = o.path;
        AddTrailingBackslash(folder);
        // Below the volume's name, letter or number alike.
        const std::u16string source = GetPathFolder(drivename::PathWithoutVolume(m_info.ParentPath()), true);
        size_t at = 0;
        while (at < source.size()) {
            size_t end = source.find_first_of(u"\\/", at);
            if (end == std::u16string::npos)
                end = source.size();
            if (end > at)
                folder += Safe(source.substr(at, end - at)) + u"\\";
            at = end + 1;
        }
    } else {
        folder = o.destination;
    }
    AddTrailingBackslash(folder);

    // Onto the volume (or device) the data is read from only when allowed.
    if (OnSource(o, GetParent(), m_file, folder))
        ConfirmSameDrive(this, o, name, false);
    if (!SettleInvalidName(this, o, name, false))
        return;
    name = Safe(name);
    CheckDestinationPath(folder);

    std::u16string target = folder + name;
    auto exists = [this](const std::u16string& p) { return TargetExists(this, p); };
    // A file this run wrote is never replaced: it gets a name of its own.
    const bool ours = o.written.count(Upper(target)) != 0;
    std::u16string replaces; // the existing file the copy takes the place of
    if (exists(target)) {
        int32_t mode = ours ? overwritemode::kUniqueName : o.overwrite;
        if (mode == overwritemode::kAsk) {
            const uint32_t answer = nodequestion::Ask(
                u"Confirm File Replace",
                u"The folder '" + o.destination + u"' already contains a file named '" + name +
                    u"'.\nWould you like to replace existing file?",
                kMbYes | kMbYesToAll | kMbNo | kMbCancel, kIconWarning);
            if (answer == kMbCancel) {
                if (o.task)
                    o.task->SetAborted(true);
                return;
            }
            if (answer == kMbYesToAll)
                o.overwrite = overwritemode::kOverwrite;
            mode = answer == kMbYes || answer == kMbYesToAll ? overwritemode::kOverwrite : overwritemode::kUniqueName;
        }
        if (mode == overwritemode::kSkip)
            return;
        if (mode == overwritemode::kOverwrite)
            replaces = target;
        // The copy goes to a free name; an existing file is replaced only
        // once the copy succeeded.
        target = MakeUniqueFileName(target, exists);
        if (target.empty()) {
            Message(kLogError, nodetext::Fill(u"File '%s' was not recovered: no free name is left for it.", name));
            return;
        }
    }

    const std::u16string& source = m_info.ParentPath();
    if (nodetext::CompareNoCase(source, o.lastSource) != 0) {
        o.lastSource = source;
        // The folder named as its volume's node names it: a found volume
        // by its number, an image's volume with its image.
        Message(kLogDebug,
                nodetext::Fill(u"Recovering from '%s'", drivename::TextPath(drivename::DriveNodeOf(this), source)));
    }
    const uint8_t result = m_file->Recover(CKString(target.c_str()));
    if (result != 0) {
        if (o.task && o.task->IsAborted())
            throw generic_exception(u"Recovery failed", kExItemFailed);
        Message(kLogError, u"Failed to recover file '" + name + u"'. Error " + nodetext::Num(result));
        return;
    }
    if (!replaces.empty()) {
        const uint32_t error = platform::MoveFileOver(target, replaces);
        if (error == 0)
            target = replaces;
        else
            Message(kLogWarning, u"File '" + replaces + u"' could not be replaced (error " + nodetext::Num(error) +
                                     u"); the recovered file is '" + target + u"'.");
    }
    o.written.insert(Upper(target));
    ++o.recoveredCount;
    SetCheckState(0, true);
}

void CNodeFolder::Recover(sRecoverOptions* options)
{
    if (!m_folder || !options)
        return;
    sRecoverOptions& o = *options;
    CKernelHold kernel;
    sDestinationHold hold(o);
    // One level per frame, with a stack of its own.
    struct sFrame {
        CNodeFolder* folder;
        std::vector<CNode*> children;
        size_t next;
        std::u16string saved; // the destination before this folder
    };
    std::vector<sFrame> stack;
    auto enter = [&](CNodeFolder* f) {
        if (o.checkedOnly && f->GetCheckState() == 0)
            return;
        std::u16string name = o.renameText.empty() ? f->GetName() : o.renameText;
        if (f->IsRoot())
            name.clear();
        std::u16string base = o.destination;
        AddTrailingBackslash(base);
        if (OnSource(o, f->GetParent() ? static_cast<const void*>(f->GetParent()) : f, f->m_folder, base))
            ConfirmSameDrive(f, o, name, true);
        if (!name.empty() && !SettleInvalidName(f, o, name, true))
            return;
        std::u16string folder = base;
        if (!name.empty() && o.pathCreate)
            folder += Safe(name);
        CheckDestinationPath(folder);
        sFrame frame{f, f->m_children.GetFiltered().Nodes(), 0, o.destination};
        o.destination = folder;
        stack.push_back(std::move(frame));
    };
    enter(this);
    while (!stack.empty()) {
        sFrame& top = stack.back();
        if (top.next < top.children.size()) {
            CNode* c = top.children[top.next++];
            if (typeid(*c) == typeid(CNodeFolder))
                enter(static_cast<CNodeFolder*>(c));
            else
                c->Recover(&o);
            continue;
        }
        if (top.children.empty() && o.checkedOnly)
            top.folder->SetCheckState(0, true);
        o.destination = top.saved;
        stack.pop_back();
    }
}

void CNodeOrphans::Recover(sRecoverOptions* options)
{
    if (!options)
        return;
    sRecoverOptions& o = *options;
    CKernelHold kernel;
    if (o.checkedOnly && GetCheckState() == 0)
        return;
    if (m_subtreeCount == 0)
        return;
    std::u16string folder = o.destination;
    AddTrailingBackslash(folder);
    // Asked before its type folder is made there (the files ask too).
    if (m_folder && OnSource(o, this, m_folder, folder))
        ConfirmSameDrive(this, o, GetDisplayName(), true);
    if (!IsTop()) {
        folder += Safe(nodetext::Of(GetFileSignatureText(m_mask, SignatureText::Name)) + u" files");
        CreateFolderChain(folder);
    }
    sDestinationHold hold(o);
    o.destination = folder;
    const std::vector<CNode*> children = m_children.Nodes();
    for (CNode* c : children)
        c->Recover(&o);
}
