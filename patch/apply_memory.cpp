// The in-memory applier: old file, new file and patch all held in memory, diagnostics handed
// to the caller's sink.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "patch/add_bytes.h"
#include "patch/apply.h"
#include "patch/container.h"
#include "patch/format.h"
#include "patch/new_file.h"
#include "platform/files.h"
#include "platform/memory.h"

namespace vh::patch {
namespace {

// Formats a diagnostic for the caller's sink; without a sink it is dropped.
class Diagnostics {
  public:
    // Holds a reference to the sink, so the sink must outlive this object; each instance here
    // lives only inside one call.
    explicit Diagnostics(const DiagnosticSink& sink) : sink_(sink) {}

    __attribute__((format(printf, 2, 3))) void operator()(const char* format, ...) const {
        if (!sink_)
            return;
        char text[1024];
        va_list arguments;
        va_start(arguments, format);
        const int length = std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        // vsnprintf returns the full length even when it truncates, so a text longer than 1023
        // characters is cut to what the buffer holds.
        if (length > 0)
            sink_(std::string_view(text, std::min<size_t>(size_t(length), sizeof text - 1)));
    }

  private:
    const DiagnosticSink& sink_;
};

// The blocks must lie inside the patch, and N must be within reach: the diff cursor can read
// to the end of the patch and so can the extra cursor, so no patch yields more than both
// together. Checked before the new buffer is sized by N.
bool CheckLayout(const PatchHeader& header, int64_t length, const Diagnostics& report) {
    const int64_t diffStart = kPatchHeaderSize + header.controlLength;
    const int64_t extraStart = diffStart + header.diffLength;
    if (diffStart > length) {
        report("fseeko(%s, %lld)", "patchfile", static_cast<long long>(diffStart));
        return false;
    }
    if (extraStart > length) {
        report("fseeko(%s, %lld)", "patchfile", static_cast<long long>(extraStart));
        return false;
    }
    // Example: length 1000 with the diff block at 100 and the extra block at 600 allows N up to
    // 900 + 400 = 1300. Both differences are non-negative after the two checks above.
    if (header.newSize > (length - diffStart) + (length - extraStart)) {
        report("Corrupt patch\n");
        return false;
    }
    return true;
}

bool WriteNewFile(const platform::File& oldFile, const std::string& newPath, const uint8_t* data,
                  int64_t size, const Diagnostics& report) {
    platform::File file;
    // OpenNewFile compares the new path with the open old file, so a new path naming the old file
    // is refused without writing.
    switch (OpenNewFile(oldFile, newPath, file)) {
        case NewFileOpen::Opened:
            break;
        case NewFileOpen::SameAsOld:
            report("new file is the old file: %s", newPath.c_str());
            return false;
        case NewFileOpen::Failed:
            report("failed to write new file: %s", newPath.c_str());
            return false;
    }
    int64_t written = 0;
    while (written < size) {
        // Write may write fewer bytes than asked, so the loop resumes at the new offset; a zero or
        // negative result ends it.
        int64_t n = file.Write(data + written, static_cast<size_t>(size - written));
        if (n <= 0) {
            break;
        }
        written += n;
    }
    if (written == size) {
        return true;
    }
    if (written == 0) {
        report("failed to write to new file: %s", newPath.c_str());
    } else {
        report("failed to write to new file: %s, diff size(%u:%u)", newPath.c_str(),
               static_cast<unsigned>(written), static_cast<unsigned>(size));
    }
    return false;
}

}  // namespace

int32_t ApplyPatchToBuffer(const uint8_t* oldData, int64_t oldSize, uint8_t* newData,
                           int64_t newSize, const uint8_t* patch, int64_t length,
                           const DiagnosticSink& diagnostics) {
    const Diagnostics report(diagnostics);
    PatchHeader header;
    // The header is parsed here as well because this function is public and takes any buffer; N
    // must match the caller's newSize exactly.
    if (ParsePatchHeader(patch, length, header) != HeaderStatus::Ok) {
        report("Corrupt patch\n");
        return -1;
    }
    if (header.newSize != newSize) {
        report("Corrupt param of newsize\n");
        return -1;
    }
    if (!CheckLayout(header, length, report)) {
        return -1;
    }

    // Cursors into the patch: the control block follows the header, the diff block follows that,
    // and the extra block follows the diff block.
    int64_t control = kPatchHeaderSize;
    int64_t diff = kPatchHeaderSize + header.controlLength;
    int64_t extra = diff + header.diffLength;
    int64_t newPosition = 0;
    int64_t oldPosition = 0;
    while (newPosition < newSize) {
        ControlTriple t;
        // x may not pass the end of the new buffer or of the patch, so the copies below stay in
        // bounds.
        if (ReadControlTriple(patch, length, control, t) != TripleStatus::Ok ||
            t.x > newSize - newPosition || t.x > length - diff) {
            report("Corrupt patch\n");
            return -1;
        }
        // Old bytes exist for offsets [oldFrom, oldTo) of this run only.
        const int64_t oldFrom = std::clamp(-oldPosition, int64_t{0}, t.x);
        const int64_t oldTo = std::clamp(oldSize - oldPosition, oldFrom, t.x);
        uint8_t* out = newData + newPosition;
        const uint8_t* in = patch + diff;
        std::memcpy(out, in, static_cast<size_t>(oldFrom));
        if (oldTo > oldFrom) {
            AddBytes(out + oldFrom, in + oldFrom, oldData + oldPosition + oldFrom,
                     static_cast<size_t>(oldTo - oldFrom));
        }
        std::memcpy(out + oldTo, in + oldTo, static_cast<size_t>(t.x - oldTo));
        newPosition += t.x;
        oldPosition += t.x;
        diff += t.x;

        if (t.y > newSize - newPosition || t.y > length - extra) {
            report("Corrupt patch\n");
            return -1;
        }
        std::memcpy(newData + newPosition, patch + extra, static_cast<size_t>(t.y));
        newPosition += t.y;
        extra += t.y;
        // z moves only the old cursor and can be negative; its range is not checked here, and the
        // clamping above copes with any position.
        oldPosition += t.z;
    }
    // The loop stops once N bytes are written; any control triples left over are not read.
    return 0;
}

int32_t ApplyPatchInMemory(const std::string& oldPath, const std::string& newPath,
                           const std::string& patchPath, const DiagnosticSink& diagnostics) {
    const Diagnostics report(diagnostics);
    DecompressedPatch patch;
    {
        platform::File patchFile = platform::File::OpenForRead(patchPath);
        if (!patchFile.IsOpen() || ReadPatchContainer(patchFile, patch) != kContainerRead) {
            return -1;
        }
    }
    PatchHeader header;
    switch (ParsePatchHeader(patch.data(), patch.length, header)) {
        case HeaderStatus::TooShort:
            report("fread(%s)", patchPath.c_str());
            return -1;
        case HeaderStatus::Corrupt:
            report("Corrupt patch\n");
            return -1;
        case HeaderStatus::Ok:
            break;
    }

    // Read straight into a bulk buffer: no zero-filling first, and huge pages when offered.
    platform::File oldFile = platform::File::OpenForRead(oldPath);
    const std::optional<int64_t> oldSize = oldFile.Size();
    std::unique_ptr<uint8_t[]> oldData;
    if (oldSize) {
        // One byte more is allocated so an empty old file still asks for a non-zero buffer; a
        // short read drops the buffer and is reported as an unreadable old file.
        oldData = platform::AllocateBulk(static_cast<size_t>(*oldSize) + 1);
        if (oldData &&
            oldFile.ReadAt(oldData.get(), static_cast<size_t>(*oldSize), 0) != *oldSize) {
            oldData.reset();
        }
    }
    if (!oldData) {
        report("old file: %s", oldPath.c_str());
        return -1;
    }

    // The layout is checked before N sizes the new buffer, so a corrupt header cannot request more
    // than twice the patch length.
    if (!CheckLayout(header, patch.length, report)) {
        report("bapatch failed:");
        return -1;
    }
    std::unique_ptr<uint8_t[]> newData = platform::AllocateBulk(header.newSize + 1);
    if (!newData) {
        report("Failed to allocate memory for new");
        return -1;
    }
    if (ApplyPatchToBuffer(oldData.get(), *oldSize, newData.get(), header.newSize, patch.data(),
                           patch.length, diagnostics) != 0) {
        report("bapatch failed:");
        return -1;
    }
    // The new file is opened only after the whole output is built, so a failed apply leaves
    // newPath untouched.
    return WriteNewFile(oldFile, newPath, newData.get(), header.newSize, report) ? 0 : -1;
}

}  // namespace vh::patch
