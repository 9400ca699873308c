// The About box, the folder pickers and the Preferences sheet, driven from a
// second thread while the dialog runs modally on the test's thread.
#include "ShellTestEnv.h"

#include "app/ProductInfo.h"
#include "app/Resource.h"
#include "app/SystemMode.h"
#include "framework/ExceptionBoundary.h"
#include "tests/support/WinPEFlag.h"
#include "ui/controls/WideString.h"
#include "ui/hexedit/HexEditResource.h"
#include "ui/hexedit/win32/PageHexEditor.h"
#include "ui/program/Startup.h"
#include "ui/shell/AboutDlg.h"
#include "ui/shell/FolderBrowser.h"
#include "ui/shell/HintBox.h"
#include "ui/shell/Preferences.h"

#include <commctrl.h>
#include <prsht.h>

#include <atomic>
#include <cwchar>
#include <map>

namespace {

std::string SettingsLinuxPath()
{
    std::u16string p = GetSettings().GetPath();
    std::string s;
    for (char16_t c : p)
        s += c == u'\\' ? '/' : static_cast<char>(c);
    if (s.size() > 2 && (s[0] == 'Z' || s[0] == 'z') && s[1] == ':')
        s = s.substr(2);
    return s;
}

// The settings file as crudini reads it, dumped once per change: each run
// of a Linux tool from wine costs, so the tests ask for one dump per dialog.
std::map<std::string, std::string> g_ini;
bool g_iniValid = false;

void InvalidateIni()
{
    g_iniValid = false;
}

// The value as crudini reads it; "<none>" when the key is missing.
std::string Ini(const std::string& section, const std::string& key)
{
    if (!g_iniValid) {
        g_ini.clear();
        std::string out;
        if (kvtest::RunTool("crudini --get --format=lines " + kvtest::ShellQuote(SettingsLinuxPath()) +
                                " 2>/dev/null",
                            &out) == 0) {
            // "[ section ] key = value" per line.
            size_t at = 0;
            while (at < out.size()) {
                size_t end = out.find('\n', at);
                std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
                at = end == std::string::npos ? out.size() : end + 1;
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                size_t close = line.find(" ] ");
                size_t eq = line.find(" = ", close == std::string::npos ? 0 : close);
                if (line.rfind("[ ", 0) != 0 || close == std::string::npos)
                    continue;
                std::string sec = line.substr(2, close - 2);
                std::string k = eq == std::string::npos ? line.substr(close + 3) : line.substr(close + 3, eq - close - 3);
                std::string v = eq == std::string::npos ? "" : line.substr(eq + 3);
                g_ini[sec + "/" + k] = v;
            }
        }
        g_iniValid = true;
    }
    auto it = g_ini.find(section + "/" + key);
    return it == g_ini.end() ? "<none>" : it->second;
}

void Put(const char16_t* section, const char16_t* key, const char16_t* value)
{
    InvalidateIni();
    GetSettings().WriteString(section, key, value);
}

struct ProcessDialog {
    HWND found = nullptr;
};
BOOL CALLBACK MatchDialog(HWND wnd, LPARAM l)
{
    DWORD pid = 0;
    ::GetWindowThreadProcessId(wnd, &pid);
    wchar_t cls[32] = {};
    ::GetClassNameW(wnd, cls, 32);
    if (pid == ::GetCurrentProcessId() && ::IsWindowVisible(wnd) && std::wstring(cls) == L"#32770") {
        reinterpret_cast<ProcessDialog*>(l)->found = wnd;
        return FALSE;
    }
    return TRUE;
}
// Any visible dialog of this program.
HWND WaitForDialog()
{
    ProcessDialog d;
    kvtest::WaitUntil([&] {
        ::EnumWindows(&MatchDialog, reinterpret_cast<LPARAM>(&d));
        return d.found != nullptr;
    });
    return d.found;
}

HWND SheetPage(HWND sheet, int index)
{
    ::SendMessageW(sheet, PSM_SETCURSEL, static_cast<WPARAM>(index), 0);
    return reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

bool Checked(HWND page, int id)
{
    return ::IsDlgButtonChecked(page, id) == BST_CHECKED;
}

// Runs the Preferences sheet with the driver on a second thread.
INT_PTR RunPreferences(uint32_t mask, std::function<void(HWND)> drive)
{
    std::thread driver([&] {
        HWND sheet = kvtest::WaitForWindow(L"#32770", L"Preferences");
        if (!sheet)
            return;
        // Driven once it is up with its first page.
        kvtest::WaitUntil([&] {
            return ::IsWindowVisible(sheet) && ::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0) != 0;
        });
        drive(sheet);
        // A sheet the driver failed to end must not hold the test forever.
        if (!kvtest::WaitUntil([&] { return !::IsWindow(sheet); }))
            ::PostMessageW(sheet, WM_COMMAND, IDCANCEL, 0);
    });
    INT_PTR r = ShowPreferences(mask);
    driver.join();
    InvalidateIni();
    return r;
}

// The sheet's modal loop notices its end at the next posted message: a
// button pressed from another thread comes with none, so one is posted.
void PressOk(HWND sheet)
{
    ::SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_OK, 0);
    ::PostMessageW(sheet, WM_NULL, 0, 0);
}
void PressCancel(HWND sheet)
{
    ::SendMessageW(sheet, PSM_PRESSBUTTON, PSBTN_CANCEL, 0);
    ::PostMessageW(sheet, WM_NULL, 0, 0);
}

// The flag keys of every page with their table defaults (page index in a
// full sheet without the hex editor's page, control, section, key,
// default, whether "Restore Default Settings" writes it, whether its box is
// greyed because nothing in the program acts on it).
struct FlagRow {
    int page;
    int control;
    const char* section;
    const char* key;
    bool def;
    bool reset;
    bool greyed = false;
};
const FlagRow kFlags[] = {
    {0, IDC_GEN_LOAD_S, "general", "load_s", false, true},
    {0, IDC_GEN_ISUPDATE, "general", "isupdate", false, true, true},
    {0, IDC_GEN_SHOW_PROP_FF, "general", "show_prop_ff", false, true},
    {0, IDC_GEN_SHOW_TIP, "general", "show_tip", true, true, true},
    {0, IDC_GEN_SHOW_HELP, "general", "show_help", true, true},
    {0, IDC_GEN_IGNORE, "general", "ignore", true, true},
    {0, IDC_GEN_SOUND, "general", "sound", true, true},
    {1, IDC_REC_REPLACE, "recovery", "replace", true, true},
    {1, IDC_REC_SAME, "recovery", "same", false, true},
    {1, IDC_REC_BROWSE, "recovery", "browse", true, true},
    {1, IDC_REC_BKP, "restore", "bkp", true, true},
    {2, IDC_TOOLS_FOLLOW, "filepreview", "follow", false, true},
    {2, IDC_TOOLS_LOG_SHOW, "log", "show", false, true},
    {2, IDC_TOOLS_LOG_KERNEL, "log", "kernel", false, true},
    {2, IDC_TOOLS_LOG_DEBUG, "log", "debug", true, true},
    {2, IDC_TOOLS_LOG_WRITE, "log", "write", true, true},
    {3, IDC_RT_FINAL, "burner", "final", true, true},
    {3, IDC_RT_ERASE, "burner", "erase", true, true},
    {3, IDC_RT_OPC, "burner", "opc", true, true},
    {3, IDC_RT_PROOF, "burner", "proof", true, true},
    {3, IDC_RT_EJECT, "burner", "eject", true, true},
    {3, IDC_RT_DYN_SYNC, "rectool", "dyn_sync", false, false},
};
constexpr int kRecToolPage = 3;

std::u16string U16(const char* s)
{
    return std::u16string(s, s + std::strlen(s));
}

// Every flag key stored opposite to its default, the radio groups' keys at
// a choice other than the default, the column count and cache size given.
void StoreNonDefaults(const char16_t* cols, const char16_t* cache)
{
    for (const FlagRow& f : kFlags)
        Put(U16(f.section).c_str(), U16(f.key).c_str(), f.def ? u"0" : u"1");
    Put(u"general", u"save_s", u"0");
    Put(u"rectool", u"path_constr", u"2");
    Put(u"filepreview", u"cols", cols);
    Put(u"burner", u"cache", cache);
}

} // namespace

class ShellDialogsTest : public ShellTest {
protected:
    // The program's start-up (run by other tests of this program) installs
    // the hex editor's page; these tests lay out the sheet without it
    // unless they install it themselves.
    void SetUp() override
    {
        ShellTest::SetUp();
        InvalidateIni();
        m_hexPageMaker = SetHexEditorPageMaker(nullptr);
    }
    void TearDown() override
    {
        SetHexEditorPageMaker(m_hexPageMaker);
        ShellTest::TearDown();
    }

private:
    PageMaker m_hexPageMaker = nullptr;
};

TEST_F(ShellDialogsTest, AboutShowsProductVersionAndCaption)
{
    std::wstring caption, title, version;
    std::thread driver([&] {
        HWND box = kvtest::WaitForWindow(L"#32770", L"About '" + ToWide(GetProductName()) + L"'");
        if (!box)
            return;
        caption = kvtest::WindowText(box);
        std::vector<std::wstring> labels = kvtest::ChildTexts(box, L"KorvelisLabel");
        if (labels.size() == 4) {
            for (auto& l : labels) {
                if (l == ToWide(GetProductName()))
                    title = l;
                if (l.rfind(L"Version: ", 0) == 0)
                    version = l;
            }
        }
        ::SendMessageW(box, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(CAboutDlg::Run(), IDCANCEL);
    driver.join();
    EXPECT_EQ(caption, L"About 'Quorvex Korvelis'");
    EXPECT_EQ(title, L"Quorvex Korvelis");
    EXPECT_EQ(version, L"Version: 1.4.005");
}

TEST_F(ShellDialogsTest, PreferencesPagesShowTheirKeysAndOkWritesThem)
{
    // Every flag stored opposite to its default: each box shows it; clicking
    // every box the user can click and OK writes the defaults back, the
    // greyed boxes' keys keep what was stored.
    StoreNonDefaults(u"3", u"64");
    Put(u"recovery", u"path", u"C:\\rec");
    Put(u"recovery", u"replace_char", u"#");
    Put(u"restore", u"bkp_path", u"C:\\bkp");

    std::vector<std::string> wrong, greyedWrong;
    std::wstring cols, path, replaceChar, bkpPath, cache, caption;
    bool noSave = false, fullPath = false, ignorePath = true, burnerBoxEnabled = true;
    int pages = 0;
    INT_PTR r = RunPreferences(0xFFFF, [&](HWND sheet) {
        pages = static_cast<int>(::SendMessageW(reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETTABCONTROL, 0, 0)), TCM_GETITEMCOUNT, 0, 0));
        for (int page = 0; page <= kRecToolPage; ++page) {
            HWND p = SheetPage(sheet, page);
            for (const FlagRow& f : kFlags)
                if (f.page == page) {
                    if (Checked(p, f.control) == f.def)
                        wrong.push_back(f.key);
                    if ((::IsWindowEnabled(::GetDlgItem(p, f.control)) != FALSE) == f.greyed)
                        greyedWrong.push_back(f.key);
                    if (!f.greyed)
                        Click(p, f.control);
                }
            if (page == 0) {
                noSave = Checked(p, IDC_GEN_NOSAVE);
                Click(p, IDC_GEN_AUTOSAVE);
            } else if (page == 1) {
                path = kvtest::WindowText(::GetDlgItem(p, IDC_REC_PATH));
                replaceChar = kvtest::WindowText(::GetDlgItem(p, IDC_REC_REPLACE_CHAR));
                bkpPath = kvtest::WindowText(::GetDlgItem(p, IDC_REC_BKP_PATH));
                ::SetDlgItemTextW(p, IDC_REC_PATH, L"D:\\typed");
            } else if (page == 2) {
                cols = kvtest::WindowText(::GetDlgItem(p, IDC_TOOLS_COLS));
                ::SendDlgItemMessageW(p, IDC_TOOLS_COLS, CB_SETCURSEL, 3, 0);
            } else {
                caption = kvtest::WindowText(p);
                fullPath = Checked(p, IDC_RT_FULL_PATH);
                ignorePath = Checked(p, IDC_RT_IGNORE_PATH);
                burnerBoxEnabled = ::IsWindowEnabled(::GetDlgItem(p, IDC_RT_BURNER_BOX)) != FALSE;
                cache = kvtest::WindowText(::GetDlgItem(p, IDC_RT_CACHE));
                Click(p, IDC_RT_IGNORE_PATH);
                ::SetDlgItemTextW(p, IDC_RT_CACHE, L"128");
            }
        }
        PressOk(sheet);
    });
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_TRUE(greyedWrong.empty()) << greyedWrong.front() << ": greyed or not as it should be";
    // General, Recovery, Tools and the companion program's page (no hex
    // editor's page installed here).
    EXPECT_EQ(pages, 4);
    EXPECT_EQ(caption, L"Viduradu Reveruv");
    EXPECT_TRUE(fullPath);
    EXPECT_FALSE(ignorePath);
    EXPECT_FALSE(burnerBoxEnabled);
    EXPECT_EQ(cache, L"64");
    EXPECT_TRUE(noSave);
    EXPECT_EQ(cols, L"3");
    EXPECT_EQ(path, L"C:\\rec");
    EXPECT_EQ(replaceChar, L"#");
    EXPECT_EQ(bkpPath, L"C:\\bkp");
    for (const FlagRow& f : kFlags)
        EXPECT_EQ(Ini(f.section, f.key), f.def != f.greyed ? "1" : "0") << f.key;
    EXPECT_EQ(Ini("general", "save_s"), "2");
    EXPECT_EQ(Ini("filepreview", "cols"), "4");
    EXPECT_EQ(Ini("rectool", "path_constr"), "0");
    EXPECT_EQ(Ini("burner", "cache"), "128");
    EXPECT_EQ(Ini("recovery", "path"), "D:\\typed");
}

TEST_F(ShellDialogsTest, OkWritesOnlyTheOpenedPagesKeys)
{
    INT_PTR r = RunPreferences(0xFFFF, [&](HWND sheet) { PressOk(sheet); });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(Ini("general", "save_s"), "1");
    EXPECT_EQ(Ini("general", "show_tip"), "1");
    EXPECT_EQ(Ini("general", "show_help"), "1");
    EXPECT_EQ(Ini("recovery", "path"), "<none>");
    EXPECT_EQ(Ini("filepreview", "cols"), "<none>");
    EXPECT_EQ(Ini("burner", "cache"), "<none>");
    EXPECT_EQ(Ini("burner", "final"), "<none>");
    EXPECT_EQ(Ini("rectool", "path_constr"), "<none>");
    // Cancel writes nothing.
    ::DeleteFileW(reinterpret_cast<const wchar_t*>(GetSettings().GetPath().c_str()));
    InvalidateIni();
    r = RunPreferences(kPageTools, [&](HWND sheet) {
        Click(SheetPage(sheet, 0), IDC_TOOLS_FOLLOW);
        PressCancel(sheet);
    });
    EXPECT_EQ(r, 0);
    EXPECT_EQ(Ini("filepreview", "follow"), "<none>");
}

TEST_F(ShellDialogsTest, MasksSelectingNoBuiltPageShowNothing)
{
    // The hex editor's page (0x8) is there only when the program installed its maker.
    struct NoHexPage {
        PageMaker previous = SetHexEditorPageMaker(nullptr);
        ~NoHexPage() { SetHexEditorPageMaker(previous); }
    } noHexPage;
    for (uint32_t mask : {0u, 0x2u, 0x8u, 0x10u, 0x20u, 0x80u, 0xFFFF0000u})
        EXPECT_EQ(ShowPreferences(mask), 0) << mask;
}

// "Restore Default Settings" writes every page's defaults at once, those of
// pages never opened too (the companion program's dyn_sync excepted), shows
// them on the pages that are up, and Cancel leaves them in the file.
TEST_F(ShellDialogsTest, RestoreDefaultsThenCancelKeepsTheDefaults)
{
    for (bool openCompanion : {false, true}) {
        SCOPED_TRACE(openCompanion ? "the companion page opened" : "the companion page never opened");
        StoreNonDefaults(u"1", u"5");
        Put(u"messages", u"msg_key", u"4");
        bool shownDefault = false, companionDefault = false;
        INT_PTR r = RunPreferences(0xFFFF, [&](HWND sheet) {
            HWND companion = openCompanion ? SheetPage(sheet, kRecToolPage) : nullptr;
            HWND general = SheetPage(sheet, 0);
            Click(general, IDC_GEN_RESTORE_DEFAULTS);
            shownDefault = Checked(general, IDC_GEN_ASK) && Checked(general, IDC_GEN_SOUND) &&
                           Checked(general, IDC_GEN_SHOW_HELP) && Checked(general, IDC_GEN_SHOW_TIP) &&
                           !Checked(general, IDC_GEN_LOAD_S);
            if (companion)
                companionDefault = Checked(companion, IDC_RT_IGNORE_PATH) && !Checked(companion, IDC_RT_FULL_PATH) &&
                                   Checked(companion, IDC_RT_FINAL) && Checked(companion, IDC_RT_EJECT) &&
                                   Checked(companion, IDC_RT_DYN_SYNC) &&
                                   kvtest::WindowText(::GetDlgItem(companion, IDC_RT_CACHE)) == L"20";
            PressCancel(sheet);
        });
        EXPECT_EQ(r, 0);
        EXPECT_TRUE(shownDefault);
        EXPECT_EQ(companionDefault, openCompanion);
        for (const FlagRow& f : kFlags)
            EXPECT_EQ(Ini(f.section, f.key), (f.reset ? f.def : !f.def) ? "1" : "0") << f.key;
        EXPECT_EQ(Ini("general", "save_s"), "1");
        EXPECT_EQ(Ini("burner", "cache"), "20");
        EXPECT_EQ(Ini("rectool", "path_constr"), "0");
        EXPECT_EQ(Ini("filepreview", "cols"), "2");
        EXPECT_EQ(Ini("messages", "msg_key"), "4");
        EXPECT_NE(LogText().find("Default application settings has been set"), std::string::npos);
    }
}

TEST_F(ShellDialogsTest, ResetAllWarningMessagesEmptiesTheSection)
{
    Put(u"messages", u"msg_a", u"4");
    Put(u"messages", u"msg_b", u"8");
    RunPreferences(kPageGeneral, [&](HWND sheet) {
        Click(SheetPage(sheet, 0), IDC_GEN_RESET_MESSAGES);
        PressCancel(sheet);
    });
    EXPECT_EQ(Ini("messages", "msg_a"), "<none>");
    EXPECT_EQ(Ini("messages", "msg_b"), "<none>");
    EXPECT_NE(LogText().find("All application warning messages has been reset"), std::string::npos);
}

TEST_F(ShellDialogsTest, RecoveryPageEnablesTheBackupPathWithItsBox)
{
    Put(u"restore", u"bkp", u"0");
    Put(u"recovery", u"replace", u"0");
    bool before[4] = {}, after[4] = {};
    RunPreferences(kPageRecovery, [&](HWND sheet) {
        HWND p = SheetPage(sheet, 0);
        const int ids[4] = {IDC_REC_BKP_LABEL, IDC_REC_BKP_PATH, IDC_REC_BKP_BROWSE, IDC_REC_REPLACE_CHAR};
        for (int i = 0; i < 4; ++i)
            before[i] = ::IsWindowEnabled(::GetDlgItem(p, ids[i])) != FALSE;
        Click(p, IDC_REC_BKP);
        Click(p, IDC_REC_REPLACE);
        for (int i = 0; i < 4; ++i)
            after[i] = ::IsWindowEnabled(::GetDlgItem(p, ids[i])) != FALSE;
        PressCancel(sheet);
    });
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(before[i]) << i;
        EXPECT_TRUE(after[i]) << i;
    }
}

TEST_F(ShellDialogsTest, HostileStoredValuesShowAndKeepTheDefaults)
{
    struct Case {
        const char16_t* saveS;
        const char16_t* cols;
        const char16_t* pathConstr;
    };
    const Case cases[] = {
        {u"7", u"99", u"1"},
        {u"-1", u"2147483648", u"-2"},
        {u"3x", u"0", u"2147483648"},
        {u"1|2|3|4|5|6|7|8|9|10|11|12|13|14|15|16|17|18|19|20|21|22|23|24|25|26|27|28|29|30", u"-4", u"x2"},
    };
    for (const Case& c : cases) {
        ::DeleteFileW(reinterpret_cast<const wchar_t*>(GetSettings().GetPath().c_str()));
        Put(u"general", u"save_s", c.saveS);
        Put(u"filepreview", u"cols", c.cols);
        Put(u"rectool", u"path_constr", c.pathConstr);
        bool ask = false, ignorePath = false, fullPath = true;
        std::wstring cols;
        INT_PTR r = RunPreferences(0xFFFF, [&](HWND sheet) {
            ask = Checked(SheetPage(sheet, 0), IDC_GEN_ASK);
            cols = kvtest::WindowText(::GetDlgItem(SheetPage(sheet, 2), IDC_TOOLS_COLS));
            HWND companion = SheetPage(sheet, kRecToolPage);
            ignorePath = Checked(companion, IDC_RT_IGNORE_PATH);
            fullPath = Checked(companion, IDC_RT_FULL_PATH);
            PressOk(sheet);
        });
        EXPECT_EQ(r, 1);
        EXPECT_TRUE(ask);
        EXPECT_EQ(cols, L"2");
        EXPECT_TRUE(ignorePath);
        EXPECT_FALSE(fullPath);
        EXPECT_EQ(Ini("general", "save_s"), "1");
        EXPECT_EQ(Ini("filepreview", "cols"), "2");
        EXPECT_EQ(Ini("rectool", "path_constr"), "0");
    }
}

// The cache size takes digits only; a text that is empty or too large for
// it is stored as 0 with a beep, and the sheet still closes.
TEST_F(ShellDialogsTest, ACacheSizeThatIsNoNumberIsStoredAsZero)
{
    struct Case {
        const wchar_t* typed;
        const char* stored;
    };
    const Case cases[] = {{L"", "0"}, {L"99999999999", "0"}, {L"2147483647", "2147483647"}, {L"007", "7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed, c.typed + std::wcslen(c.typed)));
        Put(u"burner", u"cache", u"33");
        INT_PTR r = RunPreferences(kPageRecTool, [&](HWND sheet) {
            ::SetDlgItemTextW(SheetPage(sheet, 0), IDC_RT_CACHE, c.typed);
            PressOk(sheet);
        });
        EXPECT_EQ(r, 1);
        EXPECT_EQ(Ini("burner", "cache"), c.stored);
    }
}

TEST(FolderChoice, DrivesFoldersAndOverlongPaths)
{
    EXPECT_EQ(folderbrowser::ChoosePath(L"C:\\x", L"Data (D:)", true), L"D:\\");
    EXPECT_EQ(folderbrowser::ChoosePath(L"C:\\x", L"", false), L"C:\\x");
    EXPECT_EQ(folderbrowser::ChoosePath(L"C:\\x", L"Data (d:)", true), L"");
    std::wstring longName(300, L'a');
    // Too long for a path: offered as it is (and then refused), never cut.
    EXPECT_EQ(folderbrowser::ChoosePath(L"C:\\x", longName, true), L"C:\\x\\" + longName);
}

namespace {

std::wstring Lower(std::wstring s)
{
    for (auto& c : s)
        c = static_cast<wchar_t>(::towlower(c));
    while (!s.empty() && s.back() == L'\\')
        s.pop_back();
    return s;
}

// The text of the selected item of the first tree view inside a window;
// "*" when the window has no tree.
std::wstring SelectedTreeText(HWND box)
{
    HWND tree = ::FindWindowExW(box, nullptr, L"SysTreeView32", nullptr);
    for (HWND child = ::FindWindowExW(box, nullptr, nullptr, nullptr); !tree && child;
         child = ::FindWindowExW(box, child, nullptr, nullptr))
        tree = ::FindWindowExW(child, nullptr, L"SysTreeView32", nullptr);
    if (!tree)
        return L"*";
    auto item = reinterpret_cast<HTREEITEM>(::SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0));
    if (!item)
        return {};
    wchar_t text[MAX_PATH] = {};
    TVITEMW tv{};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = MAX_PATH;
    ::SendMessageW(tree, TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&tv));
    return text;
}

std::wstring LeafOf(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Runs the picker on a thread of its own (as a worker would) or on this one,
// and answers it from a second thread once its tree shows the start folder
// (a loaded machine can take well over a fixed pause to get there).
int Pick(std::wstring& folder, bool onWorker, int button)
{
    std::atomic<bool> answered{false};
    const std::wstring leaf = LeafOf(folder);
    std::thread driver([&] {
        HWND box = WaitForDialog();
        if (!box)
            return;
        kvtest::WaitUntil([&] {
            std::wstring shown = SelectedTreeText(box);
            return shown == L"*" || ::_wcsicmp(shown.c_str(), leaf.c_str()) == 0;
        });
        ::Sleep(100);
        HWND b = ::GetDlgItem(box, button);
        if (b)
            ::SendMessageW(b, BM_CLICK, 0, 0);
        else
            ::PostMessageW(box, WM_COMMAND, static_cast<WPARAM>(button), 0);
        answered = true;
    });
    int r = 0;
    if (onWorker) {
        std::thread worker([&] { r = BrowseForFolder(L"Pick one", folder, nullptr); });
        worker.join();
    } else {
        r = BrowseForFolder(L"Pick one", folder, nullptr);
    }
    driver.join();
    EXPECT_TRUE(answered.load());
    return r;
}

// A folder for a picker to start in. Not under the shared scratch folder:
// the shell's tree lists every sibling of each folder on the way, and a full
// test run leaves thousands there. Wine's tree does not find a folder made
// a moment ago (it lands on a sibling), so a new one is given time to age.
std::string PickerDir(const std::string& name)
{
    std::string dir = kvtest::FixtureDir("pickers") + "/" + name;
    const std::string q = kvtest::ShellQuote(dir);
    if (kvtest::RunTool("mkdir -p " + q) != 0)
        throw std::runtime_error("cannot make folder " + dir);
    // List each folder on the way once, as a user's Explorer would have.
    std::wstring path = ToWide(kvtest::NativePathU16(dir));
    for (size_t at = path.find(L'\\'); at != std::wstring::npos; at = path.find(L'\\', at + 1)) {
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileW((path.substr(0, at) + L"\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            while (::FindNextFileW(find, &data)) {
            }
            ::FindClose(find);
        }
    }
    return dir;
}

} // namespace

TEST_F(ShellDialogsTest, ShellFolderBrowserAnswersTheStartFolder)
{
    std::string dir = PickerDir("shell");
    const std::wstring start = ToWide(kvtest::NativePathU16(dir));
    for (bool worker : {false, true}) {
        std::wstring folder = start;
        EXPECT_EQ(Pick(folder, worker, IDCANCEL), 2);
        EXPECT_EQ(folder, start);
        folder = start;
        EXPECT_EQ(Pick(folder, worker, IDOK), 1);
        EXPECT_EQ(Lower(folder), Lower(start)) << worker;
    }
}

TEST_F(ShellDialogsTest, WinPEPickerChoosesTheShownFolder)
{
    kvtest::WinPEFlag flag(true);
    std::string dir = PickerDir("winpe");
    kvtest::RunTool("mkdir -p " + kvtest::ShellQuote(dir + "/sub") + " && touch " + kvtest::ShellQuote(dir + "/a.txt"));
    const std::wstring start = ToWide(kvtest::NativePathU16(dir));
    for (bool worker : {false, true}) {
        std::wstring folder = start;
        EXPECT_EQ(Pick(folder, worker, IDCANCEL), 2);
        EXPECT_EQ(folder, start);
        EXPECT_EQ(Pick(folder, worker, IDOK), 1);
        EXPECT_EQ(Lower(folder), Lower(start)) << worker;
    }
}

TEST_F(ShellDialogsTest, FailuresInThePickersCallbacksAndHookReachTheErrorPath)
{
    InstallExceptionPath();
    const std::wstring shellStart = ToWide(kvtest::NativePathU16(PickerDir("shell")));
    {
        InjectFaults faults({"FolderBrowser:BrowseCallback"});
        std::wstring folder = shellStart;
        EXPECT_EQ(Pick(folder, false, IDOK), 1);
        EXPECT_EQ(Lower(folder), Lower(shellStart));
        EXPECT_GE(InjectFaults::Thrown().load(), 1);
    }
    EXPECT_NE(LogText().find("injected in FolderBrowser:BrowseCallback"), std::string::npos);

    // WinPE: the open dialog's hook fails at every notification and the
    // first OK press fails; the picker stays and a second OK chooses.
    kvtest::WinPEFlag flag(true);
    const std::wstring start = ToWide(kvtest::NativePathU16(PickerDir("winpe")));
    InjectFaults faults({"FolderBrowser:OpenDialogHook", "FolderBrowser:OnOkPressed"});
    std::atomic<bool> stayed{false};
    std::thread driver([&] {
        HWND box = WaitForDialog();
        if (!box)
            return;
        ::Sleep(200);
        ::SendMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        ::Sleep(200);
        stayed = ::IsWindow(box) != FALSE;
        InjectFaults::Set({});
        ::SendMessageW(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    });
    std::wstring folder = start;
    EXPECT_EQ(BrowseForFolder(L"Pick one", folder, nullptr), 1);
    driver.join();
    EXPECT_TRUE(stayed.load());
    EXPECT_EQ(Lower(folder), Lower(start));
    EXPECT_NE(LogText().find("injected in FolderBrowser:OpenDialogHook"), std::string::npos);
    EXPECT_NE(LogText().find("injected in FolderBrowser:OnOkPressed"), std::string::npos);
}

TEST_F(ShellDialogsTest, TheFramesCommandsOpenAboutAndPreferencesAndOkReachesItsSettings)
{
    SetSoundEnabled(true);
    bool aboutSeen = false, prefsSeen = false, soundOff = false;
    std::thread helper([&] {
        HWND box = nullptr, main = nullptr;
        kvtest::WaitUntil([&] {
            box = kvtest::FindWindowNow(L"#32770", L"Warning");
            main = kvtest::FindWindowNow(L"KorvelisMainFrame", L"Quorvex Korvelis 1.4.005");
            return box || main;
        });
        if (box) {
            Click(box, 8003);
            main = kvtest::WaitForWindow(L"KorvelisMainFrame", L"Quorvex Korvelis 1.4.005");
        }
        if (!main)
            return;
        kvtest::WaitUntil([&] { return LogText().find("\tReady") != std::string::npos; });
        ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(4020, 0), 0);
        if (HWND about = kvtest::WaitForWindow(L"#32770", L"About 'Quorvex Korvelis'")) {
            aboutSeen = ::GetWindow(about, GW_OWNER) == main;
            Click(about, IDOK);
        }
        ::PostMessageW(main, WM_COMMAND, MAKEWPARAM(4006, 0), 0);
        if (HWND sheet = kvtest::WaitForWindow(L"#32770", L"Preferences")) {
            prefsSeen = true;
            Click(SheetPage(sheet, 0), IDC_GEN_SOUND);
            PressOk(sheet);
            soundOff = kvtest::WaitUntil([] { return !IsSoundEnabled(); });
        }
        ::PostMessageW(main, WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(RunApplication(nullptr, SW_SHOW), 0);
    helper.join();
    InvalidateIni();
    EXPECT_TRUE(aboutSeen);
    EXPECT_TRUE(prefsSeen);
    EXPECT_TRUE(soundOff);
    EXPECT_EQ(Ini("general", "sound"), "0");
    SetSoundEnabled(true);
}

TEST_F(ShellDialogsTest, HintsShowOnlyWhenFlagged)
{
    EXPECT_EQ(ShowHint(GetSettings(), u"tip1"), 0); // nothing stored
    Put(u"hints", u"tip1", u"0|Caption|Text");
    EXPECT_EQ(ShowHint(GetSettings(), u"tip1"), 0);
    Put(u"hints", u"tip1", u"|||||");
    EXPECT_EQ(ShowHint(GetSettings(), u"tip1"), 0);
    Put(u"hints", u"tip1", u"01|Did you know|Scans can be saved.");
    std::vector<std::wstring> labels;
    std::thread driver([&] {
        HWND box = kvtest::WaitForWindow(L"#32770", L"Did you know");
        if (!box)
            return;
        labels = kvtest::ChildTexts(box, L"KorvelisLabel");
        ::SendMessageW(box, WM_COMMAND, 8005, 0);
    });
    EXPECT_EQ(ShowHint(GetSettings(), u"tip1"), 8005);
    driver.join();
    EXPECT_EQ(labels, std::vector<std::wstring>{L"Scans can be saved."});
    driver = std::thread([&] {
        if (HWND box = kvtest::WaitForWindow(L"#32770", L"Did you know"))
            ::SendMessageW(box, WM_COMMAND, IDCANCEL, 0);
    });
    EXPECT_EQ(ShowHint(GetSettings(), u"tip1"), 0x200);
    driver.join();
}

// The hex editor's page, alone for mask 8: every key stored opposite to its
// default shows so, and the size list selects the stored size; one box
// clicked and OK writes that key alone changed (show_at_start, which no box
// shows, as it was). "Reset" writes the defaults and shows them; the size
// still selected is what OK writes.
TEST_F(ShellDialogsTest, TheHexEditorPageShowsItsKeysAndResetKeepsTheChosenSize)
{
    struct HexPage {
        PageMaker previous = SetHexEditorPageMaker(&MakeHexEditorPage);
        ~HexPage() { SetHexEditorPageMaker(previous); }
    } hexPage;
    struct Box {
        int control;
        const char* key;
        bool def;
    };
    const Box boxes[] = {{IDC_HEXPAGE_SHOW_STAT, "show_stat", true},   {IDC_HEXPAGE_SHOW_INFO, "show_info", true},
                         {IDC_HEXPAGE_HEX_ADDRESS, "is_hex_address", false}, {IDC_HEXPAGE_8BIT, "show_8bit", true},
                         {IDC_HEXPAGE_U8BIT, "show_U8bit", true},       {IDC_HEXPAGE_16BIT, "show_16bit", true},
                         {IDC_HEXPAGE_U16BIT, "show_U16bit", true},     {IDC_HEXPAGE_32BIT, "show_32bit", true},
                         {IDC_HEXPAGE_U32BIT, "show_U32bit", true},     {IDC_HEXPAGE_64BIT, "show_64bit", true},
                         {IDC_HEXPAGE_BINARY, "show_binary", true},     {IDC_HEXPAGE_FLOAT, "show_float", true},
                         {IDC_HEXPAGE_DOUBLE, "show_double", true}};
    for (const Box& b : boxes)
        Put(u"hexeditor", U16(b.key).c_str(), b.def ? u"0" : u"1");
    Put(u"hexeditor", u"font_size", u"10");
    Put(u"hexeditor", u"show_at_start", u"0");

    std::vector<std::string> wrong;
    std::wstring size, caption;
    int pages = 0;
    INT_PTR r = RunPreferences(kPageHexEditor, [&](HWND sheet) {
        pages = static_cast<int>(TabCtrl_GetItemCount(PropSheet_GetTabControl(sheet)));
        HWND p = SheetPage(sheet, 0);
        caption = kvtest::WindowText(p);
        for (const Box& b : boxes)
            if (Checked(p, b.control) == b.def)
                wrong.push_back(b.key);
        size = kvtest::WindowText(::GetDlgItem(p, IDC_HEXPAGE_FONT_SIZE));
        Click(p, IDC_HEXPAGE_FLOAT);
        PressOk(sheet);
    });
    EXPECT_EQ(r, 1);
    EXPECT_EQ(pages, 1);
    EXPECT_EQ(caption, L"Hex Editor");
    EXPECT_TRUE(wrong.empty()) << wrong.front();
    EXPECT_EQ(size, L"Smaller");
    for (const Box& b : boxes) {
        const bool now = std::string(b.key) == "show_float" ? b.def : !b.def;
        EXPECT_EQ(Ini("hexeditor", b.key), now ? "1" : "0") << b.key;
    }
    EXPECT_EQ(Ini("hexeditor", "font_size"), "10");
    EXPECT_EQ(Ini("hexeditor", "show_at_start"), "0");

    // "Largest" chosen, then Reset: the boxes show the defaults, OK keeps the choice.
    bool shownDefaults = false;
    r = RunPreferences(kPageHexEditor, [&](HWND sheet) {
        HWND p = SheetPage(sheet, 0);
        ::SendDlgItemMessageW(p, IDC_HEXPAGE_FONT_SIZE, CB_SETCURSEL, 0, 0);
        ::SendMessageW(sheet, WM_APP_RESTORE_DEFAULTS, 0, 0);
        shownDefaults = true;
        for (const Box& b : boxes)
            shownDefaults = shownDefaults && Checked(p, b.control) == b.def;
        PressOk(sheet);
    });
    EXPECT_EQ(r, 1);
    EXPECT_TRUE(shownDefaults);
    for (const Box& b : boxes)
        EXPECT_EQ(Ini("hexeditor", b.key), b.def ? "1" : "0") << b.key;
    EXPECT_EQ(Ini("hexeditor", "font_size"), "18");
    EXPECT_EQ(Ini("hexeditor", "show_at_start"), "1");
}
