/*
 * Maps the type GUID at the start of a GPT entry to a small index, and that index back to its GUID
 * and name.
 */
#include "kernel/devices/GptTypes.h"

namespace {

// A row's position is its type index, so the order must match the GptType constants: row 2 has to
// be EFI.
constexpr sGptTypeRow kTypes[] = {
    {GuidFromText("E3C9E316-0B5C-4DB8-817D-F92DF00215AE"), u"Microsoft reserved partition"},
    {GuidFromText("EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"), u"Basic data partition"},
    {GuidFromText("C12A7328-F81F-11D2-BA4B-00A0C93EC93B"), u"??? - EFI"},
    {GuidFromText("5808C8AA-7E8F-42E0-85D2-E1E90434CFB3"), u"LDM metadata partition"},
    {GuidFromText("AF9B60A0-1431-4F62-BC68-3311714A69AD"), u"LDM data partition"},
};
constexpr uint8_t kTypeCount = sizeof(kTypes) / sizeof(kTypes[0]);

} // namespace

const sGptTypeRow* GetGptTypeRow(uint8_t index) { return index < kTypeCount ? &kTypes[index] : nullptr; }

uint8_t GetGptTypeIndex(const uint8_t* entry)
{
    for (uint8_t i = 0; i < kTypeCount; ++i)
        if (SameGuid(entry, kTypes[i].guid.bytes))
            return i;
    return GptType::Other;
}
