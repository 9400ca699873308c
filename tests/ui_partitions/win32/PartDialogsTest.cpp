// The create, format and drive-letter dialogs opened by the view's own
// commands on scratch copies of tool-made disks, driven through their
// controls from a second thread as a user would; what they make is judged
// by sfdisk, sgdisk, fsck.fat and fatlabel, the letters by the device
// map's calls.
#include "nodes/NodeDetectedDrive.h"
#include "nodes/NodeDrive.h"
#include "nodes/NodeFolder.h"
#include "framework/ExceptionBoundary.h"
#include "nodes/PartitionActions.h"
#include "tests/ui_partitions/win32/ViewTestEnv.h"
#include "ui/partitions/PartDialogsResource.h"
#include "ui/shell/ErrorBox.h"
#include "ui/partitions/win32/PartAddDlg.h"
#include "ui/partitions/win32/PartDialogs.h"
#include "ui/partitions/win32/PartitionTasks.h"

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <algorithm>
#include <atomic>
#include <thread>

using namespace viewtest;

namespace {

// The button id that Click presses to say yes, both in the track-alignment "Warning" box and in
// the "Format Volume" box.
constexpr int kYesButton = 8003;

std::wstring Item(HWND dialog, int id) { return kvtest::WindowText(::GetDlgItem(dialog, id)); }
bool Enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }
// Sent, not posted: the call returns only after the dialog's thread has handled the click, so the
// next line reads settled controls. A box opened by that click would hold the caller until it
// closes, which is why the alignment tests post IDOK instead.
void Press(HWND dialog, int id) { ::SendMessageW(::GetDlgItem(dialog, id), BM_CLICK, 0, 0); }
bool Checked(HWND dialog, int id) { return ::SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// Typed text: the edit tells its dialog of the change.
void Type(HWND dialog, int id, const std::wstring& text)
{
    ::SendMessageW(::GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// Text typed into an editable combo box, and the notification it sends.
void TypeInCombo(HWND dialog, int id, const std::wstring& text)
{
    // The notification is sent by hand, so the dialog's handler runs even if the combo does not
    // report text set by a program. It carries the control's handle in lParam, as a real one does.
    HWND combo = ::GetDlgItem(dialog, id);
    ::SendMessageW(combo, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
    ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_EDITCHANGE), reinterpret_cast<LPARAM>(combo));
}

// Reads the list in its own order, so an index into the result is also the combo's index; Choose
// relies on that.
std::vector<std::wstring> Entries(HWND dialog, int id)
{
    std::vector<std::wstring> out;
    // The count stays signed: CB_ERR is -1, which gives no pass of the loop and an empty list
    // rather than a huge count.
    const LRESULT n = ::SendDlgItemMessageW(dialog, id, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
        // CB_GETLBTEXT takes no buffer size, so an entry must fit in 63 characters and its
        // terminator. The zeroed buffer turns a failed read into an empty string.
        wchar_t text[64] = {};
        ::SendDlgItemMessageW(dialog, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        out.push_back(text);
    }
    return out;
}

// An entry picked from a drop-down list, as a click in it does.
bool Choose(HWND dialog, int id, const std::wstring& text)
{
    // CB_SETCURSEL alone sends the parent no CBN_SELCHANGE, so the dialog would not react to the
    // new choice; the message is sent after it. The text must match an entry exactly, the first
    // match wins, and with no match the selection stays as it was and the answer is false.
    HWND combo = ::GetDlgItem(dialog, id);
    const std::vector<std::wstring> entries = Entries(dialog, id);
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] != text)
            continue;
        ::SendMessageW(combo, CB_SETCURSEL, i, 0);
        ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(combo));
        return true;
    }
    return false;
}

// Which kinds of partition the dialog offers.
void ExpectKinds(HWND d, bool primary, bool extended, bool logical)
{
    // Each button must match in both directions, so a kind offered by mistake fails as surely as
    // one missing. Compare the calls: an empty MBR disk gives primary and extended, the inside of
    // a container only logical, GPT only primary.
    EXPECT_EQ(Enabled(d, IDC_CP_PRIMARY), primary);
    EXPECT_EQ(Enabled(d, IDC_CP_EXTENDED), extended);
    EXPECT_EQ(Enabled(d, IDC_CP_LOGICAL), logical);
}

// "Format partition" on, with a file system and a label.
void FormatWith(HWND d, const wchar_t* fileSystem, const wchar_t* label)
{
    // This is a click, not a set state, so it counts on the box being off when the dialog opens; a
    // second call on the same dialog would switch formatting off again.
    Press(d, IDC_CP_FORMAT);
    Type(d, IDC_PD_LABEL, label);
    EXPECT_TRUE(Choose(d, IDC_PD_FILE_SYSTEM, fileSystem));
}

// A screenshot of the window (import), not one colour.
void Screenshot(HWND wnd, const std::string& name)
{
    const std::string shot = kvtest::ScratchDir("partdlg-shots") + "/" + name + ".png";
    EXPECT_GT(kvtest::ScreenshotColours(wnd, shot), 8) << shot;
}

// One sfdisk -d line's fields.
struct TableLine {
    // Start and size are in sectors, which ExpectFatVolume takes as 512 bytes each. The type stays
    // as text because sfdisk prints it as a hex code such as "c".
    int64_t start = -1;
    int64_t size = -1;
    std::string type;
    bool bootable = false;
};

// The fixture pairs two views of one action: RunWithDialog performs it through the user interface,
// then Table, LineAt and ExpectFatVolume read the image file with outside tools. The expected
// result therefore never comes from the code under test.
class PartDialogsTest : public ViewTest {
protected:
    // The order matters: the image must exist and its line must be in the map before the base
    // set-up, so that Disk(5) is there for the test. The dialogs are installed last and taken out
    // first in TearDown.
    void SetUp() override
    {
        // A GPT disk with four partitions: room for a fifth.
        m_gptDir = kvtest::ScratchDir("partdlg-gpt");
        // The old file is removed because truncating to the same size would keep an earlier run's
        // table. The four partitions take 8192 sectors each from 2048 on, so they start at 2048,
        // 10240, 18432 and 26624, and the free space begins at 34816.
        const std::string gpt = m_gptDir + "/gpt4.img";
        ASSERT_EQ(kvtest::RunTool("rm -f " + kvtest::ShellQuote(gpt) + " && truncate -s 64M " + kvtest::ShellQuote(gpt) +
                                  " && sgdisk -n 1:2048:+4M -n 2:0:+4M -n 3:0:+4M -n 4:0:+4M " +
                                  kvtest::ShellQuote(gpt) + " >/dev/null"),
                  0);
        extraMap = "disk 5 \"" + kvtest::NativePath(gpt) + "\"\n";
        ViewTest::SetUp();
        InstallPartitionDialogs();
    }
    void TearDown() override
    {
        // Puts back an empty set of dialogs, so the ones installed here do not carry over into
        // tests of other fixtures.
        partview::SetPartitionDialogs(partview::sPartitionDialogs());
        ViewTest::TearDown();
    }

    // The largest free record directly under a node.
    static CNodePartition* LargestFree(CNode* parent)
    {
        CNodePartition* best = nullptr;
        // Starting at -1 lets even an area of 0 sectors count as found; the strict comparison
        // below keeps the first of two equal areas.
        int64_t bestSize = -1;
        for (int32_t i = 0; parent && i < parent->GetChildCount(); ++i) {
            auto* p = dynamic_cast<CNodePartition*>(parent->GetChild(i));
            if (!p || !p->IsUnallocated())
                continue;
            sNodeGeometry g;
            p->GetGeometry(g);
            if (g.totalSectors > bestSize) {
                best = p;
                bestSize = g.totalSectors;
            }
        }
        return best;
    }

    // Runs a view command whose dialog `drive` works from a second thread.
    void RunWithDialog(UINT command, const std::wstring& caption, std::function<void(HWND)> drive)
    {
        // A plain bool is enough: the helper writes it and this thread reads it only after the
        // join.
        bool seen = false;
        std::thread helper([&] {
            HWND dialog = kvtest::WaitForWindow(L"#32770", caption);
            if (!dialog)
                return;
            seen = true;
            drive(dialog);
        });
        m_view.SendMessage(WM_COMMAND, command, 0);
        helper.join();
        EXPECT_TRUE(seen) << kvtest::Utf8(std::u16string(caption.begin(), caption.end()).c_str());
        // OK may leave work running after the dialog has closed, so the images are read only once
        // the kernel is idle. A failed ASSERT here leaves this function only; the calling test
        // goes on.
        ASSERT_TRUE(PumpUntil([] { return KernelIdle(); }, 30000));
        PumpFor(100);
    }

    std::vector<TableLine> Table(const std::string& image)
    {
        std::vector<TableLine> out;
        // The grep drops sfdisk's header lines and keeps one line for each partition. A disk
        // without entries gives an empty dump and so an empty table.
        const std::string dump = Tool("sfdisk -d " + Image(image) + " | grep start=");
        size_t at = 0;
        while (at < dump.size()) {
            size_t end = dump.find('\n', at);
            const std::string line = dump.substr(at, end == std::string::npos ? std::string::npos : end - at);
            TableLine t;
            // Takes the text between the name and the next comma, without leading blanks. From
            // "start=        2048, size=       81920, type=b" it gives "2048", "81920" and "b";
            // the last field has no comma and runs to the line's end. A missing field gives an
            // empty string, which atoll turns into 0.
            auto field = [&](const char* name) -> std::string {
                const size_t p = line.find(name);
                if (p == std::string::npos)
                    return std::string();
                size_t v = p + std::strlen(name);
                while (v < line.size() && line[v] == ' ')
                    ++v;
                const size_t e = line.find(',', v);
                return line.substr(v, e == std::string::npos ? std::string::npos : e - v);
            };
            t.start = std::atoll(field("start=").c_str());
            t.size = std::atoll(field("size=").c_str());
            t.type = field("type=");
            // sfdisk prints the active mark as a bare word without a value, so it is searched for
            // rather than parsed as a field.
            t.bootable = line.find("bootable") != std::string::npos;
            out.push_back(t);
            if (end == std::string::npos)
                break;
            at = end + 1;
        }
        return out;
    }

    // The start sector identifies a partition across two dumps, since an added entry need not
    // leave the others' numbers alone. The pointer goes into the caller's vector and is valid only
    // as long as that vector lives unchanged; null means no entry starts there.
    static const TableLine* LineAt(const std::vector<TableLine>& table, int64_t start)
    {
        for (const TableLine& t : table)
            if (t.start == start)
                return &t;
        return nullptr;
    }

    // The volume copied out of its image (a quoted path) passes fsck.fat
    // and has the label; answers what fsck.fat -nv says of it.
    std::string ExpectFatVolume(const std::string& image, int64_t start, int64_t size, const std::string& name,
                                const std::string& label)
    {
        // Both tools get a copy of just the partition's sectors, so a wrong start or size shows up
        // as a broken file system. The result of dd is not checked by itself: without a good copy
        // fsck.fat fails. Its -n writes nothing, and -v prints the cluster size and FAT width that
        // callers search for.
        const std::string out = kvtest::ShellQuote(m_dir + "/" + name);
        kvtest::RunTool("dd if=" + image + " of=" + out + " bs=512 skip=" + std::to_string(start) +
                        " count=" + std::to_string(size) + " status=none");
        std::string fsck;
        EXPECT_EQ(kvtest::RunTool("fsck.fat -nv " + out, &fsck), 0) << fsck;
        EXPECT_EQ(Tool("fatlabel " + out), label + "\n");
        return fsck;
    }

    // Compares only the beginning of the recorded text, so "P:" also matches a longer mount point
    // that starts with it. A call that failed does not count. The record goes on growing, so a
    // test clears it before opening its dialog.
    bool LetterAssigned(const std::string& letter)
    {
        for (const sDeviceMapCall& call : DeviceMap::Calls())
            if (call.function == "SetVolumeMountPointW" && call.text.rfind(letter, 0) == 0 && call.error == 0)
                return true;
        return false;
    }

    std::string m_gptDir;
};

// The letters of the map's volumes, its floppy and CD are never offered.
void ExpectMapLettersNotOffered(const std::vector<std::wstring>& letters)
{
    // An empty list passes, so a caller that needs letters to be offered checks that separately.
    // The letter dialog lists the volume's own letter first; its test cuts that entry off before
    // calling this.
    for (const std::wstring& l : letters) {
        EXPECT_NE(l, L"A:");
        EXPECT_NE(l, L"B:");
        EXPECT_NE(l, L"L:");
        EXPECT_NE(l, L"M:");
        EXPECT_NE(l, L"R:");
        EXPECT_NE(l, L"Z:");
    }
}

} // namespace

// The free area is measured before the dialog opens and compared with the entry sfdisk reads
// afterwards, so the numbers the test expects do not come from the dialog.
TEST_F(PartDialogsTest, CreateFat32PrimaryWithLabelLetterAndActiveMark)
{
    sNodeGeometry disk;
    Disk(4)->GetGeometry(disk);
    CNodePartition* area = LargestFree(Disk(4));
    ASSERT_NE(area, nullptr);
    sNodeGeometry free;
    area->GetGeometry(free);
    SelectInTree(area);
    DeviceMap::ClearCalls();
    std::vector<std::wstring> letters;
    RunWithDialog(ID_PARTITION_CREATE, L"Create Partition", [&](HWND d) {
        // The disk has no container, so a logical partition has nowhere to go.
        ExpectKinds(d, true, true, false);
        EXPECT_TRUE(Checked(d, IDC_CP_PRIMARY));
        EXPECT_TRUE(Checked(d, IDC_CP_DEFAULT_GEOMETRY));
        EXPECT_TRUE(Checked(d, IDC_CP_ASSIGN_LETTER));
        EXPECT_TRUE(Enabled(d, IDC_CP_ACTIVE));
        EXPECT_EQ(Item(d, IDC_CP_MAXIMUM).rfind(L"Maximum: ", 0), 0u);
        letters = Entries(d, IDC_PD_LETTER);
        FormatWith(d, L"FAT32", L"NEWVOL");
        EXPECT_TRUE(Choose(d, IDC_PD_LETTER, L"P:"));
        Press(d, IDC_CP_ACTIVE);
        Screenshot(d, "create-partition");
        EXPECT_TRUE(Enabled(d, IDOK));
        Press(d, IDOK);
    });
    ExpectMapLettersNotOffered(letters);
    EXPECT_FALSE(letters.empty());

    const std::vector<TableLine> table = Table("lost.img");
    ASSERT_EQ(table.size(), 1u) << Tool("sfdisk -d " + Image("lost.img"));
    const TableLine& t = table[0];
    const int64_t cylinder = int64_t(disk.sectorsPerTrack) * disk.tracksPerCylinder;
    // An ASSERT, because the remainder taken below would divide by zero.
    ASSERT_GT(cylinder, 0);
    // The maximum offered is what is made: the whole free area, without a
    // question (its borders are its neighbours'), off the cylinders as it is.
    EXPECT_EQ(t.start, free.firstSector);
    EXPECT_EQ(t.size, free.totalSectors);
    // This guards the two checks above: if the area happened to end on a cylinder, an aligned
    // result would look the same as an untouched one.
    EXPECT_NE((t.start + t.size) % cylinder, 0) << t.start << "+" << t.size;
    // Both codes mean FAT32: b addressed by CHS, c by LBA.
    EXPECT_TRUE(t.type == "c" || t.type == "b") << t.type;
    EXPECT_TRUE(t.bootable);
    EXPECT_NE(ExpectFatVolume(Image("lost.img"), t.start, t.size, "new32.img", "NEWVOL").find("32 bit entries"),
              std::string::npos);
    EXPECT_TRUE(LetterAssigned("P:"));
}

// The free area is taken from the container's children, not the disk's, which is what makes the
// dialog offer a logical partition.
TEST_F(PartDialogsTest, CreateFat16LogicalInsideTheContainer)
{
    const std::vector<TableLine> before = Table("mbr.img");
    CNodePartition* container = PartitionAt(Disk(0), 108544);
    ASSERT_NE(container, nullptr);
    CNodePartition* area = LargestFree(container);
    ASSERT_NE(area, nullptr);
    SelectInTree(area);
    RunWithDialog(ID_PARTITION_CREATE, L"Create Partition", [&](HWND d) {
        ExpectKinds(d, false, false, true);
        EXPECT_TRUE(Checked(d, IDC_CP_LOGICAL));
        // One active partition a disk: the FAT32 is.
        EXPECT_FALSE(Enabled(d, IDC_CP_ACTIVE));
        FormatWith(d, L"FAT", L"LOGIC16");
        // No letter.
        Press(d, IDC_CP_ASSIGN_LETTER);
        Press(d, IDOK);
    });
    const std::vector<TableLine> after = Table("mbr.img");
    ASSERT_EQ(after.size(), before.size() + 1) << Tool("sfdisk -d " + Image("mbr.img"));
    // The new entry is the one whose start sector was not in the table before; it is not looked up
    // by number.
    const TableLine* created = nullptr;
    for (const TableLine& t : after)
        if (!LineAt(before, t.start))
            created = &t;
    ASSERT_NE(created, nullptr);
    // The free area inside the container runs from 137216 up to, not including, 174080, which is
    // 36864 sectors or 18 MiB. The start may lie above the lower bound, so these are limits and
    // not exact values.
    EXPECT_GE(created->start, 137216);
    EXPECT_LE(created->start + created->size, 174080);
    // All three codes are FAT16: 4 for volumes under 32 MB, 6 for larger ones, e for LBA
    // addressing.
    EXPECT_TRUE(created->type == "6" || created->type == "e" || created->type == "4") << created->type;
    ExpectFatVolume(Image("mbr.img"), created->start, created->size, "logic16.img", "LOGIC16");
    // The older records stand.
    for (const TableLine& t : before) {
        const TableLine* same = LineAt(after, t.start);
        ASSERT_NE(same, nullptr) << t.start;
        EXPECT_EQ(same->size, t.size);
    }
}

// An MBR holds four entries, so with all of them taken neither a primary nor an extended partition
// fits. The area lies directly under the disk, outside the container, which rules out a logical
// one as well.
TEST_F(PartDialogsTest, FourPrimariesLeaveNoKindAndOkOff)
{
    const std::string before = Tool("sfdisk -d " + Image("mbr.img"));
    CNodePartition* area = LargestFree(Disk(0));
    ASSERT_NE(area, nullptr);
    SelectInTree(area);
    RunWithDialog(ID_PARTITION_CREATE, L"Create Partition", [&](HWND d) {
        ExpectKinds(d, false, false, false);
        EXPECT_FALSE(Enabled(d, IDOK));
        // Typing does not bring OK back.
        Type(d, IDC_CP_SIZE_MB, L"10");
        EXPECT_FALSE(Enabled(d, IDOK));
        Press(d, IDCANCEL);
    });
    // The whole dump is compared, so a changed type, size or active mark would show as well as an
    // added entry.
    EXPECT_EQ(Tool("sfdisk -d " + Image("mbr.img")), before);
}

TEST_F(PartDialogsTest, TypedValuesAreCheckedAndAlignmentLeavingNothingKeepsTheDialogOpen)
{
    const std::string before = Tool("sfdisk -d " + Image("lost.img"));
    CNodePartition* area = LargestFree(Disk(4));
    ASSERT_NE(area, nullptr);
    sNodeGeometry g;
    area->GetGeometry(g);
    SelectInTree(area);
    SeenBox question;
    RunWithDialog(ID_PARTITION_CREATE, L"Create Partition", [&](HWND d) {
        // Default geometry: 20 digits, a pasted letter, below 8 MB, the maximum.
        for (const wchar_t* text : {L"12345678901234567890", L"Q:", L"7", L"-5"}) {
            // 12345678901234567890 is above the largest signed 64-bit number, about 9.22e18, so a
            // parser that wraps or clips it would be caught here. 7 is one below the smallest size
            // accepted, 8, which is tried next.
            Type(d, IDC_CP_SIZE_MB, text);
            EXPECT_FALSE(Enabled(d, IDOK)) << text;
        }
        Type(d, IDC_CP_SIZE_MB, L"8");
        EXPECT_TRUE(Enabled(d, IDOK));
        // The letter box takes C to Y with or without a colon, or nothing.
        for (const wchar_t* text : {L"Z:", L"e;", L"EE", L"1"}) {
            TypeInCombo(d, IDC_PD_LETTER, text);
            EXPECT_FALSE(Enabled(d, IDOK)) << text;
        }
        for (const wchar_t* text : {L"e:", L"E", L""}) {
            TypeInCombo(d, IDC_PD_LETTER, text);
            EXPECT_TRUE(Enabled(d, IDOK)) << text;
        }
        // Exact geometry in sectors: an offset below the area, 0, 20 digits.
        Press(d, IDC_CP_EXACT_GEOMETRY);
        EXPECT_TRUE(Checked(d, IDC_CP_SECTORS));
        EXPECT_EQ(Item(d, IDC_CP_OFFSET), std::to_wstring(g.firstSector));
        for (const std::wstring& text : {std::to_wstring(g.firstSector - 1), std::wstring(L"0"),
                                         std::wstring(L"99999999999999999999")}) {
            Type(d, IDC_CP_OFFSET, text);
            EXPECT_FALSE(Enabled(d, IDOK)) << text;
        }
        // The valid offset goes back first, so the refusal that follows can only come from the
        // size, which reaches one sector past the area's end.
        Type(d, IDC_CP_OFFSET, std::to_wstring(g.firstSector));
        Type(d, IDC_CP_SIZE, std::to_wstring(g.totalSectors + 1));
        EXPECT_FALSE(Enabled(d, IDOK));
        TypeInCombo(d, IDC_PD_LETTER, L"Z:");
        ::UpdateWindow(d);
        Screenshot(d, "create-partition-marks");
        // The wrong letter was there only for the screenshot's marks; it is cleared so that OK
        // depends on the size alone again.
        TypeInCombo(d, IDC_PD_LETTER, L"");
        // Less than a cylinder, mid-track: "Yes" would leave nothing.
        Type(d, IDC_CP_SIZE, L"1000");
        // 1000 sectors are a valid size as typed, so OK is on; that alignment leaves nothing is
        // found only after the question is answered.
        EXPECT_TRUE(Enabled(d, IDOK));
        // The answering thread waits for the box before OK is posted, and the post lets this
        // thread go on to join it. `question` is filled by that thread, so its text is read only
        // later.
        std::thread answer = AnswerBox(L"Warning", question, [](HWND box) { Click(box, kYesButton); });
        ::PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(d, IDOK)));
        answer.join();
        // Closing the box does not mean the dialog has already refused the aligned geometry, so
        // the button is polled for up to 5 seconds.
        EXPECT_TRUE(kvtest::WaitUntil([&] { return !Enabled(d, IDOK); }, 5000));
        EXPECT_TRUE(::IsWindow(d));
        // Units: the area's own sectors come back exactly.
        Type(d, IDC_CP_SIZE, std::to_wstring(g.totalSectors));
        // An area need not be a whole number of megabytes. Going to megabytes and back must give
        // the same sectors, which fails if the rounded text shown is what gets converted back.
        Press(d, IDC_CP_MEGABYTES);
        Press(d, IDC_CP_SECTORS);
        EXPECT_EQ(Item(d, IDC_CP_OFFSET), std::to_wstring(g.firstSector));
        EXPECT_EQ(Item(d, IDC_CP_SIZE), std::to_wstring(g.totalSectors));
        Press(d, IDCANCEL);
    });
    // The question says what each answer would make.
    const std::wstring asked = L"Partition geometry is not aligned with disk track borders.\nAlign partition boundaries "
                               L"on track borders?\n\nYes leaves too little of it for a partition.\nNo makes it as "
                               L"asked: ";
    // Only the beginning and this ending of the question are compared; the size wording between
    // them is left open.
    const std::wstring made = L" (1000 sectors from sector " + std::to_wstring(g.firstSector) + L").";
    const std::string shown = kvtest::Utf8(std::u16string(question.text.begin(), question.text.end()).c_str());
    EXPECT_EQ(question.text.rfind(asked, 0), 0u) << shown;
    // The length is compared first because the subtraction is unsigned and would wrap for a
    // shorter text.
    EXPECT_TRUE(question.text.size() > made.size() &&
                question.text.compare(question.text.size() - made.size(), made.size(), made) == 0)
        << shown;
    EXPECT_EQ(Tool("sfdisk -d " + Image("lost.img")), before);
}

// A stored answer to the alignment question is followed when it is one of
// the answers; anything else stored asks again, and Cancel keeps the dialog.
TEST_F(PartDialogsTest, AStoredAlignmentAnswerIsFollowedOrTheQuestionAsked)
{
    const std::string before = Tool("sfdisk -d " + Image("lost.img"));
    CNodePartition* area = LargestFree(Disk(4));
    ASSERT_NE(area, nullptr);
    SelectInTree(area);
    // Only 64 counts as a stored answer. 4294967360 is 2^32 + 64 and would become 64 if cut to 32
    // bits; 2147483648 is 2^31, one more than a signed 32-bit number holds; -64 catches a dropped
    // sign.
    struct {
        const char16_t* stored;
        bool asks;
    } const cases[] = {
        {u"yes", true}, {u"-1", true}, {u"-64", true}, {u"2147483648", true}, {u"4294967360", true},
        {u"", true},    {u"0", true},  {u"64", false},
    };
    for (const auto& c : cases) {
        const std::string name = kvtest::Utf8(c.stored);
        SCOPED_TRACE(name);
        ASSERT_TRUE(GetSettings().WriteString(u"messages", u"msg_part_tracks", c.stored));
        SeenBox question;
        bool offAfter = false, openAfter = false;
        RunWithDialog(ID_PARTITION_CREATE, L"Create Partition", [&](HWND d) {
            Press(d, IDC_CP_EXACT_GEOMETRY);
            // Less than a cylinder, mid-track: aligning leaves nothing.
            Type(d, IDC_CP_SIZE, L"1000");
            EXPECT_TRUE(Enabled(d, IDOK));
            // Left without a thread when no question is expected; a default-made std::thread needs
            // no join.
            std::thread answer;
            if (c.asks)
                answer = AnswerBox(L"Warning", question, [](HWND box) { Click(box, ID_MB_CANCEL); });
            ::PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(d, IDOK)));
            if (c.asks) {
                // The join shows only that the box was answered. The WM_NULL sent next must be
                // handled by the dialog's thread before the state of OK is read.
                answer.join();
                ::SendMessageW(d, WM_NULL, 0, 0);
                offAfter = !Enabled(d, IDOK);
            } else {
                // Without a box there is nothing to join, so the test waits for OK to go off,
                // which shows that the stored answer was acted on.
                offAfter = kvtest::WaitUntil([&] { return !Enabled(d, IDOK); }, 5000);
                EXPECT_EQ(kvtest::FindWindowNow(L"#32770", L"Warning"), nullptr);
            }
            // Read before Cancel is pressed, since that closes the dialog in both cases.
            openAfter = ::IsWindow(d) != FALSE;
            Press(d, IDCANCEL);
        });
        if (c.asks) {
            EXPECT_NE(question.text.find(L"Align partition boundaries on track borders?"), std::wstring::npos);
            EXPECT_FALSE(offAfter); // Cancel: nothing checked, nothing refused
        } else {
            EXPECT_TRUE(question.text.empty());
            EXPECT_TRUE(offAfter); // the stored "Yes" aligned it to nothing
        }
        EXPECT_TRUE(openAfter);
    }
    EXPECT_EQ(Tool("sfdisk -d " + Image("lost.img")), before);
}

// GPT has no extended or logical partitions and is not held to four entries, so the same four
// partitions that fill an MBR leave a primary on offer here.
TEST_F(PartDialogsTest, FifthGptPartitionIsAPrimary)
{
    CNodeDevice* gpt = Disk(5);
    ASSERT_NE(gpt, nullptr);
    CNodePartition* area = LargestFree(gpt);
    ASSERT_NE(area, nullptr);
    SelectInTree(area);
    RunWithDialog(ID_PARTITION_CREATE, L"Create Partition", [&](HWND d) {
        ExpectKinds(d, true, false, false);
        EXPECT_TRUE(Enabled(d, IDOK));
        FormatWith(d, L"FAT", L"FIFTH");
        Press(d, IDC_CP_ASSIGN_LETTER);
        Press(d, IDOK);
    });
    const std::string image = kvtest::ShellQuote(m_gptDir + "/gpt4.img");
    std::string verify;
    // sgdisk -v checks the consistency of the whole GPT, so an entry written without updating the
    // checksums or the backup table would be reported.
    kvtest::RunTool("sgdisk -v " + image, &verify);
    EXPECT_NE(verify.find("No problems found"), std::string::npos) << verify;
    std::string info;
    kvtest::RunTool("sgdisk -i 5 " + image, &info);
    const size_t first = info.find("First sector: ");
    const size_t last = info.find("Last sector: ");
    ASSERT_NE(first, std::string::npos) << info;
    ASSERT_NE(last, std::string::npos) << info;
    TableLine t;
    // 14 and 13 are the lengths of "First sector: " and "Last sector: "; atoll stops at the first
    // character after the digits. The last sector is inclusive, hence the + 1: 34816 to 43007
    // would be 8192 sectors.
    t.start = std::atoll(info.c_str() + first + 14);
    t.size = std::atoll(info.c_str() + last + 13) - t.start + 1;
    // 2048 + 4 * 8192 = 34816, the first sector after the fourth partition.
    EXPECT_GE(t.start, 2048 + 4 * 8192);
    ExpectFatVolume(image, t.start, t.size, "fifth.img", "FIFTH");
}

TEST_F(PartDialogsTest, FormatTakesTheChosenFileSystemAndClusterSize)
{
    CNodePartition* partition = PartitionAt(Disk(0), 18432); // the FAT32
    ASSERT_NE(partition, nullptr);
    SelectInTree(partition);
    // The data on the volume goes: the view asks first.
    SeenBox question;
    // This thread must be waiting before the command is sent: the question comes up inside the
    // command and holds back the dialog until it is answered.
    std::thread answer = AnswerBox(L"Format Volume", question, [](HWND box) { Click(box, kYesButton); });
    RunWithDialog(ID_PARTITION_FORMAT, L"Format", [&](HWND d) {
        EXPECT_EQ(Item(d, IDC_PD_LABEL), L"ACTIVE32");
        EXPECT_EQ(Item(d, IDC_PD_FILE_SYSTEM), L"FAT32");
        EXPECT_EQ(Entries(d, IDC_PD_CLUSTER), std::vector<std::wstring>{L"Default"});
        // The cluster list depends on the file system: FAT32 offers only "Default" here, FAT also
        // 4096. The file system is therefore chosen first and the list read again.
        EXPECT_TRUE(Choose(d, IDC_PD_FILE_SYSTEM, L"FAT"));
        const std::vector<std::wstring> sizes = Entries(d, IDC_PD_CLUSTER);
        ASSERT_FALSE(sizes.empty());
        EXPECT_EQ(sizes[0], L"Default");
        EXPECT_TRUE(Choose(d, IDC_PD_CLUSTER, L"4096")) << sizes.size();
        Type(d, IDC_PD_LABEL, L"FORMAT16");
        Screenshot(d, "format");
        Press(d, IDOK);
    });
    answer.join();
    EXPECT_NE(question.text.find(L"will be lost"), std::wstring::npos);
    const std::vector<TableLine> table = Table("mbr.img");
    // Finding the entry at its old start also shows that formatting did not move the partition.
    const TableLine* line = LineAt(table, 18432);
    ASSERT_NE(line, nullptr);
    const std::string fsck = ExpectFatVolume(Image("mbr.img"), line->start, line->size, "format16.img", "FORMAT16");
    EXPECT_NE(fsck.find("4096 bytes per cluster"), std::string::npos) << fsck;
    EXPECT_NE(fsck.find("16 bit entries"), std::string::npos) << fsck;
}

TEST_F(PartDialogsTest, DriveLetterDialogChangesLetterAndLabel)
{
    CNodePartition* partition = PartitionAt(Disk(0), 2048); // L:, PRIMARY16
    ASSERT_NE(partition, nullptr);
    SelectInTree(partition);
    DeviceMap::ClearCalls();
    std::vector<std::wstring> letters;
    RunWithDialog(ID_PARTITION_ATTRIBUTES, L"Change Drive Attributes", [&](HWND d) {
        letters = Entries(d, IDC_PD_LETTER);
        EXPECT_EQ(Item(d, IDC_PD_LETTER), L"L:");
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(d, IDC_DL_LABEL)));
        EXPECT_EQ(Item(d, IDC_DL_LABEL), L"PRIMARY16");
        EXPECT_TRUE(Choose(d, IDC_PD_LETTER, L"N:"));
        Type(d, IDC_DL_LABEL, L"RENAMED");
        Screenshot(d, "drive-letter");
        Press(d, IDOK);
    });
    // At least two entries are needed for the range below, which leaves out the first and the
    // last; with exactly two it is empty but still valid.
    ASSERT_GE(letters.size(), 2u);
    EXPECT_EQ(letters.front(), L"L:");
    EXPECT_EQ(letters.back(), L"none");
    ExpectMapLettersNotOffered(std::vector<std::wstring>(letters.begin() + 1, letters.end() - 1));
    EXPECT_TRUE(LetterAssigned("N:"));
    // The label goes through a call of its own, so it is looked for separately from the letter,
    // with its full text and without an error.
    bool label = false;
    for (const sDeviceMapCall& call : DeviceMap::Calls())
        label = label || (call.function == "SetVolumeLabelW" && call.text == "RENAMED" && call.error == 0);
    EXPECT_TRUE(label);
}

// RunWithDialog would wait for a dialog that must not come. Only the error box is expected, and it
// is answered from a second thread because it holds the command until it closes.
TEST_F(PartDialogsTest, ADeviceWithoutVolumeHasNoDriveLetterDialog)
{
    // A fixed disk is no volume: the view says so and nothing opens.
    SelectInTree(Disk(0));
    SeenBox error;
    std::thread answer = AnswerBox(L"Error", error, [](HWND box) { Click(box, ID_MB_OK); });
    m_view.SendMessage(WM_COMMAND, ID_PARTITION_ATTRIBUTES, 0);
    answer.join();
    EXPECT_EQ(error.text, L"Unable to change drive attributes for selected item.");
}

TEST_F(PartDialogsTest, VirtualPartitionOverTheLostVolumeListsItsFiles)
{
    CNodeDevice* disk = Disk(4);
    ASSERT_NE(disk, nullptr);
    // A file in the volume whose entry sfdisk removed.
    const std::string file = m_dir + "/hello.txt";
    kvtest::RunTool("printf 'found again\\n' > " + kvtest::ShellQuote(file));
    // The volume starts at byte 1048576, which is sector 2048 times 512 bytes, the same first
    // sector typed into the dialog later.
    ASSERT_EQ(kvtest::RunTool("mcopy -i " + Image("lost.img") + "@@1048576 " + kvtest::ShellQuote(file) + " ::HELLO.TXT"), 0);
    // Taken after mcopy, which itself writes to the image; from here on the checksum must stay the
    // same.
    const std::string before = Tool("md5sum < " + Image("lost.img"));
    std::thread helper([&] {
        HWND d = kvtest::WaitForWindow(L"#32770", L"Add Virtual Partition");
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(Item(d, IDC_VP_FILE_SYSTEM), L"NTFS");
        EXPECT_EQ(Item(d, IDC_VP_FIRST), L"0");
        EXPECT_FALSE(Enabled(d, IDOK));
        EXPECT_TRUE(Choose(d, IDC_VP_FILE_SYSTEM, L"FAT32"));
        Type(d, IDC_VP_FIRST, L"2048");
        // With FAT32 chosen and the same first sector, 66599 sectors are too few and keep OK off,
        // while 81920, which is 40 MiB, turns it on.
        Type(d, IDC_VP_COUNT, L"66599");
        EXPECT_FALSE(Enabled(d, IDOK));
        Type(d, IDC_VP_COUNT, L"81920");
        EXPECT_TRUE(Enabled(d, IDOK));
        // A first sector that would wrap the sum.
        Type(d, IDC_VP_FIRST, L"9223372036854775807");
        // The first sector is the largest signed 64-bit number, so adding 81920 would wrap to a
        // negative end that a simple comparison with the disk's size lets through.
        EXPECT_FALSE(Enabled(d, IDOK));
        Type(d, IDC_VP_FIRST, L"2048");
        Screenshot(d, "add-virtual-partition");
        Press(d, IDOK);
    });
    ShowAddVirtualPartitionDialog(disk);
    helper.join();
    ASSERT_TRUE(PumpUntil([] { return KernelIdle(); }, 30000));
    // The view's tree shows it under the disk.
    EXPECT_TRUE(PumpUntil(
        [&] {
            // The kernel is tried for, not waited for, on each poll. If it is busy the loop is
            // skipped, the answer is false and the next poll tries again, with the hold released
            // in between.
            CKernelTry hold;
            for (int32_t i = 0; hold.Held() && i < disk->GetChildCount(); ++i)
                if (dynamic_cast<CNodeDetectedDrive*>(disk->GetChild(i)) &&
                    m_view.GetTree().FindItem(disk->GetChild(i)))
                    return true;
            return false;
        },
        10000));
    // Held to the end of the test, so the nodes found below stay put while they are scanned and
    // listed.
    CKernelTry hold;
    ASSERT_TRUE(hold.Held());
    CNodeDetectedDrive* added = nullptr;
    for (int32_t i = 0; i < disk->GetChildCount(); ++i)
        if (auto* d = dynamic_cast<CNodeDetectedDrive*>(disk->GetChild(i)))
            added = d;
    ASSERT_NE(added, nullptr);
    sNodeGeometry g;
    added->GetGeometry(g);
    EXPECT_EQ(g.firstSector, 2048);
    EXPECT_EQ(g.totalSectors, 81920);
    // Its files are listed.
    sScanDriveOptions scan;
    // The order counts: the volume is scanned and populated before its root folder is asked for,
    // and the folder is populated before its children are read.
    added->Scan(&scan);
    added->Populate(false);
    CNodeFolder* root = added->GetRootFolder();
    ASSERT_NE(root, nullptr);
    root->Populate(false);
    std::vector<std::string> names;
    for (int32_t i = 0; i < root->GetChildCount(); ++i)
        names.push_back(kvtest::Utf8(root->GetChild(i)->GetDisplayName().c_str()));
    EXPECT_NE(std::find(names.begin(), names.end(), "HELLO.TXT"), names.end()) << names.size();
    // Nothing is written.
    EXPECT_EQ(Tool("md5sum < " + Image("lost.img")), before);
}

TEST_F(PartDialogsTest, AnExceptionInAHandlerReachesTheErrorPathAndChangesNothing)
{
    // The earlier reporter is kept and put back at the end, so later tests do not report through
    // this one.
    framework::ExceptionReporter previous = framework::SetExceptionReporter(&ReportBoundaryException);
    // The tables give a readable difference if an entry changes; the checksums taken next cover
    // the rest of both images.
    const std::string tables = Tool("sfdisk -d " + Image("mbr.img") + "; sfdisk -d " + Image("lost.img"));
    const std::string before = Tool("md5sum < " + Image("mbr.img") + "; md5sum < " + Image("lost.img"));
    std::atomic<bool> done{false};
    // The error path shows a "Warning" box for a caught exception, and that box would hold the
    // handler until closed. This thread clicks such boxes away for the whole test.
    std::thread boxes([&] {
        while (!done) {
            if (HWND box = kvtest::FindWindowNow(L"#32770", L"Warning"))
                Click(box, ID_MB_OK);
            ::Sleep(20);
        }
    });
    // Each case names the handler that is made to throw, the caption to wait for, and how its
    // dialog is opened on the test's thread.
    struct {
        const char* handler;
        const wchar_t* caption;
        std::function<void()> open;
    } const cases[] = {
        {"CKorvelCreateDlg::OnCommand", L"Create Partition",
         [&] {
             SelectInTree(LargestFree(Disk(4)));
             m_view.SendMessage(WM_COMMAND, ID_PARTITION_CREATE, 0);
         }},
        {"CKorvelFormatDlg::OnCommand", L"Format",
         [&] {
             SelectInTree(PartitionAt(Disk(0), 18432));
             m_view.SendMessage(WM_COMMAND, ID_PARTITION_FORMAT, 0);
         }},
        {"CKorvelLetterDlg::OnCommand", L"Change Drive Attributes",
         [&] {
             SelectInTree(PartitionAt(Disk(0), 2048));
             m_view.SendMessage(WM_COMMAND, ID_PARTITION_ATTRIBUTES, 0);
         }},
        {"CPartAddDlg::OnCommand", L"Add Virtual Partition", [&] { ShowAddVirtualPartitionDialog(Disk(4)); }},
    };
    for (const auto& c : cases) {
        InjectFaults faults({c.handler});
        std::thread user([&] {
            HWND d = kvtest::WaitForWindow(L"#32770", c.caption);
            if (!d)
                return;
            // The notifications of its opening are past once it shows.
            kvtest::WaitUntil([&] { return ::IsWindowVisible(d) != FALSE; });
            ::Sleep(200);
            // The same handler also receives the notifications sent while the dialog opens, so
            // some faults may be counted already. Only a count above this one proves that OK
            // threw.
            const int opening = InjectFaults::Thrown();
            // OK throws inside: the dialog stays and nothing runs.
            ::PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
            kvtest::WaitUntil([&] { return InjectFaults::Thrown() > opening; });
            // Cancel goes through the same OnCommand, so the fault is lifted first; otherwise the
            // dialog could not close and the opening call would never return.
            InjectFaults::Set({});
            ::PostMessageW(d, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        c.open();
        user.join();
        EXPECT_GE(InjectFaults::Thrown(), 1) << c.handler;
        EXPECT_NE(LogText().find(std::string("injected in ") + c.handler), std::string::npos) << c.handler;
    }
    // The flag is set before the join, since the thread's loop ends only when it sees it.
    done = true;
    boxes.join();
    framework::SetExceptionReporter(previous);
    EXPECT_EQ(Tool("sfdisk -d " + Image("mbr.img") + "; sfdisk -d " + Image("lost.img")), tables);
    EXPECT_EQ(Tool("md5sum < " + Image("mbr.img") + "; md5sum < " + Image("lost.img")), before);
}
