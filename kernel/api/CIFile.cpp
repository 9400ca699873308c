/*
 * Gives callers a file's properties, extents, recovery and contents by asking its entry.
 * Whole-file calls and stream calls meet in the same entry methods, told apart by a stream index,
 * and ReadData is ReadStream on stream 0. ReadStream keeps its handle between calls, so repeated
 * reads of one stream open it once.
 */
#include "kernel/api/CIFile.h"

#include "kernel/api/CIFolder.h"
#include "kernel/base/CKProgress.h"
#include "kernel/base/ErrorText.h"
#include "kernel/base/Events.h"
#include "kernel/base/KernelMessages.h"

uint64_t CIFile::GetSize() { return m_entry->size; }

Folder* CIFile::GetParent()
{
    CKEntry* parent = m_entry->GetParent();
    return parent ? new CIFolder(parent) : nullptr;
}

// Index -1 asks for the entry as a whole; RecoverStream passes a stream's own index instead.
uint8_t CIFile::Recover(const CKString& target) { return m_entry->Recover(-1, target, false, false); }

bool CIFile::GetExtents(tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts)
{
    return m_entry->GetExtents(0, firstClusters, clusterCounts);
}

bool CIFile::ReadData(uint64_t offset, uint32_t maxLength, tVECTOR<unsigned char>& data)
{
    return ReadStream(0, offset, maxLength, data);
}

uint32_t CIFile::GetStreamCount() { return m_entry->GetStreamCount(); }

CKString CIFile::GetStreamName(uint32_t index) { return m_entry->GetStreamName(index); }

uint64_t CIFile::GetStreamSize(uint32_t index) { return m_entry->GetStreamSize(index); }

uint64_t CIFile::GetStreamAllocatedSize(int32_t index) { return m_entry->GetAllocatedSize(index); }

bool CIFile::GetStreamExtents(int32_t index, tVECTOR<uint64_t>& firstClusters, tVECTOR<uint64_t>& clusterCounts)
{
    return m_entry->GetExtents(index, firstClusters, clusterCounts);
}

uint8_t CIFile::RecoverStream(int32_t index, const CKString& target)
{
    return m_entry->Recover(index, target, false, false);
}

bool CIFile::ReadStream(int32_t index, uint64_t offset, uint32_t maxLength, tVECTOR<unsigned char>& data)
{
    const uint64_t streamSize = m_entry->GetStreamSize(index < 0 ? 0 : static_cast<uint32_t>(index));
    uint32_t count = 0;
    // The length is cut to what the stream still holds: 1000 bytes, offset 900 and maxLength 200
    // give 100. An offset past the end leaves count at 0, which is no error.
    if (offset <= streamSize) {
        const uint64_t left = streamSize - offset;
        const uint32_t capped = left > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(left);
        count = maxLength < capped ? maxLength : capped;
    }
    if (!data.SetSize(count))
        return false;
    if (!m_handle || m_handleStream != index) {
        // The new handle is opened before reset closes the old one. If opening fails, the stored
        // stream returns to -1 and the next call tries again.
        m_handle.reset(m_entry->OpenHandle(index));
        m_handleStream = m_handle ? index : -1;
    }
    if (!m_handle)
        return false;

    bool ok = true;
    bool skipErrors = false;
    const uint32_t blockSize = data.GetBlockSize();
    uint32_t done = 0;
    // The vector is filled block by block: 150000 bytes with 65536-byte blocks are read as 65536,
    // 65536 and 18928.
    for (uint16_t block = 0; done < count; ++block) {
        const uint32_t piece = count - done < blockSize ? count - done : blockSize;
        for (;;) {
            const uint16_t error = m_handle->Read(offset + done, piece, data.GetBlock(block));
            if (error == 0)
                break;
            if (skipErrors) {
                ok = false;
                break;
            }
            CKString text(GetKernelMessage(KernelMsg::ReadFileError));
            text.FormatStr(GetErrorText(error));
            text.FormatStr(m_entry->GetName());
            const uint8_t answer = GetKernelProgress().AskError(
                ErrorClass::FileRead, text,
                ErrorAnswer::Abort | ErrorAnswer::Retry | ErrorAnswer::Ignore | ErrorAnswer::IgnoreAll);
            if (answer == ErrorAnswer::Retry)
                continue;
            if (answer == ErrorAnswer::Abort)
                return false;
            // Ignore skips this piece and asks again at the next failure; IgnoreAll silences later
            // failures of this call. Either way the call goes on but returns false.
            skipErrors = answer == ErrorAnswer::IgnoreAll;
            ok = false;
            break;
        }
        done += piece;
    }
    return ok;
}
