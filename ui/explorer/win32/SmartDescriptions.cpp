/*
 * Turns the id of a drive attribute into a readable text by walking through a fixed table, and
 * answers an unknown id with an empty string.
 */
#include "ui/explorer/win32/SmartDescriptions.h"

namespace {

// The text points to a string literal, so an entry owns nothing and a returned pointer stays valid
// for the whole run of the program.
struct sDescription {
    uint8_t id;
    const wchar_t* text;
};

// Each text is shown as it stands; the name and its explanation run together with no mark between
// them, so they cannot be split reliably. Names can repeat under different ids, as with 13 and 201
// or 191 and 221, so only the id identifies an entry. The ids rise but leave gaps, such as 14 to
// 190 and 210 to 219. Where a text is written as two literals, they are joined without a space, so
// the first must end with one.
const sDescription kDescriptions[] = {
    {1, L"Raw Read Error Rate Frequency of errors appearance while reading RAW data from a disk"},
    {2, L"Throughput Performance The average efficiency of hard disk"},
    {3, L"Spin Up Time Time needed by spindle to spin-up"},
    {4, L"Start/Stop Count Number of start/stop cycles of spindle"},
    {5, L"Reallocated Sector Count Quantity of remapped sectors"},
    {6, L"Read Channel Margin Reserve of channel while reading"},
    {7, L"Seek Error Rate Frequency of errors appearance while positioning"},
    {8, L"Seek Time Performance The average efficiency of operations while positioning"},
    {9, L"Power-On Hours Count Quantity of elapsed hours in the switched-on state"},
    {10, L"Spin-up Retry Count Number of attempts to start a spindle of a disk"},
    {11, L"Calibration Retry Count Number of attempts to calibrate a drive"},
    {12, L"Power Cycle Count Number of complete start/stop cycles of hard disk"},
    {13, L"Soft Read Error Rate Frequency of 'program' errors appearance while reading data from a disk"},
    {191, L"G-Sense Error Rate Frequency of mistakes appearance as a result of impact loads"},
    {192, L"Power-Off Retract Cycle Number of the fixed 'turning off drive' cycles (Fujitsu: Emergency Retract Cycle "
          L"Count)"},
    {193, L"Load/Unload Cycle Count Number of cycles into Landing Zone position"},
    {194, L"HDA Temperature Temperature of a Hard Disk Assembly"},
    {195, L"Hardware ECC Recovered Frequency of the on the fly errors (Fujitsu: ECC On The Fly Count)"},
    {196, L"Reallocated Event Count Quantity of remapping operations"},
    {197, L"Current Pending Sector Count Current quantity of unstable sectors (waiting for remapping)"},
    {198, L"Off-line Scan Uncorrectable Count Quantity of uncorrected errors"},
    {199, L"UltraDMA CRC Error Rate Total quantity of errors CRC during UltraDMA mode"},
    {200, L"Write Error Rate Frequency of errors appearance while recording data into disk (Western Digital: Multi "
          L"Zone Error Rate)"},
    {201, L"Soft Read Error Rate Frequency of the off track errors (Maxtor: Off Track Errors)"},
    {202, L"Data Address Mark Errors Frequency of the Data Address Mark errors"},
    {203, L"Run Out Cancel Frequency of the ECC errors (Maxtor: ECC Errors)"},
    {204, L"Soft ECC Correction Quantity of errors corrected by software ECC"},
    {205, L"Thermal Asperity Rate Frequency of the thermal asperity errors"},
    {206, L"Flying Height The height of the disk heads above the disk surface"},
    {207, L"Spin High Current Quantity of used high current to spin up drive"},
    {208, L"Spin Buzz Quantity of used buzz routines to spin up drive"},
    {209, L"Off line Seek Performance Drive's seek performance during offline operations"},
    {220, L"Disk Shift Shift of disk is possible as a result of strong shock loading in the store, as a result of "
          L"it's falling or for other reasons (sometimes: Temperature)"},
    {221, L"G-Sense Error Rate This attribute is an indication of shock-sensitive sensor - total quantity of errors "
          L"appearance as a result of impact loads"},
    {222, L"Loaded Hours Loading on drive caused by the general operating time of hours it stores"},
    {223, L"Load/Unload Retry Count Loading on drive caused by numerous recurrences of operations like: reading, "
          L"recording, positioning of heads, etc."},
    {224, L"Load Friction Loading on drive caused by friction in mechanical parts of the store"},
    {225, L"Load/Unload Cycle Count Total of cycles of loading on drive"},
    {226, L"Load-in Time General time of loading for drive"},
    {227, L"Torque Amplification Count Quantity efforts of the rotating moment of a drive"},
    {228, L"Power-Off Retract Count Quantity of the fixed turning off's a drive"},
    {230, L"GMR Head Amplitude Amplitude of heads trembling (GMR-head) in running mode"},
    {231, L"Temperature of a drive"},
    {240, L"Head Flying Hours Time while head is positioning"},
    {250, L"Read Error Retry Rate Frequency of errors appearance while reading data from a disk"},
};

} // namespace

// Example: 194 passes the entries 1 to 13 and 191 to 193 and matches at the 17th. An id in a gap,
// such as 14, or 0, runs through the whole table.
const wchar_t* GetSmartAttributeDescription(uint8_t id)
{
    // The first match wins, so a second entry with the same id would never be reached. The walk
    // relies on neither order nor completeness, and an entry may be added anywhere.
    for (const sDescription& d : kDescriptions)
        if (d.id == id)
            return d.text;
    // A literal instead of null, so the caller can use the result as a string without testing it
    // first.
    return L"";
}
