#pragma once
// Why a drive scan data file was not loaded (Drive::LoadScanData): the
// part of the file that failed, for the message that says so.
#include <cstdint>

enum class ScanDataFault : uint8_t {
    None = 0,
    Unreadable,   // the file cannot be opened, or it ends inside its header
    NotScanData,  // the header is not that of drive scan data
    OtherDisk,    // written on a disk of another geometry
    NoRecord,     // it holds no record of this volume (or one of another first)
    CutRecord,    // it ends inside a volume's record
    DamagedState, // the volume's record is there, its saved state cannot be read
};
