/*
 * Holds one constant table of the signature types and answers lookups over it by linear search. A
 * caller can walk the table itself through the returned pointer, turn a type bit into a row or a
 * text, or collect the bits of a whole group into one mask. The text lookup goes through the row
 * lookup, so both accept exactly the same bits. Nothing here changes after start-up and no lock is
 * taken, so calls may come from several threads in whatever order.
 */
#include "kernel/base/FileSignatureTypes.h"

namespace {

// The one is widened to 64 bits before the shift; a plain int could not hold the bits from 32 up.
// n must stay below 64.
constexpr uint64_t Bit(unsigned n) { return uint64_t{1} << n; }

// Texts stand as the program has always shown them, spelling included.
const sFileSignatureType kTypes[kFileSignatureTypeCount + 1] = {
    {Bit(0), u"Corel Draw Files", u"*.cdr", u"CDR", 3}, // 0
    {Bit(1), u"MPEG Files", u"*.mpeg", u"MPEG", 4}, // 1
    {Bit(2), u"Bitmap Images", u"*.bmp", u"BMP", 3}, // 2
    {Bit(3), u"Canon Raw Images", u"*.crw", u"CRW", 3}, // 3
    {Bit(4), u"JPEG Images", u"*.jpg", u"JPG", 3}, // 4
    {Bit(5), u"Oulook Data Archives", u"*.pst", u"PST", 1}, // 5
    {Bit(6), u"Quick Books Files", u"*.qbw", u"QBW", 5}, // 6
    {Bit(7), u"TIF/TIFF Images", u"*.tif", u"TIF", 3}, // 7
    {Bit(8), u"Adobe Digital Negative", u"*.dng", u"DNG", 3}, // 8
    {Bit(9), u"Canon Raw Images New", u"*.cr2", u"CR2", 3}, // 9
    {Bit(10), u"Nikon Raw Images", u"*.nef", u"NEF", 3}, // 10
    {Bit(11), u"Olympus Raw Images", u"*.orf", u"ORF", 3}, // 11
    {Bit(12), u"Leica Raw Images", u"*.raw", u"RAW", 3}, // 12
    {Bit(13), u"Pentax Raw Images", u"*.pef", u"PEF", 3}, // 13
    {Bit(14), u"Sony Alpha Raw Images", u"*.arw", u"ARW", 3}, // 14
    {Bit(15), u"Sony SRF Camera Raw Images", u"*.srf", u"SRF", 3}, // 15
    {Bit(16), u"Sony SR2 Camera Raw Images ", u"*.sr2", u"SR2", 3}, // 16
    {Bit(17), u"Sigma Raw Images", u"*.x3f", u"X3F", 3}, // 17
    {Bit(18), u"Fuji FinePix Raw Images", u"*.raf", u"RAF", 3}, // 18
    {Bit(19), u"Konica Minolta Raw Images", u"*.mrw", u"MRW", 3}, // 19
    {Bit(20), u"AVI Files", u"*.avi", u"AVI", 4}, // 20
    {Bit(21), u"WAV Files", u"*.wav", u"WAV", 4}, // 21
    {Bit(22), u"ANI Files", u"*.ani", u"ANI", 4}, // 22
    {Bit(23), u"MPG Files", u"*.mpg", u"MPG", 4}, // 23
    {Bit(24), u"ZIP Archives", u"*.zip", u"ZIP", 5}, // 24
    {Bit(25), u"PowerPoint 2007 Presentations", u"*.pptx", u"PPTX", 2}, // 25
    {Bit(26), u"Excel 2007 Spreadsheets", u"*.xlsx", u"XLSX", 2}, // 26
    {Bit(27), u"Word 2007 Documents", u"*.docx", u"DOCX", 2}, // 27
    {Bit(28), u"PowerPoint Presentatoins", u"*.ppt", u"PPT", 1}, // 28
    {Bit(29), u"Excel Spreadsheets", u"*.xls", u"XLS", 1}, // 29
    {Bit(30), u"Word Documents", u"*.doc", u"DOC", 1}, // 30
    {Bit(31), u"Visio Documents", u"*.vsd", u"VSD", 1}, // 31
    {Bit(32), u"Crystal Reports", u"*.rpt", u"RPT", 1}, // 32
    {Bit(33), u"Access Databases", u"*.mdb", u"MDB", 1}, // 33
    {Bit(34), u"Simply Accounting Databases", u"*.sdb", u"SDB", 5}, // 34
    {Bit(40), u"QuickTime multimedia 3G2 Files", u"*.3g2", u"3G2", 4}, // 35
    {Bit(41), u"QuickTime multimedia 3GP Files", u"*.2gp", u"3GP", 4}, // 36
    {Bit(42), u"QuickTime multimedia CDC Files", u"*.cdc", u"CDC", 4}, // 37
    {Bit(43), u"QuickTime multimedia DCF Files", u"*.dcf", u"DCF", 4}, // 38
    {Bit(44), u"QuickTime multimedia JP2 Files", u"*.jp2", u"JP2", 4}, // 39
    {Bit(45), u"QuickTime multimedia JPA Files", u"*.jpa", u"JPA", 4}, // 40
    {Bit(46), u"QuickTime multimedia JPM Files", u"*.jpm", u"JPM", 4}, // 41
    {Bit(47), u"QuickTime multimedia JPX Files", u"*.jpx", u"JPX", 4}, // 42
    {Bit(48), u"QuickTime multimedia M4A Files", u"*.m4a", u"M4A", 4}, // 43
    {Bit(49), u"QuickTime multimedia M4B Files", u"*.m4b", u"M4B", 4}, // 44
    {Bit(50), u"QuickTime multimedia M4P Files", u"*.m4p", u"M4P", 4}, // 45
    {Bit(51), u"QuickTime multimedia M4V Files", u"*.m4v", u"M4V", 4}, // 46
    {Bit(52), u"QuickTime multimedia MAF Files", u"*.maf", u"MAF", 4}, // 47
    {Bit(35), u"QuickTime multimedia MOV Files", u"*.mov", u"MOV", 4}, // 48
    {Bit(53), u"QuickTime multimedia MP4 Files", u"*.mp4", u"MP4", 4}, // 49
    {Bit(54), u"QuickTime multimedia MPG Files", u"*.mpg", u"MPG", 4}, // 50
    {Bit(55), u"QuickTime multimedia MQV Files", u"*.mqv", u"MQV", 4}, // 51
    {Bit(56), u"QuickTime multimedia SDV Files", u"*.sdv", u"SDV", 4}, // 52
    {Bit(36), u"MP3 Audio Files", u"*.mp3", u"MP3", 4}, // 53
    {Bit(37), u"Rich Text Format Files", u"*.rtf", u"RTF", 1}, // 54
    {Bit(38), u"XML Files", u"*.xml", u"XML", 5}, // 55
    {Bit(39), u"HTML Files", u"*.htm,*.html", u"HTM", 5}, // 56
    {0, u"", u"", u"", 0},
};

// Indexed from 0, while the group field of a row counts from 1: group 3 of the JPEG row is entry 2
// here.
const char16_t* const kGroupNames[kFileSignatureGroupCount] = {
    u"Microsoft Office Documents",
    u"Compressed MS Office Documents",
    u"Images and Camera Raw files",
    u"Video and Animations",
    u"Miscellaneous",
};

} // namespace

// The pointer refers to static storage, so it stays valid for the whole run and is not to be
// freed. A walk can stop at kFileSignatureTypeCount or at the row whose type bit is 0.
const sFileSignatureType* GetFileSignatureTypes()
{
    return kTypes;
}

// Compares whole values, so a mask of several types finds no row: 0x3 holds bits 0 and 1 and gives
// -1. The result is a position and not a bit number: bit 40 gives row 35, and bit 35 gives row 48.
int32_t FindFileSignatureRow(uint64_t typeBit)
{
    // Zero and values made up only of bits above 56 leave before the search.
    if ((typeBit & kAllFileSignatureBits) == 0)
        return -1;
    // The bound leaves out the terminating row, so its zero bit can never be returned as a match.
    for (uint32_t i = 0; i < kFileSignatureTypeCount; ++i)
        if (kTypes[i].typeBit == typeBit)
            return static_cast<int32_t>(i);
    return -1;
}

CKString GetFileSignatureText(uint64_t typeBit, uint8_t mode)
{
    const int32_t row = FindFileSignatureRow(typeBit);
    // This must come before the table access, since -1 is no valid index.
    if (row < 0)
        return CKString();
    const sFileSignatureType& type = kTypes[row];
    if (mode == SignatureText::Name)
        return CKString(type.name);
    CKString text(type.description);
    // Only the plain description skips the suffix. Bit 39 with mode 2 gives "HTML Files
    // (*.htm,*.html)", the comma list being copied as it stands.
    if (mode != SignatureText::Description) {
        text += u" (";
        text += type.extensions;
        text += u")";
    }
    return text;
}

uint64_t GetFileSignatureGroup(uint8_t groupIndex, CKString* name)
{
    uint64_t mask = 0;
    // The sum is computed as int, so index 255 becomes 256 and matches no row instead of wrapping
    // to 0. Index 1 picks the group 2 rows with bits 25, 26 and 27, which gives 0x0E000000.
    for (uint32_t i = 0; i < kFileSignatureTypeCount; ++i)
        if (kTypes[i].group == groupIndex + 1)
            mask |= kTypes[i].typeBit;
    // The mask doubles as the range check for the names: an index of 5 or more matches no row,
    // leaves it 0 and keeps kGroupNames from being read past its end.
    if (name != nullptr)
        *name = mask != 0 ? kGroupNames[groupIndex] : u"";
    return mask;
}
