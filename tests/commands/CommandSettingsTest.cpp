// The settings of the recover and scan option sets: built-in defaults, what
// Save writes (read back by crudini, an independent INI reader), and values
// spoilt by hand or by another program, which read as their defaults.
#include "app/Platform.h"
#include "kernel/base/FileSignatureTypes.h"
#include "tests/commands/CommandsTestEnv.h"
#include "tests/support/TestEnv.h"
#include "ui/commands/ImageCommand.h"
#include "ui/commands/PCInfoCommand.h"
#include "ui/commands/RaidCommand.h"
#include "ui/commands/RecoverCommand.h"
#include "ui/commands/ScanDeviceCommand.h"
#include "ui/commands/ScanDriveCommand.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <sstream>

using commandtest::LinuxSettingsPath;
using commandtest::SettingsTest;
using commandtest::U8;

namespace {

// Every "section key" of the settings file with its value, as crudini (an
// independent INI reader) reads them.
std::map<std::string, std::string> Crudini()
{
    // An empty map comes back when crudini fails, so a lookup such as ini["recovery path"] yields
    // "" and the comparison fails instead of the test crashing.
    std::string out;
    std::map<std::string, std::string> values;
    if (kvtest::RunTool("crudini --get --format=lines " + kvtest::ShellQuote(LinuxSettingsPath()), &out) != 0)
        return values;
    // The section and key may hold no blanks, while the value is the rest of the line and may be
    // empty or hold blanks and brackets. "[ pcinfo ] path = C:\Reports\hw [1].xml" is stored under
    // "pcinfo path" with the whole file name as its value.
    const std::regex line(R"(^\[ (\S+) \] (\S+) = (.*)$)");
    std::istringstream in(out);
    std::string text;
    std::smatch m;
    while (std::getline(in, text)) {
        // getline cuts at the line feed only, and "." in the expression does not match a carriage
        // return, so a line that kept one would not match and its key would be missing.
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        // The matches point into `text`, so they are copied with str() before the next getline
        // overwrites it. Lines of another form are skipped.
        if (std::regex_match(text, m, line))
            values[m[1].str() + " " + m[2].str()] = m[3].str();
    }
    return values;
}

// Writes the text straight to the settings, past the option sets and their Save, so a test can
// store values that no field could hold, such as "1x" for a number.
void Put(const char16_t* section, const char16_t* key, const std::string& value)
{
    GetSettings().WriteString(section, key, U16FromUtf8(value));
}

// The low 57 bits set, written out as a number so that the comparison with kAllFileSignatureBits
// in the first test notices when one of the two changes.
constexpr uint64_t kAll = 0x01FFFFFFFFFFFFFFull;

} // namespace

class CommandSettings : public SettingsTest {};

// The fixture has removed the settings file, so what the sets hold after construction can only be
// their built-in values. A default changed in a set has to be changed here and in the table of the
// last test.
TEST_F(CommandSettings, DefaultsOfAFirstStart)
{
    CRecoverOptions recover(&monitor);
    EXPECT_EQ(recover.overwrite, 0);
    // Compared with the platform's answer and not with a literal, as the folder depends on the
    // user and the machine.
    EXPECT_EQ(recover.path, platform::DocumentsFolder());
    EXPECT_FALSE(recover.same);
    EXPECT_TRUE(recover.replace);
    EXPECT_EQ(recover.replaceChar, u"_");
    EXPECT_TRUE(recover.browse);
    EXPECT_FALSE(recover.rename);
    EXPECT_TRUE(recover.local);
    EXPECT_FALSE(recover.pathCreate);
    EXPECT_EQ(recover.renameSuffix, u"recovered_");
    EXPECT_EQ(recover.GetOverwriteModeName(), u"Generate unique file name");

    CScanDeviceOptions device(&monitor);
    EXPECT_EQ(device.scanType, 2);
    // 30 is 2 + 4 + 8 + 16: bits 1 to 4 set, bit 0 clear.
    EXPECT_EQ(device.fileSystemMask, 30);
    EXPECT_EQ(device.signatureMask, kAll);
    EXPECT_EQ(device.area, 0);
    EXPECT_EQ(device.ignoreErrors, 1);
    EXPECT_EQ(kAll, kAllFileSignatureBits);

    CScanDriveOptions drive(&monitor);
    EXPECT_TRUE(drive.lowLevel);
    EXPECT_EQ(drive.signatureMask, kAll);
    EXPECT_TRUE(drive.ignoreErrors);
    EXPECT_FALSE(drive.showDocument);
    EXPECT_FALSE(drive.autosave);
    EXPECT_EQ(drive.resultFolder, platform::DocumentsFolder());
    EXPECT_TRUE(drive.force);
    EXPECT_EQ(drive.mode, 2);

    CImageOptions image(&monitor);
    EXPECT_EQ(image.imageFolder, platform::DocumentsFolder());
    EXPECT_EQ(image.compression, 1);
    EXPECT_FALSE(image.chunked);
    EXPECT_EQ(image.lockVolumes, 1);
    EXPECT_EQ(image.chunkSize, 0);
    EXPECT_EQ(image.imageName, u"Default Disk Image Name");
    EXPECT_EQ(image.description, u"Raw Disk Image");
    EXPECT_EQ(CPCInfoOptions(&monitor).path, u"");

    CRAIDOptions raid(&monitor);
    EXPECT_EQ(raid.arrayType, 1);
    EXPECT_EQ(raid.stripeSize, 32);
    EXPECT_EQ(raid.parityLayout, 6);
}

// The recovery fields set here all get values other than their defaults, so a key that Save or the
// constructor passes over shows up as a mismatch.
TEST_F(CommandSettings, SaveWritesWhatAnotherReaderAndANewStartRead)
{
    CRecoverOptions recover(&monitor);
    recover.overwrite = 3;
    recover.path = u"D:\\Rescued";
    recover.same = true;
    recover.replace = false;
    recover.replaceChar = u"#";
    recover.browse = false;
    recover.rename = true;
    recover.pathCreate = true;
    recover.Save();
    // The map is a snapshot of the file, so it has to be read again after a later Save before new
    // values are checked.
    auto ini = Crudini();
    EXPECT_EQ(ini["recovery overwrite"], "3");
    EXPECT_EQ(ini["recovery path"], "D:\\Rescued");
    EXPECT_EQ(ini["recovery same"], "1");
    EXPECT_EQ(ini["recovery replace"], "0");
    EXPECT_EQ(ini["recovery replace_char"], "#");
    EXPECT_EQ(ini["recovery browse"], "0");
    EXPECT_EQ(ini["recovery rename"], "1");
    // "local" and "rename_sfx" were not touched above: Save writes fields that still hold their
    // defaults too.
    EXPECT_EQ(ini["recovery local"], "1");
    EXPECT_EQ(ini["recovery path_create"], "1");
    EXPECT_EQ(ini["recovery rename_sfx"], "recovered_");
    // A set loads its fields when it is constructed, so a second object stands for the next start
    // of the program.
    CRecoverOptions again(&monitor);
    EXPECT_EQ(again.overwrite, 3);
    EXPECT_EQ(again.path, u"D:\\Rescued");
    EXPECT_TRUE(again.same && again.rename && again.pathCreate);
    EXPECT_FALSE(again.replace || again.browse);
    EXPECT_EQ(again.replaceChar, u"#");
    // "path_create" reads back cleared whatever "local" holds.
    again.pathCreate = false;
    // The default of "local" is true, so reading false below shows that a stored 0 is honoured.
    // The default of "path_create" is false, so there it shows that the earlier 1 was overwritten.
    again.local = false;
    again.Save();
    CRecoverOptions third(&monitor);
    EXPECT_FALSE(third.pathCreate);
    EXPECT_FALSE(third.local);

    // The two device-scan sections keep their own options.
    CScanDeviceOptions device(&monitor);
    device.scanType = 0;
    device.fileSystemMask = 2 | 16;
    // An empty mask is a valid choice and must be stored as "0", not taken for a missing value
    // that reads as the full mask.
    device.signatureMask = 0;
    device.area = 1;
    device.ignoreErrors = 0;
    device.Save();
    // Switching replaces the fields with those of the named section, here its defaults, and later
    // Saves go to that section. The Save before the switch is what put the values of "scan_device"
    // in the file.
    device.SwitchSection(u"scan_device_low");
    EXPECT_EQ(device.scanType, 2); // the low section is still empty
    device.signatureMask = 0x5;
    device.area = 2;
    device.Save();
    ini = Crudini();
    EXPECT_EQ(ini["scan_device fs_mask"], "18");
    EXPECT_EQ(ini["scan_device f_tmpl"], "0");
    EXPECT_EQ(ini["scan_device type"], "0");
    EXPECT_EQ(ini["scan_device area"], "1");
    EXPECT_EQ(ini["scan_device ignore_err"], "0");
    EXPECT_EQ(ini["scan_device_low f_tmpl"], "5");
    EXPECT_EQ(ini["scan_device_low area"], "2");
    // Going back loads the first section again: area returns from 2 to 1, which it could not if
    // both sections shared their keys.
    device.SwitchSection(u"scan_device");
    EXPECT_EQ(device.area, 1);
    EXPECT_EQ(device.fileSystemMask, 18);

    CScanDriveOptions drive(&monitor);
    drive.ignoreErrors = false;
    drive.lowLevel = false;
    // Masks are stored in decimal, so 0x10 is expected as "16" below.
    drive.signatureMask = 0x10;
    drive.showDocument = true;
    drive.autosave = true;
    // A network path: its leading double backslash must reach the file as it is, neither doubled
    // nor taken as an escape.
    drive.resultFolder = u"\\\\server\\share\\scans";
    drive.Save();
    ini = Crudini();
    EXPECT_EQ(ini["scan_drive ignore_err"], "0");
    EXPECT_EQ(ini["scan_drive low"], "0");
    EXPECT_EQ(ini["scan_drive f_tmpl"], "16");
    EXPECT_EQ(ini["scan_drive show_doc"], "1");
    EXPECT_EQ(ini["scan_drive autosave"], "1");
    EXPECT_EQ(ini["scan_drive respath"], "\\\\server\\share\\scans");
    CScanDriveOptions read(&monitor);
    EXPECT_FALSE(read.lowLevel || read.ignoreErrors);
    EXPECT_TRUE(read.showDocument && read.autosave);
    EXPECT_EQ(read.resultFolder, u"\\\\server\\share\\scans");

    CImageOptions image(&monitor);
    image.imageFolder = u"E:\\Images";
    image.chunked = true;
    image.lockVolumes = 0;
    image.compression = 5;
    image.Save();
    ini = Crudini();
    EXPECT_EQ(ini["diskimage path"], "E:\\Images");
    EXPECT_EQ(ini["diskimage chunked"], "1");
    EXPECT_EQ(ini["diskimage locked"], "0");
    EXPECT_EQ(ini["diskimage ratio"], "5");
    CImageOptions imageAgain(&monitor);
    EXPECT_EQ(imageAgain.imageFolder, u"E:\\Images");
    EXPECT_TRUE(imageAgain.chunked);
    EXPECT_EQ(imageAgain.lockVolumes, 0);
    EXPECT_EQ(imageAgain.compression, 5);

    CPCInfoOptions pcInfo(&monitor);
    // Blanks and square brackets are legal in a file name but also mark section headers in an INI
    // file, so the value must survive both readers.
    pcInfo.path = u"C:\\Reports\\hw [1].xml";
    pcInfo.Save();
    EXPECT_EQ(Crudini()["pcinfo path"], "C:\\Reports\\hw [1].xml");
    EXPECT_EQ(CPCInfoOptions(&monitor).path, u"C:\\Reports\\hw [1].xml");
}

// Every value a user or another program may leave in the file: what each
// key reads as (the default unless the text is a value the program writes).
TEST_F(CommandSettings, SpoiltValuesReadAsTheirDefaults)
{
    const std::string documents = U8(platform::DocumentsFolder());
    const std::string all = std::to_string(kAll);
    // One text stored under one key, with the text expected back from the field that the key
    // feeds.
    struct Case {
        const char16_t* section;
        const char16_t* key;
        std::string value;
        std::string reads; // as the set shows it (flags 0/1, masks decimal)
    };
    std::vector<Case> cases;
    // Tried on every key below: nothing, a word, a negative number, 2^63 (one more than a signed
    // 64-bit number holds), a lone backslash, a relative path, and a number with a letter behind
    // it.
    const std::vector<std::string> hostile = {"", "abc", "-1", "9223372036854775808", "\\", "..", "1x"};
    // Adds the hostile texts, which read as `def` unless `good` lists the same text, and then the
    // pairs of `good`. Those pairs also hold rejected texts, mapped to the default: for
    // "overwrite" {"4", "0"} says that 4 is out of range. That key gets 7 + 3 = 10 cases.
    const auto each = [&](const char16_t* section, const char16_t* key, const std::string& def,
                          const std::vector<std::pair<std::string, std::string>> good) {
        for (const std::string& v : hostile) {
            std::string reads = def;
            for (const auto& [text, value] : good)
                if (text == v)
                    reads = value;
            cases.push_back({section, key, v, reads});
        }
        for (const auto& [text, value] : good)
            cases.push_back({section, key, text, value});
    };
    // [recovery]
    each(u"recovery", u"overwrite", "0", {{"3", "3"}, {"4", "0"}, {"2", "2"}});
    // A flag is exactly 0 or 1: "2" reads as the default, not as true because it is nonzero.
    each(u"recovery", u"same", "0", {{"1", "1"}, {"2", "0"}});
    each(u"recovery", u"replace", "1", {{"0", "0"}});
    // Only a single character that may stand in a file name is taken: "ab" is too long, and "*"
    // and "/" are not allowed in Windows names. A blank is refused as well.
    each(u"recovery", u"replace_char", "_", {{"#", "#"}, {"ab", "_"}, {"*", "_"}, {"/", "_"}, {" ", "_"}});
    each(u"recovery", u"browse", "1", {{"0", "0"}});
    each(u"recovery", u"rename", "0", {{"1", "1"}});
    each(u"recovery", u"path_create", "0", {{"1", "1"}});
    // [scan_device] and [scan_device_low]
    for (const char16_t* section : {u"scan_device", u"scan_device_low"}) {
        each(section, u"type", "2", {{"0", "0"}, {"1", "1"}, {"3", "2"}});
        each(section, u"fs_mask", "30", {{"16", "16"}, {"255", "255"}, {"256", "30"}});
        // kAll + 1 is bit 57 alone. Cutting it down to the known bits would give 0, so reading the
        // full mask shows that a value with an unknown bit is dropped as a whole.
        each(section, u"f_tmpl", all,
             {{"0", "0"}, {all, all}, {std::to_string(kAll + 1), all}, {"9223372036854775807", all}});
        each(section, u"area", "0", {{"1", "1"}, {"2", "2"}, {"3", "0"}});
        each(section, u"ignore_err", "1", {{"0", "0"}});
    }
    // [scan_drive]
    each(u"scan_drive", u"ignore_err", "1", {{"0", "0"}});
    each(u"scan_drive", u"low", "1", {{"0", "0"}});
    each(u"scan_drive", u"f_tmpl", all, {{"7", "7"}, {std::to_string(kAll + 1), all}});
    each(u"scan_drive", u"show_doc", "0", {{"1", "1"}});
    each(u"scan_drive", u"autosave", "0", {{"1", "1"}});
    each(u"scan_drive", u"respath", documents, {{"C:\\Scans", "C:\\Scans"}, {"\\\\srv\\share", "\\\\srv\\share"}});
    // [diskimage]: the kernel knows compression levels 0-9.
    each(u"diskimage", u"ratio", "1", {{"0", "0"}, {"9", "9"}, {"10", "1"}, {"256", "1"}, {"5", "5"}});
    each(u"diskimage", u"chunked", "0", {{"1", "1"}, {"2", "0"}});
    each(u"diskimage", u"locked", "1", {{"0", "0"}});
    // [raid]: the four array types, the four RAID 5 layouts, a stripe unit
    // of at least one sector.
    each(u"raid", u"array", "1", {{"0", "0"}, {"3", "3"}, {"4", "1"}});
    // 261 is 256 + 5: cut to one byte it would pass for the valid layout 5, so the range has to be
    // checked before any narrowing.
    each(u"raid", u"parity", "6", {{"5", "5"}, {"8", "8"}, {"4", "6"}, {"9", "6"}, {"261", "6"}});
    // 2147483648 is 2^31, one more than a signed 32-bit number holds, and must not turn negative.
    each(u"raid", u"block", "32", {{"1", "1"}, {"128", "128"}, {"0", "32"}, {"2147483648", "32"}});
    // Only a full path is kept. "out" is relative, and "C:out" depends on the current folder of
    // drive C, so both read as the documents folder.
    each(u"recovery", u"path", documents, {{"E:\\", "E:\\"}, {"out", documents}, {"C:out", documents}});

    for (const Case& c : cases) {
        SCOPED_TRACE(U8(c.section) + " " + U8(c.key) + "=\"" + c.value + "\"");
        // Starts each case from no file, so a value stored by the case before cannot affect this
        // one. The text must then be stored before the set is constructed, as that is when it is
        // read.
        std::remove(LinuxSettingsPath().c_str());
        Put(c.section, c.key, c.value);
        // Stays empty when no branch below handles the key, so a key added to the table without
        // its branch fails the comparison.
        std::string got;
        // Copied into strings so that == compares the characters; on the raw pointers it would
        // compare addresses.
        const std::u16string section = c.section, key = c.key;
        if (section == u"recovery") {
            CRecoverOptions o(&monitor);
            if (key == u"overwrite") got = std::to_string(o.overwrite);
            if (key == u"same") got = std::to_string(o.same);
            if (key == u"replace") got = std::to_string(o.replace);
            if (key == u"replace_char") got = U8(o.replaceChar);
            if (key == u"browse") got = std::to_string(o.browse);
            if (key == u"rename") got = std::to_string(o.rename);
            if (key == u"path_create") got = std::to_string(o.pathCreate);
            if (key == u"path") got = U8(o.path);
        } else if (section == u"scan_drive") {
            CScanDriveOptions o(&monitor);
            if (key == u"ignore_err") got = std::to_string(o.ignoreErrors);
            if (key == u"low") got = std::to_string(o.lowLevel);
            if (key == u"f_tmpl") got = std::to_string(o.signatureMask);
            if (key == u"show_doc") got = std::to_string(o.showDocument);
            if (key == u"autosave") got = std::to_string(o.autosave);
            if (key == u"respath") got = U8(o.resultFolder);
        } else if (section == u"raid") {
            CRAIDOptions o(&monitor);
            if (key == u"array") got = std::to_string(o.arrayType);
            if (key == u"parity") got = std::to_string(o.parityLayout);
            if (key == u"block") got = std::to_string(o.stripeSize);
        } else if (section == u"diskimage") {
            CImageOptions o(&monitor);
            if (key == u"ratio") got = std::to_string(o.compression);
            if (key == u"chunked") got = std::to_string(o.chunked);
            if (key == u"locked") got = std::to_string(o.lockVolumes);
        } else {
            // Serves both device-scan sections, the name passed here choosing which one is read.
            CScanDeviceOptions o(&monitor, section);
            if (key == u"type") got = std::to_string(o.scanType);
            if (key == u"fs_mask") got = std::to_string(o.fileSystemMask);
            if (key == u"f_tmpl") got = std::to_string(o.signatureMask);
            if (key == u"area") got = std::to_string(o.area);
            if (key == u"ignore_err") got = std::to_string(o.ignoreErrors);
        }
        // Does not end the test on a mismatch, so one run reports all the failing cases, each
        // named by the trace above.
        EXPECT_EQ(got, c.reads);
    }
}
