#include "kernel/base/KernelMessages.h"

// The texts of the NTFS driver, its formatter and its recovery code.
static const char16_t* const kNtfsMessages[kNtfsMessageCount] = {
    /*  0 */ u"NTFS volume initialization failure",
    /*  1 */ u"Too many bad clusters (%d)",
    /*  2 */ u" MFT area ",  // unused: keeps the later indexes in place
    /*  3 */ u"and",  // unused: keeps the later indexes in place
    /*  4 */ u" files",  // unused: keeps the later indexes in place
    /*  5 */ u"Pass %d (%s): Wiping %s%s%sin %s ...",  // unused: keeps the later indexes in place
    /*  6 */ u"%d / %d MFT records (%d files, %d folders)",
    /*  7 */ u"Folders tree generation ...",
    /*  8 */ u"Error (%s) reading MFT record %d on %s.",  // unused: keeps the later indexes in place
    /*  9 */ u"Error (%s) writing MFT record %d on %s.",  // unused: keeps the later indexes in place
    /* 10 */ u"Error (%s) writing MFT record %d to mirror on %s.",  // unused: keeps the later indexes in place
    /* 11 */ u"Drive %s has errors in %s and can not be verified securely.",  // unused: keeps the later indexes in place
    /* 12 */ u"Verifying is discarded for MFT record %d on %s.",  // unused: keeps the later indexes in place
    /* 13 */ u"Wiping is discarded for MFT record %d on %s.",  // unused: keeps the later indexes in place
    /* 14 */ u"Drive %s has errors in %s and can not be wiped securely.",  // unused: keeps the later indexes in place
    /* 15 */ u"File <%s> reading error. Code error %x, offset %x",
    /* 16 */ u"Could not load EFS Backup API. Windows 2000 or newer is required",
    /* 17 */ u"EFS Backup API is not initialised. Unable to create file %s",
    /* 18 */ u"Encrypted file <%s> write error. Code %x",
    /* 19 */ u"Compressed files can not be written in this version",
    /* 20 */ u"File %s recovery unknown error",
    /* 21 */ u"$MFT will be verified beyond the existed bounds (%d) up to %d records",
    /* 22 */ u"MFT records scan fault",
    /* 23 */ u"Verifying drive %s",
    /* 24 */ u"Verifying drive information",
    /* 25 */ u"Drive verification has been completed",
    /* 26 */ u"MFT rec.#%X, $DATA attr VCNs=%X (%X was expected)",  // unused: keeps the later indexes in place
    /* 27 */ u"MFT #%X attribute list error",  // unused: keeps the later indexes in place
    /* 28 */ u"MFT #%X resident attribute list refers to wrong record #%X",  // unused: keeps the later indexes in place
    /* 29 */ u"MFT #%X unknown compression unit value",  // unused: keeps the later indexes in place
    /* 30 */ u"NTFS drive is verifying...",
    /* 31 */ u"NTFS drive verifying process ",
    /* 32 */ u"Stage #%d ",
};

const char16_t* GetNtfsMessage(uint32_t index)
{
    return index < kNtfsMessageCount ? kNtfsMessages[index] : u"";
}
