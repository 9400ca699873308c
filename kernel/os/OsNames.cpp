/*
 * Turns a version record and a processor architecture into a display name, without asking the
 * system anything. The family flag splits the work first: the 9x branch tells its releases apart
 * by minor number and a marker character, and the NT branch goes through the versions in ascending
 * order. An empty string means that no name fits.
 */
#include "kernel/os/OsVersion.h"

#include "kernel/os/Win32Api.h"

namespace {

constexpr uint16_t kArchitectureIa64 = 6;
constexpr uint16_t kArchitectureAmd64 = 9;

// The two FormatDec calls must stay in the order of the placeholders, major first; 10 and 0 give
// "Windows NT 10.0".
CKString Numbered(uint32_t major, uint32_t minor)
{
    CKString name(u"Windows NT %d.%d");
    name.FormatDec(major);
    name.FormatDec(minor);
    return name;
}

} // namespace

CKString OsNameFor(const sOsVersion& v, uint16_t processorArchitecture)
{
    // Every other product type, 0 included, takes the server names below.
    const bool workstation = v.productType == 1;
    if (!v.windowsNt) {
        // Readable even without a service-pack text: the array starts zeroed, so the marker is
        // then 0 and the plain name is chosen.
        const char marker = v.servicePack[1];
        if (v.major == 4 && v.minor == 0)
            return CKString(marker == 'C' || marker == 'B' ? u"Windows 95 OSR2" : u"Windows 95");
        if (v.major == 4 && v.minor == 10)
            return CKString(marker == 'A' || marker == 'B' ? u"Windows 98 SE" : u"Windows 98");
        if (v.major == 4 && v.minor == 90)
            return CKString(u"Windows ME");
        return CKString();
    }
    if (v.major < 5)
        return CKString(u"Windows NT");
    if (v.major == 5 && v.minor == 0)
        return CKString(u"Windows 2000");
    if (v.major == 5 && v.minor == 1)
        return CKString(u"Windows XP");
    if (v.major == 5 && v.minor == 2) {
        // Version 5.2 is shared by a workstation and several server editions, so product type and
        // architecture decide here; the workstation test must precede the plain x64 test, which
        // would otherwise claim it.
        if (workstation && processorArchitecture == kArchitectureAmd64)
            return CKString(u"Windows XP x64");
        if (processorArchitecture == kArchitectureIa64)
            return CKString(u"Windows Server 2003 Itanium");
        if (processorArchitecture == kArchitectureAmd64)
            return CKString(u"Windows Server 2003 x64");
        return CKString(u"Windows Server 2003");
    }
    if (v.major == 6 && v.minor == 0)
        return CKString(workstation ? u"Windows Vista" : u"Windows Server 2008");
    if (v.major == 6 && v.minor == 1)
        return CKString(workstation ? u"Windows 7" : u"Windows Server 2008 R2");
    // Every later NT system still offers the raw device interface the
    // kernel uses; it is named by its version number.
    if (v.major > 6 || (v.major == 6 && v.minor > 1))
        return Numbered(v.major, v.minor);
    // Only 5.x with a minor number above 2 gets here.
    return CKString();
}
