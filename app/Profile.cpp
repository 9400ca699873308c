/*
 * Reads and writes typed settings as text in one INI file, whose path the constructor settles
 * once. The typed getters fetch through GetString and convert; the typed writers format and go
 * through WriteString, and Written turns the outcome into the returned flag, with a log warning on
 * failure. CSection forwards to a profile under its own section name and, without a profile,
 * returns the default or, for a write, false.
 */
#include "app/Profile.h"

#include "app/ApplicationLog.h"
#include "app/Platform.h"
#include "app/TextConvert.h"

#include <limits>

CProfile::CProfile(const std::u16string& name) : m_name(name)
{
    if (platform::IsQualifiedPath(name)) {
        m_path = name;
    } else {
        // With no known module folder m_path stays empty, and the write methods test for that
        // before they call the platform.
        std::u16string folder = platform::ModuleFolder();
        if (!folder.empty())
            m_path = folder + name;
    }
}

bool CProfile::FileExists()
{
    m_fileMissing = !platform::PathExists(m_path);
    return !m_fileMissing;
}

std::u16string CProfile::GetString(const std::u16string& section, const std::u16string& key, const std::u16string& def)
{
    if (!FileExists())
        return def;
    std::u16string value = platform::ProfileGetString(m_path, section, key);
    // A key that is present but has no value counts as missing, so an empty string cannot override
    // a non-empty default.
    return value.empty() ? def : value;
}

// Lenient: reads the digits after blanks and a sign and ignores what follows, so "12abc" gives 12
// and "abc" gives 0. GetIntInRange uses the strict ParseWholeInteger instead.
int64_t CProfile::ParseInteger(const std::u16string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    uint64_t v = 0;
    // The negative range reaches one further than the positive one, hence the extra 1.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(text[i] - u'0');
        if (v > limit) {
            v = limit; // too long a number: the largest value of its sign
            break;
        }
    }
    // The magnitude of the lowest int64_t does not fit the type as a positive number, so that
    // value is returned directly rather than negated.
    if (negative)
        return v == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(v);
    return static_cast<int64_t>(v);
}

// Strict: apart from surrounding blanks and one sign the text must be all digits and fit. " +42 "
// gives 42; "", "-" and "12abc" return false. value is written only on success.
bool CProfile::ParseWholeInteger(const std::u16string& text, int64_t& value)
{
    size_t i = 0, end = text.size();
    while (i < end && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    while (end > i && (text[end - 1] == u' ' || text[end - 1] == u'\t'))
        --end;
    bool negative = false;
    if (i < end && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    if (i == end)
        return false;
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    uint64_t v = 0;
    for (; i < end; ++i) {
        if (text[i] < u'0' || text[i] > u'9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(text[i] - u'0');
        // Tested before multiplying, so v never exceeds limit. For 9223372036854775808 without a
        // minus the last digit 8 allows v up to 922337203685477579, but v ends in 580, so it is
        // refused; with a minus the limit is one higher and it passes.
        if (v > (limit - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    value = negative ? (v == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(v))
                     : static_cast<int64_t>(v);
    return true;
}

// The integer and flag getters go through GetString, which looks for the
// file on every call: a file that a writer has just created is read at once.
int32_t CProfile::GetInt(const std::u16string& section, const std::u16string& key, int32_t def)
{
    // The empty default lets a missing file, key or value show up as empty text, so def is
    // returned without being parsed.
    std::u16string text = GetString(section, key, {});
    if (text.empty())
        return def;
    int64_t v = ParseInteger(text);
    // Clamped rather than truncated by the cast: "3000000000" reads as 2147483647.
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

int64_t CProfile::GetInt64(const std::u16string& section, const std::u16string& key, int64_t def)
{
    std::u16string text = GetString(section, key, {});
    return text.empty() ? def : ParseInteger(text);
}

bool CProfile::GetBool(const std::u16string& section, const std::u16string& key, bool def)
{
    std::u16string text = GetString(section, key, {});
    if (text.empty())
        return def;
    // Only the exact text "0" is false; "false" and "00" both read as true.
    return text != u"0";
}

bool CProfile::GetSection(const std::u16string& section, std::vector<std::u16string>& keys)
{
    if (!FileExists())
        return false;
    std::vector<std::u16string> lines;
    if (!platform::ProfileGetSection(m_path, section, lines))
        return false;
    // Names are appended to keys, whose earlier contents stay. A line without "=" is taken whole,
    // because find then returns npos.
    for (const auto& line : lines)
        keys.push_back(line.substr(0, line.find(u'=')));
    return true;
}

// A successful write means the file exists now, so the missing mark set by FileExists is cleared
// here.
bool CProfile::Written(bool ok)
{
    if (ok) {
        m_fileMissing = false;
        return true;
    }
    GetAppLog().Write(kLogWarning, u"Unable to save settings to the file " + m_path);
    return false;
}

bool CProfile::WriteString(const std::u16string& section, const std::u16string& key, const std::u16string& value)
{
    // An empty path skips the platform call but still passes through Written, so the failure is
    // logged.
    return Written(!m_path.empty() && platform::ProfileWriteString(m_path, section, key, value));
}

bool CProfile::WriteInt(const std::u16string& section, const std::u16string& key, int32_t value)
{
    return WriteString(section, key, U16FromAscii(std::to_string(value)));
}

bool CProfile::WriteInt64(const std::u16string& section, const std::u16string& key, int64_t value)
{
    return WriteString(section, key, U16FromAscii(std::to_string(value)));
}

bool CProfile::WriteBool(const std::u16string& section, const std::u16string& key, bool value)
{
    return WriteString(section, key, value ? u"1" : u"0");
}

bool CProfile::WriteSection(const std::u16string& section, const std::vector<std::u16string>& lines)
{
    return Written(!m_path.empty() && platform::ProfileWriteSection(m_path, section, lines));
}

// The folder keeps its trailing separator: "C:\a\b.ini" gives "C:\a\".
std::u16string CProfile::GetFolder() const
{
    size_t sep = m_path.find_last_of(u"\\/");
    if (sep == std::u16string::npos) {
        // A bare drive ("C:name") keeps its drive; anything else is its own folder.
        size_t colon = m_path.find(u':');
        return colon == std::u16string::npos ? m_path : m_path.substr(0, colon + 1);
    }
    return m_path.substr(0, sep + 1);
}

std::u16string CSection::GetString(const std::u16string& key, const std::u16string& def) const
{
    return m_profile ? m_profile->GetString(m_section, key, def) : def;
}

int32_t CSection::GetInt(const std::u16string& key, int32_t def) const
{
    return m_profile ? m_profile->GetInt(m_section, key, def) : def;
}

int64_t CSection::GetInt64(const std::u16string& key, int64_t def) const
{
    return m_profile ? m_profile->GetInt64(m_section, key, def) : def;
}

bool CSection::GetBool(const std::u16string& key, bool def) const
{
    return m_profile ? m_profile->GetBool(m_section, key, def) : def;
}

// A value outside the range is replaced by def, not clamped: with 1 to 10, "12" gives def. A
// missing key reads as empty text, which the strict parser refuses, so it gives def too. def
// itself is not checked against the range.
int64_t CSection::GetIntInRange(const std::u16string& key, int64_t lowest, int64_t highest, int64_t def) const
{
    if (!m_profile)
        return def;
    int64_t value = 0;
    if (!CProfile::ParseWholeInteger(m_profile->GetString(m_section, key, u""), value) || value < lowest ||
        value > highest)
        return def;
    return value;
}

bool CSection::WriteString(const std::u16string& key, const std::u16string& value) const
{
    // Without a profile this returns false and logs nothing, since Written is never reached.
    return m_profile && m_profile->WriteString(m_section, key, value);
}

bool CSection::WriteInt(const std::u16string& key, int32_t value) const
{
    return m_profile && m_profile->WriteInt(m_section, key, value);
}

bool CSection::WriteInt64(const std::u16string& key, int64_t value) const
{
    return m_profile && m_profile->WriteInt64(m_section, key, value);
}

bool CSection::WriteBool(const std::u16string& key, bool value) const
{
    return m_profile && m_profile->WriteBool(m_section, key, value);
}

// The one shared settings object is built on the first call, and its path is fixed from then on.
CProfile& GetSettings()
{
    static CProfile settings(u"kv_settings.ini");
    return settings;
}
