#pragma once
// Settings in INI files. CProfile wraps one file (the settings file
// "kv_settings.ini" beside the program, and the program's other INI-based
// files) with typed getters that take a default and typed writers; CSection
// binds a profile to one section. Every call reads or writes the file; a
// missing file, section or key and an empty value give the caller's default.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CProfile {
public:
    // A name with its own folder is used as given; a plain name is placed
    // beside the executable (no path at all when that cannot be found, and
    // then every read gives its default).
    explicit CProfile(const std::u16string& name);
    virtual ~CProfile() = default;

    bool FileExists();

    std::u16string GetString(const std::u16string& section, const std::u16string& key, const std::u16string& def);
    int32_t GetInt(const std::u16string& section, const std::u16string& key, int32_t def);
    int64_t GetInt64(const std::u16string& section, const std::u16string& key, int64_t def);
    bool GetBool(const std::u16string& section, const std::u16string& key, bool def);
    // The key names of a section, appended to keys; false when the file or
    // the section is missing or empty.
    bool GetSection(const std::u16string& section, std::vector<std::u16string>& keys);

    // Writers create the file and the section when needed. They return false
    // when the file could not be written; the failure is also logged.
    bool WriteString(const std::u16string& section, const std::u16string& key, const std::u16string& value);
    bool WriteInt(const std::u16string& section, const std::u16string& key, int32_t value);
    bool WriteInt64(const std::u16string& section, const std::u16string& key, int64_t value);
    bool WriteBool(const std::u16string& section, const std::u16string& key, bool value);
    // Replaces the whole section by the given "key=value" lines.
    bool WriteSection(const std::u16string& section, const std::vector<std::u16string>& lines);

    const std::u16string& GetName() const { return m_name; }
    const std::u16string& GetPath() const { return m_path; }
    // Drive and folder of the path, with the trailing separator.
    std::u16string GetFolder() const;
    bool IsFileMissing() const { return m_fileMissing; }

    // Number texts as the getters read them: leading decimal digits with an
    // optional sign, 0 when the text starts with no number.
    static int64_t ParseInteger(const std::u16string& text);
    // The whole text as one decimal integer (blanks around it and a sign
    // allowed); false for anything else or a number past 64 bits.
    static bool ParseWholeInteger(const std::u16string& text, int64_t& value);

private:
    bool Written(bool ok);

    std::u16string m_name;
    std::u16string m_path;
    bool m_fileMissing = false;
};

class CSection {
public:
    CSection(CProfile* profile, std::u16string section) : m_profile(profile), m_section(std::move(section)) {}

    std::u16string GetString(const std::u16string& key, const std::u16string& def) const;
    int32_t GetInt(const std::u16string& key, int32_t def) const;
    int64_t GetInt64(const std::u16string& key, int64_t def) const;
    bool GetBool(const std::u16string& key, bool def) const;
    // For values a user or another program may have spoilt: the value when
    // the whole text is a decimal integer within lowest..highest, else def.
    int64_t GetIntInRange(const std::u16string& key, int64_t lowest, int64_t highest, int64_t def) const;
    // A flag read the same way: 0 or 1, else def.
    bool GetFlagStrict(const std::u16string& key, bool def) const
    {
        return GetIntInRange(key, 0, 1, def ? 1 : 0) != 0;
    }

    bool WriteString(const std::u16string& key, const std::u16string& value) const;
    bool WriteInt(const std::u16string& key, int32_t value) const;
    bool WriteInt64(const std::u16string& key, int64_t value) const;
    bool WriteBool(const std::u16string& key, bool value) const;

    CProfile* GetProfile() const { return m_profile; }
    const std::u16string& GetSectionName() const { return m_section; }
    void SetSectionName(std::u16string section) { m_section = std::move(section); }

private:
    CProfile* m_profile;
    std::u16string m_section;
};

// The program's settings file, "kv_settings.ini" beside the executable.
CProfile& GetSettings();
