#pragma once
// Which boot sector a partition restore writes, from what the restore's
// analysis found out about the volume's primary boot sector, its copy and
// the template the kernel built from the volume's structures.
#include <cstdint>

struct sBootSectorVerdicts {
    bool primaryPresent = false;
    bool copyPresent = false;
    bool primaryPlausible = false;
    bool primaryMatchesTemplate = false;
    bool copyPlausible = false;
    bool copyMatchesTemplate = false;
    bool primaryEqualsCopy = false; // first 512 bytes identical
};

enum class eBootSectorChoice {
    kClear,       // write nothing: the sectors on the disk stay
    kTakePrimary, // write the primary (over the copy)
    kTakeCopy,    // write the copy (over the primary)
    kKeep,        // write the template
    kAsk,         // the user decides
};

// With automatic synchronisation off the user always decides.
eBootSectorChoice ChooseBootSectorByRules(const sBootSectorVerdicts& v, bool autoSync);
