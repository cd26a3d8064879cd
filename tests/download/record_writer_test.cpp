#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "download/record_writer.h"
#include "download/resume_file.h"
#include "platform/files.h"
#include "tests/support/temp_dir.h"

namespace vh::download {
namespace {

constexpr char kMd5[] = "0123456789abcdef0123456789abcdef";

std::string NameOf(const std::string& path) {
    return path.substr(path.rfind('/') + 1);
}

// Holds the writer's thread at its flush of one file until the test lets it go, and notes the
// order of flushes and record renames by file name (the layer names a flushed file by its
// resolved path).
class FlushGate {
  public:
    explicit FlushGate(std::string heldFile) : heldFile_(std::move(heldFile)) {
        platform::SetFileEventObserver(
            [this](platform::FileEvent kind, const std::string& path, const std::string& to) {
                std::unique_lock guard(lock_);
                if (kind == platform::FileEvent::SyncFile) {
                    events_.push_back("sync " + NameOf(path));
                    if (NameOf(path) == heldFile_) {
                        held_ = true;
                        changed_.notify_all();
                        changed_.wait(guard, [&] { return released_; });
                    }
                } else if (kind == platform::FileEvent::Rename) {
                    events_.push_back("record " + NameOf(to));
                }
            });
    }
    ~FlushGate() {
        Release();
        platform::SetFileEventObserver(nullptr);
    }
    void WaitUntilHeld() {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return held_; });
    }
    void Release() {
        std::lock_guard guard(lock_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> Events() {
        std::lock_guard guard(lock_);
        return events_;
    }

  private:
    std::string heldFile_;
    std::mutex lock_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
    std::vector<std::string> events_;
};

std::vector<RangeRecord> Read(const std::string& file, const std::string& record) {
    std::vector<RangeRecord> ranges;
    EXPECT_TRUE(LoadResumeRecord(file, record, kMd5, 100, ranges)) << record;
    return ranges;
}

// Each record follows the flush of its file; while a flush is under way, newer saves of a record
// replace the queued one, a forgotten save is never written, and Forget waits for the save in
// progress so the caller's own delete cannot be overtaken by it.
TEST(RecordWriterTest, RecordsFollowTheirFlushNewerSavesReplaceQueuedOnesAndForgetWaits) {
    test::TempDir tmp;
    std::vector<std::string> files, records;
    for (const char* name : {"a file #1.pak", "b 100%.pak", "c Löwe.pak"}) {
        files.push_back(tmp / name);
        records.push_back(tmp / (std::string("records/") + name + ".cfg"));
        ASSERT_TRUE(platform::File::CreateForWrite(files.back())
                        .WriteAll(std::string(100, 'x').data(), 100));
    }
    FlushGate gate(NameOf(files[0]));
    RecordWriter writer;
    writer.Save(files[0], records[0], kMd5, {{0, 40, 99}});
    gate.WaitUntilHeld();
    writer.Save(files[1], records[1], kMd5, {{0, 10, 99}});
    writer.Save(files[1], records[1], kMd5, {{0, 60, 99}});
    writer.Save(files[2], records[2], kMd5, {{0, 0, 99}});
    writer.Forget(records[2]);
    auto forgetting = std::async(std::launch::async, [&] { writer.Forget(records[0]); });
    EXPECT_EQ(forgetting.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout)
        << "Forget returned while the record was being written";
    gate.Release();
    forgetting.get();
    writer.Drain();

    EXPECT_EQ(Read(files[0], records[0]), (std::vector<RangeRecord>{{0, 40, 99}}));
    EXPECT_EQ(Read(files[1], records[1]), (std::vector<RangeRecord>{{0, 60, 99}}));
    EXPECT_FALSE(platform::PathExists(records[2]));
    std::vector<std::string> expected;
    for (int i : {0, 1})
        expected.insert(expected.end(),
                        {"sync " + NameOf(files[i]), "record " + NameOf(records[i])});
    EXPECT_EQ(gate.Events(), expected);
    EXPECT_TRUE(writer.TakeFailures().empty());
}

// A file that cannot be flushed gets no record, and the caller hears of it.
TEST(RecordWriterTest, NoRecordWithoutTheFlushAndTheFailureIsReported) {
    test::TempDir tmp;
    RecordWriter writer;
    writer.Save(tmp / "gone.pak", tmp / "gone.pak.cfg", kMd5, {{0, 0, 99}});
    writer.Settle(tmp / "gone.pak.cfg");
    EXPECT_FALSE(platform::PathExists(tmp / "gone.pak.cfg"));
    EXPECT_EQ(writer.TakeFailures(), std::vector<std::string>{tmp / "gone.pak"});
    EXPECT_TRUE(writer.TakeFailures().empty());
}

}  // namespace
}  // namespace vh::download
