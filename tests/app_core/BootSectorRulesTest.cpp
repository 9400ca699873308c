// Which boot sector a restore writes, from the analysis's verdicts, and the
// events monitor handing the question to the chooser the program installs.
#include "app/BootSectorRules.h"
#include "app/EventsMonitor.h"

#include <gtest/gtest.h>

namespace {

using C = eBootSectorChoice;

struct Case {
    const char* what;
    // present primary/copy, plausible primary/copy, matching primary/copy, identical
    bool pp, cp, pOk, cOk, pMatch, cMatch, same;
    C automatic;
};

const Case kCases[] = {
    {"sound primary, no copy", true, false, true, false, true, false, false, C::kClear},
    {"implausible primary, no copy", true, false, false, false, false, false, false, C::kClear},
    {"plausible primary of another layout, no copy", true, false, true, false, false, false, false, C::kAsk},
    {"nothing offered", false, false, false, false, false, false, false, C::kClear},
    {"sound primary equal to its copy", true, true, true, true, true, true, true, C::kClear},
    {"sound primary, damaged copy", true, true, true, false, true, false, false, C::kTakePrimary},
    {"damaged primary, sound copy", true, true, false, true, false, true, false, C::kTakeCopy},
    {"both damaged", true, true, false, false, false, false, false, C::kKeep},
    {"both plausible but different", true, true, true, true, true, true, false, C::kAsk},
    {"sound primary, plausible copy of another layout", true, true, true, true, true, false, false, C::kAsk},
    {"plausible copy of another layout, damaged primary", true, true, false, true, false, false, false, C::kAsk},
    // Verdicts of a sector that was not offered count for nothing.
    {"absent copy with stale good verdicts", true, false, false, true, false, true, true, C::kClear},
    {"absent primary, sound copy", false, true, true, true, true, true, false, C::kTakeCopy},
};

} // namespace

TEST(BootSectorRules, ChoicesOfTheAnalysis)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        sBootSectorVerdicts v;
        v.primaryPresent = c.pp;
        v.copyPresent = c.cp;
        v.primaryPlausible = c.pOk;
        v.copyPlausible = c.cOk;
        v.primaryMatchesTemplate = c.pMatch;
        v.copyMatchesTemplate = c.cMatch;
        v.primaryEqualsCopy = c.same;
        EXPECT_EQ(ChooseBootSectorByRules(v, true), c.automatic);
        // Without automatic synchronisation the user always decides.
        EXPECT_EQ(ChooseBootSectorByRules(v, false), C::kAsk);
    }
}

namespace {
CApplicationData* g_seenOwner = nullptr;
bool Chooser(CApplicationData* owner, tVECTOR<unsigned char>&, tVECTOR<unsigned char>&, tVECTOR<unsigned char>& t)
{
    g_seenOwner = owner;
    t.RemoveAll();
    return true;
}
} // namespace

TEST(BootSectorRules, MonitorAsksTheInstalledChooserForItsOwner)
{
    tVECTOR<unsigned char> primary, copy, templ;
    templ.Add(1);
    // The data object is only passed on: any address stands for it here.
    int token = 0;
    auto* owner = reinterpret_cast<CApplicationData*>(&token);
    CEventsMonitor owned(owner), ownerless;
    const auto previous = CEventsMonitor::SetBootSectorChooser(nullptr);
    EXPECT_FALSE(owned.ChooseBootSector(0, primary, copy, templ)); // nothing installed: the restore stops
    CEventsMonitor::SetBootSectorChooser(&Chooser);
    EXPECT_FALSE(ownerless.ChooseBootSector(0, primary, copy, templ));
    EXPECT_EQ(templ.GetCount(), 1u);
    EXPECT_TRUE(owned.ChooseBootSector(0, primary, copy, templ));
    EXPECT_EQ(g_seenOwner, owner);
    EXPECT_EQ(templ.GetCount(), 0u);
    CEventsMonitor::SetBootSectorChooser(previous);
}
