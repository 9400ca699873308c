#pragma once
// The hex editor's texts for the user (errors and notes of the view
// contexts and the control), in one place.
#include <cstdint>
#include <string>

struct HexStoreResult;

namespace hextext {

// Saving a selection and inserting a file are limited to 64 KiB.
constexpr uint64_t kFileLimit = 0x10000;

constexpr const char16_t* kSaveTooLarge = u"Unable to save selected block larger then 64kb";
constexpr const char16_t* kCannotCreateFile = u"Unable to create file '%s' to save selected block";
constexpr const char16_t* kInsertTooLarge = u"Unable to insert files larger then 64kb";
constexpr const char16_t* kCannotOpenFile = u"Unable to open file '%s'";
constexpr const char16_t* kErrorReadingFile = u"Error reading file";

constexpr const char16_t* kKernelBusy =
    u"The disk is busy with another task. Please try again when it has finished.";
// Why an item is shown read-only ('%s' the item's name).
constexpr const char16_t* kCompressed =
    u"'%s' is compressed: its clusters hold the compressed data, not the file's bytes, so it is shown read-only.";
constexpr const char16_t* kEncrypted =
    u"'%s' is encrypted: its clusters hold the encrypted data, not the file's bytes, so it is shown read-only.";
constexpr const char16_t* kDeleted = u"'%s' is deleted: its clusters may belong to another file by now, so it is "
                                     u"shown read-only.";
// A store that could not take every byte.
constexpr const char16_t* kCutAtEnd = u"Only %s of %s bytes were stored: the rest would lie past the end of '%s'.";
constexpr const char16_t* kSkipped = u"Only %s of %s bytes were stored: the rest lies in parts of '%s' that "
                                     u"cannot be read or changed.";

// Fills "%s" placeholders in order.
std::u16string Format(const char16_t* format, const std::u16string& a, const std::u16string& b = std::u16string(),
                      const std::u16string& c = std::u16string());

// The note for a store that did not take every byte: empty when it did.
// Refusals (read-only item, busy kernel) give their own texts.
std::u16string IncompleteNote(const HexStoreResult& result, const std::u16string& name,
                              const std::u16string& readOnlyReason);
// Throws the note as a generic_exception (a warning; a refusal an error)
// when there is one.
void ThrowIfIncomplete(const HexStoreResult& result, const std::u16string& name, const std::u16string& readOnlyReason);

} // namespace hextext
