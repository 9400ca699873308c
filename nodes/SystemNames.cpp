// The computer and user names and the Internet state of the root node's
// texts, from the system.
#include "app/Platform.h"
#include "nodes/ColumnIds.h"

#include <string>

#ifdef _WIN32
#include <windows.h>
#include <wininet.h>

bool SystemNameText(int32_t column, std::u16string& text)
{
    // Both calls take the capacity in characters through size and overwrite it, so it is set from
    // the buffer just before.
    std::wstring buffer(32767, L'\0');
    DWORD size = static_cast<DWORD>(buffer.size());
    const BOOL ok = column == nodecolumn::kComputerName ? GetComputerNameW(buffer.data(), &size)
                                                        : GetUserNameW(buffer.data(), &size);
    if (!ok)
        return false;
    // The returned size can't be used for both names: GetUserNameW counts the terminating null and
    // GetComputerNameW does not. Measuring up to the first null suits either.
    buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
    text.assign(buffer.begin(), buffer.end());
    return true;
}

bool SystemInternetState(std::u16string& text)
{
    DWORD flags = 0;
    const BOOL online = InternetGetConnectedState(&flags, 0);
    // The flags are independent bits, so several sentences can follow one another. They are added
    // whatever the call returned, so an offline answer can carry text too.
    text.clear();
    // In the order and with the texts of the program's string table.
    if (flags & INTERNET_CONNECTION_CONFIGURED)
        text += u"Local system has a valid connection to the Internet, but it might or might not be currently "
                u"connected.";
    if (flags & INTERNET_CONNECTION_LAN)
        text += u"Local system uses a local area network to connect to the Internet. ";
    if (flags & INTERNET_CONNECTION_MODEM)
        text += u"Local system uses a modem to connect to the Internet. ";
    if (flags & INTERNET_CONNECTION_OFFLINE)
        text += u"Local system is in offline mode. ";
    if (flags & INTERNET_CONNECTION_PROXY)
        text += u"Local system uses a proxy server to connect to the Internet. ";
    if (flags & INTERNET_RAS_INSTALLED)
        text += u"Local system has RAS installed. ";
    return online != FALSE;
}
#else
#include <pwd.h>
#include <unistd.h>

bool SystemNameText(int32_t column, std::u16string& text)
{
    std::string name;
    if (column == nodecolumn::kComputerName) {
        char buffer[256] = {};
        // Passing one byte less than the zeroed buffer holds keeps the last byte null, so a cut
        // name still ends.
        if (gethostname(buffer, sizeof buffer - 1) != 0)
            return false;
        name = buffer;
    } else {
        // The record belongs to the C library and a later lookup may overwrite it, so the name is
        // copied at once. A user id without an entry gives null.
        const passwd* pw = getpwuid(getuid());
        if (!pw || !pw->pw_name)
            return false;
        name = pw->pw_name;
    }
    text.assign(name.begin(), name.end());
    return true;
}

bool SystemInternetState(std::u16string& text)
{
    text.clear();
    return false;
}
#endif
