#include "ui/commands/PersistenceCommand.h"

#include "app/AppModules.h"
#include "app/ApplicationLog.h"
#include "app/GenericException.h"
#include "app/KernelHold.h"
#include "app/Profile.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeNotify.h"
#include "nodes/NodeRoot.h"
#include "nodes/NodeScanResults.h"
#include "nodes/NodeSuperScan.h"
#include "ui/commands/CommandRun.h"
#include "ui/commands/CommandText.h"

#include <mutex>
#include <typeinfo>

using commandtext::Padded;

CPersistenceOptions::CPersistenceOptions(Events* events, std::u16string section)
    : CCommandPersistence(std::move(section)), CCommandOptions(events)
{
}

bool CPersistenceOptions::SetTarget(CNode* node)
{
    // Exact classes: a detected partition is a drive node, yet its scan is
    // the disk scan's to save.
    const bool accepted = node && (typeid(*node) == typeid(CNodeRoot) || typeid(*node) == typeid(CNodeDrive) ||
                                   typeid(*node) == typeid(CNodeSuperScan) || typeid(*node) == typeid(CNodeScanRes) ||
                                   typeid(*node) == typeid(CNodeScanDev));
    if (accepted)
        CSingleContext::SetTarget(node);
    else
        CSingleContext::Clear();
    return true;
}

void CPersistenceOptions::Reset()
{
    CSingleContext::Clear();
    fileName.clear();
}

void CPersistenceOptions::Describe(std::u16string& text)
{
    static const char16_t* const kActions[] = {u"Save Scan Results", u"Load Scan Results", u"Save Session",
                                               u"Load Session"};
    const char16_t* name = action >= 0 && action <= 3 ? kActions[action] : kActions[0];
    text = u"Application Persistence\n";
    text += u"  Action:      " + Padded(name, 50) + u"\n";
    if (!fileName.empty())
        text += u"  File Name:   " + Padded(fileName, 50) + u"\n";
    if (CNode* target = GetTarget())
        text += u"  Subject:      " + Padded(target->GetDisplayName(), 50) + u"\n";
}

platform::ThreadHandle CPersistenceOptions::Start()
{
    return StartThread(&CPersistenceOptions::PersistenceThreadProc, this);
}

uint32_t CPersistenceOptions::PersistenceThreadProc(void* options)
{
    return options ? static_cast<CPersistenceOptions*>(options)->Run() : 1;
}

uint32_t CPersistenceOptions::Run() noexcept
{
    return RunCommandFrame(*this, u"Unknown error occurred.", [this]() -> uint32_t {
        // What this run works on, as it stands now: a later change of the
        // set (a second command) does not reach a running save or load.
        const int32_t act = action;
        const std::u16string path = fileName;
        std::u16string report;
        {
            CKernelHold kernel;
            Describe(report);
        }
        Message(kLogDebug, report);
        if (act < kSaveScanResults || act > kLoadSession)
            return 6;
        CNode* done = nullptr;
        if (act == kSaveSession || act == kLoadSession) {
            {
                // The node is taken and used under the kernel lock: a
                // refresh cannot delete it meanwhile.
                CKernelHold kernel;
                CNode* target = GetTarget();
                if (!target)
                    throw generic_exception(u"Invalid data source.", kExRetryable);
                auto* root = dynamic_cast<CNodeRoot*>(target);
                if (!root)
                    throw generic_exception(u"Invalid parameters.", kExRetryable);
                if (act == kLoadSession) {
                    // The root shows its own failure; the run still ends with errors.
                    if (!root->LoadSession(path))
                        return 2;
                } else {
                    root->SaveSession(&GetSettings(), path);
                }
                done = root;
            }
            nodenotify::Send(nodenotify::kNodeOpen, 0x2, done, nullptr);
            return 0;
        }
        IScanPersistance* persistence = nullptr;
        {
            CKernelHold kernel;
            CNode* target = GetTarget();
            if (!target)
                throw generic_exception(u"Invalid data source.", kExRetryable);
            persistence = dynamic_cast<IScanPersistance*>(target);
            if (!persistence)
                throw generic_exception(u"Invalid parameters.", kExRetryable);
        }
        // The views let go of what they show before the tree changes.
        nodenotify::Send(nodenotify::kNodeOpen, 0x2, nullptr, nullptr);
        try {
            CKernelHold kernel;
            done = GetTarget();
            persistence = dynamic_cast<IScanPersistance*>(done);
            if (!persistence)
                throw generic_exception(u"Invalid data source.", kExRetryable);
            if (act == kLoadScanResults)
                persistence->Load(path, nullptr, u"");
            else
                persistence->Save(path, nullptr, u"");
        } catch (const generic_exception&) {
            // A save or load that fails leaves the node as it was: shown again.
            if (done)
                nodenotify::Send(nodenotify::kNodeOpen, 0x2, done, nullptr);
            throw;
        }
        nodenotify::Send(nodenotify::kNodeOpen, 0x2, done, nullptr);
        return 0;
    });
}
