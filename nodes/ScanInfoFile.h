#pragma once
// A scan-result file (".scaninfo", and the session file that carries the
// same sections) held in memory: sections of key=value lines in the order
// they were written. It is read once, in time linear in its size, and
// written whole: to a sibling first, which then takes the place of the
// file, so a failed save leaves the old file as it was.
//
// Values and section names are stored encoded so that any text reads back
// equal: control characters, '%', '[', ']', '=', ';', '"', blanks at either
// end and everything outside ASCII are written as %XX (UTF-8 bytes). Plain
// texts such as "\\.\PhysicalDrive0" or a date are written as they are.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class CScanInfoFile {
public:
    CScanInfoFile() = default;
    explicit CScanInfoFile(std::u16string path) : m_path(std::move(path)) {}

    // Reads and parses the file at the path; false when it cannot be read
    // or is larger than kMaxBytes.
    bool Read();
    // Parses text: "[name]" lines open sections, "key=value" lines fill the
    // current one; other lines are ignored. A section or key named again
    // adds nothing (the first one counts).
    void Parse(const std::string& text);
    // The decoded value; empty when the section or key is missing.
    std::u16string Get(const std::u16string& section, const std::u16string& key) const;
    bool HasSection(const std::u16string& section) const;
    // Appends the key (and the section when new) or replaces its value.
    void Set(const std::u16string& section, const std::u16string& key, const std::u16string& value);
    // The file as written.
    std::string Text() const;
    // Writes the text to a sibling of the path and moves it into place;
    // false (with nothing of the sibling left) when either step fails.
    bool Write() const;

    const std::u16string& GetPath() const { return m_path; }
    // Drive and folder of the path, ending with a backslash.
    std::u16string GetFolder() const;
    size_t GetSectionCount() const { return m_sections.size(); }
    // The companions a save made for this file: removed again when the
    // save fails.
    void NoteCreated(const std::u16string& path) { m_created.push_back(path); }
    void RemoveCreated();

    static constexpr uint64_t kMaxBytes = 64ull << 20;

private:
    struct sSection {
        std::string name; // encoded
        std::vector<std::pair<std::string, std::string>> keys; // encoded
        std::unordered_map<std::string, size_t> index;
    };
    sSection* Find(const std::string& name);
    const sSection* Find(const std::string& name) const;

    std::u16string m_path;
    std::vector<sSection> m_sections;
    std::unordered_map<std::string, size_t> m_index;
    std::vector<std::u16string> m_created;
};

// The encoded form of a text as the file stores it, and back. Decoding
// leaves a '%' that is not followed by two hex digits as it is.
std::string EncodeScanInfoText(const std::u16string& text);
std::u16string DecodeScanInfoText(const std::string& text);
