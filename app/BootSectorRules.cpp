/*
 * Tries the rules from the clearest case to the least clear and returns at the first that fits, so
 * each rule relies on the earlier ones having failed.
 */
#include "app/BootSectorRules.h"

eBootSectorChoice ChooseBootSectorByRules(const sBootSectorVerdicts& v, bool autoSync)
{
    if (!autoSync)
        return eBootSectorChoice::kAsk;
    const bool primarySound = v.primaryPresent && v.primaryPlausible && v.primaryMatchesTemplate;
    const bool copySound = v.copyPresent && v.copyPlausible && v.copyMatchesTemplate;
    const bool primaryPlausible = v.primaryPresent && v.primaryPlausible;
    const bool copyPlausible = v.copyPresent && v.copyPlausible;
    if (!v.copyPresent) {
        // Without a copy only a plausible primary that disagrees with the
        // template needs the user.
        if (primarySound || !primaryPlausible)
            return eBootSectorChoice::kClear;
        return eBootSectorChoice::kAsk;
    }
    if (primarySound && v.primaryEqualsCopy)
        return eBootSectorChoice::kClear;
    if (primarySound && !copyPlausible)
        return eBootSectorChoice::kTakePrimary;
    // Mirrors the rule above: a sound sector wins only when the other is not even plausible.
    if (copySound && !primaryPlausible)
        return eBootSectorChoice::kTakeCopy;
    if (!primaryPlausible && !copyPlausible)
        return eBootSectorChoice::kKeep;
    // Two sound sectors that differ also end here, since neither can be preferred.
    return eBootSectorChoice::kAsk;
}
