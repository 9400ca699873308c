/*
 * Keeps the general message texts in one constant table and hands them out by position. A row's
 * place is its identity: the KernelMsg constants and callers hold bare numbers, so inserting or
 * removing a row in the middle would make every later index yield a different text without a
 * compile error. New texts therefore belong at the end, together with a higher
 * kKernelMessageCount. If the count grows without a matching row, the spare entries become null
 * pointers, and the lookup would return null for them. The numbers in the row comments have no
 * effect on the lookup and must be kept right by hand.
 */
#include "kernel/base/KernelMessages.h"

// The kernel's general texts. Callers fill the templates in placeholder
// order; the "~" of a task-result line is replaced by GetTaskResultText.
static const char16_t* const kGeneralMessages[kKernelMessageCount] = {
    /*  0 */ u"Error (%s) reading sector %d on %s.",
    /*  1 */ u"Error (%s) writing sector %d on %s.",
    /*  2 */ u"Error (%s) reading cluster %d on %s.",
    /*  3 */ u"Error (%s) writing cluster %d on %s.",
    /*  4 */ u"Error (%s) reading file %s.",
    /*  5 */ u"Error (%s) writing file %s.",
    /*  6 */ u"Bad (%s) sector %d detected on %s.",
    /*  7 */ u"Bad (%s) sectors detected from %d to %d on %s.",
    /*  8 */ u"unreadable",
    /*  9 */ u"unwritable",
    /* 10 */ u"Unable to create folder %s.",
    /* 11 */ u"Unable to create file %s.",
    /* 12 */ u"No free space for %s.",
    /* 13 */ u"Disk is full.",
    /* 14 */ u"Enter new file name.",  // unused: keeps the later indexes in place
    /* 15 */ u"Enter new path for %s",
    /* 16 */ u"%s already exists. Replace it?",
    /* 17 */ u"Error (%s) refreshing device %s.",
    /* 18 */ u"Analyzing devices ...",
    /* 19 */ u"Analyzing device ",
    /* 20 */ u"Analyzing volume ",
    /* 21 */ u"Bad signature in sector %d on %s.",
    /* 22 */ u"File system in Boot Sectors (%s) differs from defined in the Partition Table (%s) for device %s, partition %s starting from sector %d.",
    /* 23 */ u"Primary and Copy of Boot Sector differ and both invalid for device %s, partition %s starting from sector %d.",
    /* 24 */ u"Device %s, partition %s starting from sector %d: Primary Boot Sector and its Copy differ. File system: in the Partition Table - %s, in the Primary Boot Sector - %s, in the Copy of Boot Sector - %s.",
    /* 25 */ u" Do you want to use the information from Boot Sector? (if you get unsatisfactory results, please use another choice)",
    /* 26 */ u" Primary Boot Sector information is used.",
    /* 27 */ u" Information from the Copy of Boot Sector is used.",
    /* 28 */ u"Device %s: GPT configuration in Primary Header and its Copy differ.",
    /* 29 */ u" Do you want to use the information from Primary Header? (if you get unsatisfactory results, please use another choice)",
    /* 30 */ u" Primary GPT Header information is used.",
    /* 31 */ u" Information from the Copy of GPT Header is used.",
    /* 32 */ u"Not all dynamic devices present on computer.",
    /* 33 */ u"completed",
    /* 34 */ u"stopped",
    /* 35 */ u"Search started on %s",
    /* 36 */ u"Search ~ [found %d items]",
    /* 37 */ u"Searching on %s ...",
    /* 38 */ u"Recovery started for %s [%s]",
    /* 39 */ u"%s already exists. Recovering to %s ...",
    /* 40 */ u"Recovery ~ for %s",
    /* 41 */ u"Recovered %s ...",
    /* 42 */ u"Image checking started",
    /* 43 */ u"Image checking ~",
    /* 44 */ u"Checking %s ...",
    /* 45 */ u"Checking %s of %s ...",
    /* 46 */ u"- error reading sector #%d",
    /* 47 */ u"- invalid check sum",
    /* 48 */ u"Enter next chunk name",  // unused: keeps the later indexes in place
    /* 49 */ u"Creating raw image of %s",
    /* 50 */ u"Image creating ~",
    /* 51 */ u"Saving image to %s ...",
    /* 52 */ u"Saving %s of %s ...",
    /* 53 */ u"Saving %s of %s ... (compression ratio: %d%)",
    /* 54 */ u"Critical error in compression. Process terminated.",
    /* 55 */ u"Image restoring started",
    /* 56 */ u"Image restoring ~",
    /* 57 */ u"Restored %s of %s ...",
    /* 58 */ u"Error locking drive %s",
    /* 59 */ u"Enter chunk #%d of image:",
    /* 60 */ u"Open VSS call has failed with error: %s.",  // unused: keeps the later indexes in place
    /* 61 */ u"Drive scan started on %s",
    /* 62 */ u"Drive scan ~",
    /* 63 */ u"Preparing to scan ...",
    /* 64 */ u"Searching unlinked items ...",
    /* 65 */ u"Analyzing found information ...",
    /* 66 */ u"Drive Scan processed %d of %d clusters [found %d unlinked folders]",
    /* 67 */ u"Drive Scan processed %d of %d sectors [found %d items]",
    /* 68 */ u"Device scan started on %s (%s)",
    /* 69 */ u"Device scan ~ [found %d partitions and %d files]",
    /* 70 */ u"Device scan ~ [found %d partitions]",
    /* 71 */ u"Scanning %s ...",
    /* 72 */ u"Processed %s of %s [found %d partitions and %d files]",
    /* 73 */ u"Processed %s of %s [found %d partitions]",
    /* 74 */ u"Clone device started",
    /* 75 */ u"Clone device ~",
    /* 76 */ u"Copied %s of %s ...",  // unused: keeps the later indexes in place
    /* 77 */ u"Drive wipe for %s started",  // unused: keeps the later indexes in place
    /* 78 */ u"Drive wipe ~",  // unused: keeps the later indexes in place
    /* 79 */ u"Pass %d (%s): Wiping files in %s ...",  // unused: keeps the later indexes in place
    /* 80 */ u"Pass %d (%s): Wiping free clusters ...",  // unused: keeps the later indexes in place
    /* 81 */ u"Kill for %s started",  // unused: keeps the later indexes in place
    /* 82 */ u"Kill ~",  // unused: keeps the later indexes in place
    /* 83 */ u"Pass %d (%s): Killed %s from %s",  // unused: keeps the later indexes in place
    /* 84 */ u"Verified %s from %s (%d% of all size)",  // unused: keeps the later indexes in place
    /* 85 */ u"Format started",
    /* 86 */ u"Format ~",
    /* 87 */ u"Formated ...",
    /* 88 */ u"Primary Boot Sector looks valid but Boot Sector Copy is not. Boot Sector Copy is replaced with Primary Boot Sector.",
    /* 89 */ u"Boot Sector Copy looks valid but Primary Boot Sector is not. Primary Boot Sector is replaced with Boot Sector Copy.",
    /* 90 */ u"Both Primary Boot Sector and Boot Sector Copy look invalid. Both Boot Sectors are replaced with Boot Sector Template.",
    /* 91 */ u"Find data started on %s",
    /* 92 */ u"Find data ~ [found %d points]",
    /* 93 */ u"Analyzing %s of %s ... [found %d points]",
    /* 94 */ u"Analiz Raid started",
    /* 95 */ u"Analiz Raid ~",
    /* 96 */ u"Analiz Raid: %d from %d ...",
};

// Returns the raw template, with placeholders and any "~" still in it; filling them is left to the
// caller. Rewording a text must keep the number and order of the placeholders of each kind,
// because values are matched by position: in text 7 the first "%d" is the start of the bad run and
// the second its end, so swapping them would report the range backwards. Some texts also carry a
// space at one edge, such as 19 and 20 at the end and 25 to 27 at the start; trimming it would run
// words together wherever the text is joined to another.
const char16_t* GetKernelMessage(uint32_t index)
{
    // The index is unsigned, so this one comparison covers both directions: a negative number
    // converted by a caller becomes a huge value and gets the empty text too. Index 96 is the last
    // row and 97 already gives the empty text, which a caller can't tell from a real message
    // except by its being empty. Either way the pointer refers to static storage: it needs no
    // release, stays valid for the whole run and may be read from several threads at once.
    return index < kKernelMessageCount ? kGeneralMessages[index] : u"";
}
