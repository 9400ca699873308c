#pragma once
// What a recovery of nodes to disk is asked for, and what it keeps while it
// runs: the record the Recover operations of file, folder and found-file
// nodes read and change. The recover command's option set fills it from
// its settings and dialog (or is one: it may derive from it), calls
// BeginRun once before the first target and hands the same record to the
// Recover of every target of the run; the answers given during the run
// (Yes to All, Ignore All, Cancel) and the counters stay in it afterwards.
#include <cstdint>
#include <string>
#include <unordered_set>

class CVisualingThread;

// What happens when the target file exists already.
namespace overwritemode {
constexpr int32_t kUniqueName = 0; // "Generate unique file name"
constexpr int32_t kAsk = 1;        // "Ask before overwrite"
constexpr int32_t kOverwrite = 2;  // "Overwrite without prompt"
constexpr int32_t kSkip = 3;       // "Skip existing files"
} // namespace overwritemode

struct sRecoverOptions {
    // ---- what the user chose (the option set keeps these in its section) ----
    std::u16string path;       // "path": the destination folder chosen in the dialog
    bool rename = false;       // "rename": recovered files get renameText and a counter
    std::u16string renameText; // the dialog's "Rename files to:" stem; empty when rename is off
    int32_t overwrite = overwritemode::kUniqueName; // "overwrite"
    // "same": a target on the drive the data is read from is allowed
    // without asking (a warning is logged); off, the user is asked, and
    // Yes to All switches it on for the rest of the run.
    bool same = false;
    bool replace = true;                // "replace": invalid name characters are replaced
    std::u16string replaceChar = u"_";  // "replace_char": its first character replaces; "_" when empty or invalid
    bool pathCreate = false;            // "path_create": source folders are rebuilt below the destination
    bool checkedOnly = false;           // only checked nodes (the explorer's recover-checked command)

    // ---- the state of one run ----
    // The folder the next item goes to: BeginRun sets it to path; a folder
    // node replaces it while it recovers its children and puts it back.
    std::u16string destination;
    int32_t renameCounter = 0;     // files renamed so far
    bool skipInvalidNames = false; // Ignore All was answered; clear it before each confirmed run
    uint64_t recoveredCount = 0;   // files copied
    uint64_t processedCount = 0;   // files handled (the counter bar's position)
    // The command's own visualiser: its abort flag is read (and set by a
    // Cancel at the replace question) and its counter bar (the main bar) is
    // moved to the number of files handled before each file. May be null.
    CVisualingThread* task = nullptr;
    // The source folder reported last ("Recovering from '%s'").
    std::u16string lastSource;
    // Target paths this run wrote (upper case), so that a flat recovery
    // never replaces a file of its own run.
    std::unordered_set<std::u16string> written;
    // The last answer to "does this target lie where the data is read
    // from" (the asking node's parent, the target folder).
    const void* sourceKey = nullptr;
    std::u16string sourceTarget;
    bool sourceAnswer = false;

    // Before the first target of a run: destination = path, the counters
    // and the run's memory emptied. The answers of an earlier run (same,
    // overwrite, skipInvalidNames) are left as they are.
    void BeginRun()
    {
        destination = path;
        renameCounter = 0;
        recoveredCount = 0;
        processedCount = 0;
        lastSource.clear();
        written.clear();
        sourceKey = nullptr;
        sourceTarget.clear();
    }
};
