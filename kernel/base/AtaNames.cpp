/*
 * Turns two numeric codes reported by ATA drives, a SMART attribute id and the minor version in
 * word 81, into English text from constant tables. The attribute lookup searches its table by id,
 * while the version lookup uses the word as a position and also yields the major ATA version. Both
 * return pointers to string literals, so the caller frees nothing, and an unknown code gives an
 * empty string, not null.
 */
#include "kernel/base/AtaNames.h"

namespace {

struct sAttributeName {
    uint8_t id;
    const char16_t* name;
};

// The ids have gaps (13 is followed by 191), so each row carries its own. Names are not unique: 13
// and 201 share one, as do 193 and 225, so a name cannot be turned back into an id.
const sAttributeName kAttributeNames[] = {
    {1, u"Raw read error rate"},
    {2, u"Throughput performance"},
    {3, u"Spinup time"},
    {4, u"Start/Stop count"},
    {5, u"Reallocated sector count"},
    {6, u"Read channel margin"},
    {7, u"Seek error rate"},
    {8, u"Seek timer performance"},
    {9, u"Power-on hours count"},
    {10, u"Spinup retry count"},
    {11, u"Calibration retry count"},
    {12, u"Power cycle count"},
    {13, u"Soft read error rate"},
    {191, u"G-sense error rate"},
    {192, u"Power-off retract count"},
    {193, u"Load/Unload cycle count"},
    {194, u"HDA temperature"},
    {195, u"Hardware ECC recovered"},
    {196, u"Reallocation count"},
    {197, u"Current pending sector count"},
    {198, u"Offline scan uncorrectable count"},
    {199, u"UDMA CRC error rate"},
    {200, u"Write error rate"},
    {201, u"Soft read error rate"},
    {202, u"Data Address Mark errors"},
    {203, u"Run out cancel"},
    {204, u"Soft ECC correction"},
    {205, u"Thermal asperity rate (TAR)"},
    {206, u"Flying height"},
    {207, u"Spin high current"},
    {208, u"Spin buzz"},
    {209, u"Offline seek performance"},
    {220, u"Disk shift"},
    {221, u"G-sense error rate"},
    {222, u"Loaded hours"},
    {223, u"Load/unload retry count"},
    {224, u"Load friction"},
    {225, u"Load/Unload cycle count"},
    {226, u"Load-in time"},
    {227, u"Torque amplification count"},
    {228, u"Power-off retract count"},
    {230, u"GMR head amplitude"},
    {231, u"Temperature"},
    {240, u"Head flying hours"},
    {250, u"Read error retry rate"},
};

struct sMinorVersion {
    const char16_t* text;
    // Major ATA version of the text; 0 in the reserved rows.
    uint8_t version;
};

// Indexed by word 81 - 1.
const sMinorVersion kMinorVersions[34] = {
    {u"ATA-1 X3T9.2 781D prior to revision 4", 1},
    {u"ATA-1 published, ANSI X3.221-1994", 1},
    {u"ATA-1 X3T9.2 781D revision 4", 1},
    {u"ATA-2 published, ANSI X3.279-1996", 2},
    {u"ATA-2 X3T10 948D prior to revision 2k", 2},
    {u"ATA-3 X3T10 2008D revision 1", 3},
    {u"ATA-2 X3T10 948D revision 2k", 2},
    {u"ATA-3 X3T10 2008D revision 0", 3},
    {u"ATA-2 X3T10 948D revision 3", 2},
    {u"ATA-3 published, ANSI X3.298-199x", 3},
    {u"ATA-3 X3T10 2008D revision 6", 3},
    {u"ATA-3 X3T13 2008D revision 7 and 7a", 3},
    {u"ATA/ATAPI-4 X3T13 1153D revision 6", 4},
    {u"ATA/ATAPI-4 T13 1153D revision 13", 4},
    {u"ATA/ATAPI-4 X3T13 1153D revision 7", 4},
    {u"ATA/ATAPI-4 T13 1153D revision 18", 4},
    {u"ATA/ATAPI-4 T13 1153D revision 15", 4},
    {u"ATA/ATAPI-4 published, ANSI NCITS 317-1998", 4},
    {u"ATA/ATAPI-5 T13 1321D revision 3", 5},
    {u"ATA/ATAPI-4 T13 1153D revision 14", 4},
    {u"ATA/ATAPI-5 T13 1321D revision 1", 5},
    {u"ATA/ATAPI-5 published, ANSI NCITS 340-2000", 5},
    {u"ATA/ATAPI-4 T13 1153D revision 17", 4},
    {u"ATA/ATAPI-6 T13 1410D revision 0", 6},
    {u"ATA/ATAPI-6 T13 1410D revision 3a", 6},
    {u"ATA/ATAPI-7 T13 1532D revision 1", 7},
    {u"ATA/ATAPI-6 T13 1410D revision 2", 6},
    {u"ATA/ATAPI-6 T13 1410D revision 1", 6},
    {u"reserved", 0},
    {u"ATA/ATAPI-7 T13 1532D revision 0", 7},
    {u"reserved", 0},
    {u"reserved", 0},
    {u"ATA/ATAPI-7 T13 1532D revision 4a", 7},
    {u"ATA/ATAPI-6 published, ANSI INCITS 361-2002", 6},
};

} // namespace

const char16_t* GetSmartAttributeName(uint8_t id)
{
    // The first match wins, so a second row with the same id would never be reached.
    for (const sAttributeName& n : kAttributeNames)
        if (n.id == id)
            return n.name;
    return u"";
}

// Word 22, for example, reads row 21: the published ATA/ATAPI-5 text, with version set to 5.
const char16_t* GetAtaMinorVersionText(uint16_t word81, uint8_t& version)
{
    // Keeps the index within 0 to 33; word 0 would otherwise read before the table. The upper
    // bound must change together with the table's size.
    if (word81 < 1 || word81 > 34) {
        // Version 0 also comes back for reserved words such as 29; only the text tells the two
        // cases apart.
        version = 0;
        return u"";
    }
    version = kMinorVersions[word81 - 1].version;
    return kMinorVersions[word81 - 1].text;
}
