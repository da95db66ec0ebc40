// Encode jobs whose bands are made by a band function: outputs and the
// temporary file, bands, timed ticks with pause, resume and cancel,
// progress, and the EXIF of JPEG outputs.
#include "Pixolet/imaging/encode_job.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Pixolet/codec/exif_reader.h"
#include "Pixolet/codec/ijg_decoder.h"
#include "Pixolet/codec/ijg_encoder.h"
#include "Pixolet/framework/component_manager.h"
#include "Pixolet/framework/file.h"
#include "Pixolet/imaging/block_pool_registry.h"
#include "encode_job_support.h"
#include "platform/devctl/clock.h"
#include "tests/support/jpeg/jpeg_fixtures.h"

namespace {

using encodetest::BandLog;
using encodetest::FillBand;
using encodetest::Pattern;
using encodetest::ReadFileBytes;
using encodetest::StreamBytes;

constexpr WCHAR kTarget[] = u"\\photo.jpg";
constexpr WCHAR kTemp[] = u"\\photo.jpg.tmp";

// Collects every result in order, so a test also sees a completion reported twice.
struct Completion {
  std::vector<ResultCode> results;
};
void OnComplete(ResultCode result, int32_t zero, void* user) {
  EXPECT_EQ(zero, 0);
  static_cast<Completion*>(user)->results.push_back(result);
}

// Its own address is stored in the first bytes of block, which is how OnProgress finds the log
// without a user pointer.
struct ProgressLog {
  std::vector<int32_t> percents;
  int32_t answerAt = -1;  // percent at which `answer` is given
  int32_t answer = 0;
  uint8_t block[kEncodeProgressBlockBytes] = {};
};
int32_t OnProgress(int32_t percent, void* block) {
  // The job hands over its own copy of the 32-byte block; the log lies
  // in front of the copied bytes' source, found through the first word.
  ProgressLog* log = nullptr;
  std::memcpy(&log, block, sizeof log);
  log->percents.push_back(percent);
  EXPECT_NE(block, static_cast<void*>(log->block));
  // The answer is given only when the reported percent equals answerAt exactly, so answerAt must
  // be a value the band heights really produce.
  return percent == log->answerAt ? log->answer : 0;
}

// Runs jobs with the real JPEG encoder, a 16 MiB budget and a device clock that the test moves by
// hand. BeginStream or BeginFile comes first, then RunAtOnce or RunTimed, then EncodeJob_End;
// timed jobs advance only inside Step.
class EncodeJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // With rate 0 the clock stands still between calls of Step, so the ticks don't depend on how
    // fast the test machine is. TearDown sets the rate back to 1 for the tests that follow.
    DevCtl_SetClockRate(0);
    ASSERT_EQ(MemBudget_Create(nullptr, 1 << 24, 0, &budget_), kResultOk);
    ASSERT_EQ(ComponentManager_Create(nullptr, &manager_), kResultOk);
    ComponentManager_Register(manager_, kComponentIjgDecoder, kMainTypeDecoder, kSubTypeJpeg, 3, IjgDecoderComp_Create);
    ComponentManager_Register(manager_, kComponentIjgEncoder, kMainTypeEncoder, kSubTypeJpeg, 3, IjgEncoderComp_Create);
    ASSERT_EQ(BlockPool_CreateWithRegistry(manager_, &pool_), kResultOk);
    ASSERT_EQ(EncodeJob_Create(budget_, &job_), kResultOk);
    memory_ = Stream_OpenMemory(nullptr, 0);
    // FillBand reads the output size from this job and pauses it, so log_.job must be set again
    // whenever job_ is recreated.
    log_.job = job_;
  }
  void TearDown() override {
    // job_ is null here when a test has destroyed the job itself. The job goes before the pool,
    // the manager and the check of the budget, because it uses all three.
    EncodeJob_Destroy(job_);
    Stream_Close(memory_);
    BlockPool_Destroy(pool_);
    ComponentManager_Destroy(manager_);
    EXPECT_EQ(budget_->used, 0) << "every budget block was given back";
    MemBudget_Destroy(budget_);
    DevCtl_SetClockRate(1);
  }

  // Moves the device clock on and dispatches the timers that became due.
  static void Step(DWORD ms) {
    // The clock jumps by the whole amount before any message is dispatched, so a tick sees the
    // time at the end of the step.
    DevCtl_StepClock(ms);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }

  ResultCode BeginStream(int32_t width, int32_t height, int32_t bits = 24) {
    // The type is given outright because a stream has no name to take an extension from.
    target_ = EncodeTarget{nullptr, memory_, kFileTypeJpeg, width, height, bits, 0, {0, 0}};
    return EncodeJob_Begin(job_, nullptr, 90, &target_, 16, kEncodeFlagsBlank, pool_, nullptr, nullptr);
  }
  ResultCode BeginFile(const WCHAR* name, int32_t width, int32_t height, ExifOutputState* exif = nullptr,
                       int32_t bits = 24) {
    // The type is left 0 and comes from the extension of the name, which is why an unknown
    // extension is refused.
    target_ = EncodeTarget{name, nullptr, 0, width, height, bits, 0, {0, 0}};
    return EncodeJob_Begin(job_, nullptr, 90, &target_, 16, kEncodeFlagsBlank, pool_, exif, nullptr);
  }
  EncodeJobCallbacks Callbacks() {
    return EncodeJobCallbacks{FillBand, &log_, nullptr, nullptr, OnComplete, &completion_};
  }
  ResultCode RunAtOnce() {
    const EncodeJobCallbacks callbacks = Callbacks();
    // The same 50 ms and 96 rows as in RunTimed, though a job run at once makes all its bands
    // inside this call and needs no tick.
    return EncodeJob_Run(job_, &callbacks, 50, 96, kEncodeRunAtOnce);
  }
  ResultCode RunTimed(ProgressLog* progress = nullptr) {
    // A copy of the shared callbacks, to which the progress pair is added only on request.
    EncodeJobCallbacks callbacks = Callbacks();
    if (progress) {
      ProgressLog* self = progress;
      // Puts the log's address at the start of the block. The job passes on a copy of the block,
      // and the address inside the copy still leads to the log, which must therefore live until
      // the job has ended.
      std::memcpy(progress->block, &self, sizeof self);
      callbacks.progress = OnProgress;
      callbacks.progressBlock = progress->block;
    }
    return EncodeJob_Run(job_, &callbacks, 50, 96, kEncodeRunTimed);
  }
  // The output decoded by libjpeg matches the pattern the bands were made of.
  static void ExpectPattern(const std::vector<uint8_t>& jpeg, int32_t width, int32_t height) {
    jpegfix::Image decoded;
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(jpegfix::DecodeBgr(jpeg, &decoded));
    ASSERT_EQ(decoded.width, width);
    ASSERT_EQ(decoded.height, height);
    int worst = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        for (int c = 0; c < 3; ++c)
          worst = std::max(worst, std::abs(decoded.At(x, y)[c] - Pattern(x, y, width, height, c)));
    // JPEG is lossy, so the largest error of any channel is held to a limit instead of asking for
    // equal bytes.
    EXPECT_LE(worst, 12);
  }
  static void WriteOldTarget() {
    Stream* s = Stream_OpenFile(kTarget, kOpenWrite);
    ASSERT_NE(s, nullptr);
    Stream_Write(s, "old", 3);
    Stream_Close(s);
  }

  MemBudget* budget_ = nullptr;
  ComponentManager* manager_ = nullptr;
  BlockPool* pool_ = nullptr;
  EncodeJob* job_ = nullptr;
  Stream* memory_ = nullptr;
  EncodeTarget target_{};
  BandLog log_;
  Completion completion_;
};

// ---- Begin ------------------------------------------------------------------

TEST_F(EncodeJobTest, BeginRefusesTargetsItCannotWrite) {
  // Each case breaks one thing and keeps the rest valid, so the expected result can come only from
  // that one. 65536 is the first height that no longer fits in 16 bits.
  struct Case {
    const char* what;
    const WCHAR* name;
    int32_t width, height, bits;
    ResultCode expected;
  } cases[] = {
      {"no width", kTarget, 0, 8, 24, kResultBadArgument},
      {"too high", kTarget, 8, 65536, 24, kResultBadArgument},
      {"16 bits", kTarget, 8, 8, 16, kResultBadArgument},
      {"unknown extension", u"\\photo.xyz", 8, 8, 24, kResultNotSupported},
      {"folder missing", u"\\no such folder\\photo.jpg", 8, 8, 24, kResultOpenFailed},
  };
  for (const Case& c : cases) {
    // The cases share one job without calling End: a refused Begin leaves the job ready for
    // another.
    EXPECT_EQ(BeginFile(c.name, c.width, c.height, nullptr, c.bits), c.expected) << c.what;
    // A refused target must not leave a temporary file behind, whichever check refused it.
    EXPECT_EQ(File_Exists(kTemp), 0) << c.what;
    EXPECT_EQ(File_Exists(u"\\photo.xyz.tmp"), 0) << c.what;
  }
  EXPECT_EQ(EncodeJob_Begin(nullptr, nullptr, 90, &target_, 16, kEncodeFlagsBlank, pool_, nullptr, nullptr),
            kResultBadArgument);
  EXPECT_EQ(EncodeJob_Begin(job_, nullptr, 90, nullptr, 16, kEncodeFlagsBlank, pool_, nullptr, nullptr),
            kResultBadArgument);
  // The refused calls above do not count as begun, so the band option is still turned down.
  EXPECT_EQ(EncodeJob_SetBandOption(job_, kEncodeRenderNearest), kResultBadArgument) << "not begun";
}

TEST_F(EncodeJobTest, JobsWithoutADecoderSourceBecomeReencodeJobsOfPackedRows) {
  target_ = EncodeTarget{nullptr, memory_, kFileTypeJpeg, 8, 8, 24, 0, {0, 0}};
  EXPECT_EQ(EncodeJob_Begin(job_, nullptr, 90, &target_, 16, 0x214, pool_, nullptr, nullptr), kResultOk)
      << "without a decoder-backed source every job becomes kind 4";
  // Begin settles the flags itself: whatever value was passed in, the job holds kEncodeFlagsBlank
  // afterwards.
  EXPECT_EQ(job_->flags, kEncodeFlagsBlank);
}

// ---- The file target and its temporary file ----------------------------------

TEST_F(EncodeJobTest, TemporaryFileBecomesTheTargetOnlyOnCommit) {
  // kDestroyOnly drops the job without calling EncodeJob_End, as a caller that gives up would.
  enum Ending { kCommit, kNoCommit, kDestroyOnly };
  struct Case {
    const char* what;
    Ending ending;
    bool targetExists;
  } cases[] = {
      {"commit onto a new target", kCommit, false},         {"commit replaces the old target", kCommit, true},
      {"no commit keeps the old target", kNoCommit, true},  {"no commit makes no target", kNoCommit, false},
      {"destroy keeps the old target", kDestroyOnly, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have left a committed or an old target, and each case must start from
    // its own state.
    File_Delete(kTarget);
    if (c.targetExists) WriteOldTarget();
    // A kDestroyOnly case leaves job_ null, so any case placed after one needs a new job, and the
    // log must point at it.
    if (!job_) {
      ASSERT_EQ(EncodeJob_Create(budget_, &job_), kResultOk);
      log_.job = job_;
    }
    log_.bands.clear();
    ASSERT_EQ(BeginFile(kTarget, 48, 40), kResultOk);
    EXPECT_EQ(File_Exists(kTemp), 1) << "written under the temporary name";
    ASSERT_EQ(RunAtOnce(), kResultOk);
    // ReadFileBytes answers an empty vector for a file that cannot be opened, so an empty value
    // stands for no target.
    const std::vector<uint8_t> before = c.targetExists ? std::vector<uint8_t>{'o', 'l', 'd'} : std::vector<uint8_t>{};
    // All rows are encoded by now, yet the target still holds its old bytes: only End with commit
    // 1 puts the new file in its place.
    EXPECT_EQ(ReadFileBytes(kTarget), before);
    if (c.ending == kDestroyOnly) {
      EncodeJob_Destroy(job_);
      job_ = nullptr;
    } else {
      EXPECT_EQ(EncodeJob_End(job_, c.ending == kCommit ? 1 : 0), kResultOk);
    }
    EXPECT_EQ(File_Exists(kTemp), 0);
    if (c.ending == kCommit) {
      ExpectPattern(ReadFileBytes(kTarget), 48, 40);
    } else {
      EXPECT_EQ(File_Exists(kTarget), c.targetExists ? 1 : 0);
      EXPECT_EQ(ReadFileBytes(kTarget), before);
    }
  }
}

TEST_F(EncodeJobTest, OutputModeThreeWritesTheCallersStreamAsJpeg) {
  // The name and the type both say BMP, but kEncodeOutputCallersStream overrules them: the output
  // is a JPEG in memory_, and even the commit below creates no file.
  target_ = EncodeTarget{u"\\picture.bmp", memory_, kFileTypeBmp, 32, 24, 24, kEncodeOutputCallersStream, {0, 0}};
  ASSERT_EQ(EncodeJob_Begin(job_, nullptr, 90, &target_, 16, kEncodeFlagsBlank, pool_, nullptr, nullptr), kResultOk);
  ASSERT_EQ(RunAtOnce(), kResultOk);
  ASSERT_EQ(EncodeJob_End(job_, 1), kResultOk);
  EXPECT_EQ(File_Exists(u"\\picture.bmp"), 0);
  EXPECT_EQ(File_Exists(u"\\picture.bmp.tmp"), 0);
  ExpectPattern(StreamBytes(memory_), 32, 24);
}

// ---- Bands --------------------------------------------------------------------

TEST_F(EncodeJobTest, BandsAreSixteenRowsAndTheLastOneTheRest) {
  // Bands start at multiples of 16 and the last one takes what is left: 40 rows are 16 + 16 + 8,
  // and 17 rows are 16 + 1.
  struct Case {
    int32_t height;
    std::vector<std::pair<int32_t, int32_t>> bands;  // first row, rows
  } cases[] = {
      {40, {{0, 16}, {16, 16}, {32, 8}}},
      {16, {{0, 16}}},
      {17, {{0, 16}, {16, 1}}},
      {1, {{0, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    log_.bands.clear();
    // Each case gets an empty stream, so that the bytes decoded below are from this case alone.
    Stream_Close(memory_);
    memory_ = Stream_OpenMemory(nullptr, 0);
    ASSERT_EQ(BeginStream(100, c.height), kResultOk);
    ASSERT_EQ(RunAtOnce(), kResultOk);
    EXPECT_EQ(log_.bands, c.bands);
    EXPECT_EQ(log_.rowKind, int32_t{kEncodeRowsPacked});
    EXPECT_EQ(log_.planeCount, 1);
    ASSERT_EQ(EncodeJob_End(job_, 0), kResultOk);
    jpegfix::Image decoded;
    std::vector<uint8_t> bytes = StreamBytes(memory_);
    ASSERT_TRUE(jpegfix::DecodeBgr(bytes, &decoded));
    EXPECT_EQ(decoded.height, c.height);
    EXPECT_TRUE(completion_.results.empty()) << "jobs run at once report no completion";
  }
}

TEST_F(EncodeJobTest, GreyOutputCarriesTheBandsGreyRows) {
  // With 8 bits the plane is grey, so FillBand writes channel 3 of the pattern, the mean of the
  // two ramps, one byte per pixel.
  ASSERT_EQ(BeginStream(40, 24, 8), kResultOk);
  ASSERT_EQ(RunAtOnce(), kResultOk);
  ASSERT_EQ(EncodeJob_End(job_, 0), kResultOk);
  jpegfix::Image decoded;
  ASSERT_TRUE(jpegfix::DecodeGrey(StreamBytes(memory_), &decoded));
  ASSERT_EQ(decoded.width, 40);
  int worst = 0;
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 40; ++x) worst = std::max(worst, std::abs(decoded.At(x, y)[0] - Pattern(x, y, 40, 24, 3)));
  EXPECT_LE(worst, 10);
}

TEST_F(EncodeJobTest, FailingBandStopsAJobRunAtOnceAndLeavesNoTarget) {
  WriteOldTarget();
  // 64 rows make four bands. Band 0 succeeds and band 1 fails, so two are logged and the last two
  // are never asked for.
  log_.failAtBand = 1;
  log_.failWith = 0x77;
  ASSERT_EQ(BeginFile(kTarget, 16, 64), kResultOk);
  EXPECT_EQ(RunAtOnce(), 0x77);
  EXPECT_EQ(log_.bands.size(), 2u);
  // Commit is asked for here, but a job that failed answers its error again, deletes the temporary
  // file and keeps the old target.
  EXPECT_EQ(EncodeJob_End(job_, 1), 0x77) << "an unfinished job hands nothing over";
  EXPECT_EQ(ReadFileBytes(kTarget), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(File_Exists(kTemp), 0);
}

TEST_F(EncodeJobTest, RunModesOtherThanTimedRefusePauseResumeAndCancel) {
  ASSERT_EQ(BeginStream(16, 16), kResultOk);
  ASSERT_EQ(RunAtOnce(), kResultOk);
  // Pause, resume and cancel act between ticks, which a job run at once does not have, so all
  // three are refused even though the job is still begun.
  EXPECT_EQ(EncodeJob_Pause(job_), kResultNotSupported);
  EXPECT_EQ(EncodeJob_Resume(job_), kResultNotSupported);
  EXPECT_EQ(EncodeJob_Cancel(job_), kResultNotSupported);
  const EncodeJobCallbacks callbacks = Callbacks();
  EXPECT_EQ(EncodeJob_Run(job_, &callbacks, 50, 96, kEncodeRunRefused), kResultNotSupported);
  // No rows per tick would mean a timed job that never gets on, so 0 is a bad argument.
  EXPECT_EQ(EncodeJob_Run(job_, &callbacks, 50, 0, kEncodeRunTimed), kResultBadArgument);
  EXPECT_EQ(EncodeJob_Pause(nullptr), kResultBadArgument);
  EXPECT_EQ(EncodeJob_Run(nullptr, &callbacks, 50, 96, 0), kResultBadArgument);
  EXPECT_EQ(EncodeJob_End(nullptr, 1), kResultBadArgument);
}

// ---- Timed jobs -----------------------------------------------------------------

TEST_F(EncodeJobTest, TimedJobEncodesRowsPerTickAndReportsEveryBand) {
  ProgressLog progress;
  ASSERT_EQ(BeginStream(24, 200), kResultOk);
  ASSERT_EQ(RunTimed(&progress), kResultOk);
  EXPECT_TRUE(log_.bands.empty()) << "nothing before the first tick";
  // One millisecond short of the 50 ms interval, so no tick is due yet.
  Step(49);
  EXPECT_TRUE(log_.bands.empty());
  // 200 rows are twelve bands of 16 and one of 8. A tick takes 96 rows, which is 96 / 16 = 6
  // bands, so the totals are 6, 12 and 13.
  const size_t bandsAfterTick[] = {6, 12, 13};  // 96, 96 and 8 rows
  for (size_t expected : bandsAfterTick) {
    Step(50);
    EXPECT_EQ(log_.bands.size(), expected);
  }
  // Nothing may run after the end: no further band, and still a single completion.
  Step(500);
  EXPECT_EQ(log_.bands.size(), 13u);
  EXPECT_EQ(completion_.results, std::vector<ResultCode>{kResultOk});
  std::vector<int32_t> percents;
  // Each band adds 16 * 100 / 200 = 8 percent: twelve full bands give 8 to 96, and the short last
  // one brings 100. That makes thirteen reports, one per band.
  for (int32_t p = 8; p <= 96; p += 8) percents.push_back(p);
  percents.push_back(100);
  EXPECT_EQ(progress.percents, percents);
  ASSERT_EQ(EncodeJob_End(job_, 0), kResultOk);
  ExpectPattern(StreamBytes(memory_), 24, 200);
}

TEST_F(EncodeJobTest, PauseEndsTheTickAtTheNextBandAndResumeContinues) {
  // The pause comes from inside the third band, in the middle of a tick that would otherwise make
  // six.
  log_.pauseAtBand = 2;
  ASSERT_EQ(BeginStream(24, 200), kResultOk);
  ASSERT_EQ(RunTimed(), kResultOk);
  Step(50);
  EXPECT_EQ(log_.bands.size(), 3u) << "the band being made is finished";
  EXPECT_EQ(completion_.results, std::vector<ResultCode>{kResultPaused});
  EXPECT_EQ(job_->state, kEncodeStatePaused);
  // Pausing a paused job succeeds and changes nothing; no second completion is recorded.
  EXPECT_EQ(EncodeJob_Pause(job_), kResultOk);
  Step(500);
  EXPECT_EQ(log_.bands.size(), 3u) << "a paused job arms no tick";
  ASSERT_EQ(EncodeJob_Resume(job_), kResultOk);
  EXPECT_EQ(EncodeJob_Resume(job_), kResultOk) << "running already";
  // Ten bands are left and a tick makes at most six, so two ticks are enough; the other steps show
  // that nothing follows.
  for (int i = 0; i < 4; ++i) Step(50);
  EXPECT_EQ(completion_.results, (std::vector<ResultCode>{kResultPaused, kResultOk}));
  ASSERT_EQ(log_.bands.size(), 13u);
  // The first rows run on without a gap or a repeat, so resuming went on at band 3 and did not
  // make the last band again.
  for (size_t i = 0; i < log_.bands.size(); ++i) EXPECT_EQ(log_.bands[i].first, static_cast<int32_t>(16 * i));
  ASSERT_EQ(EncodeJob_End(job_, 0), kResultOk);
  ExpectPattern(StreamBytes(memory_), 24, 200);
}

TEST_F(EncodeJobTest, CancelWhilePausedReportsAtOnceAndLeavesNoTarget) {
  WriteOldTarget();
  log_.pauseAtBand = 0;
  ASSERT_EQ(BeginFile(kTarget, 24, 200), kResultOk);
  ASSERT_EQ(RunTimed(), kResultOk);
  Step(50);
  ASSERT_EQ(completion_.results, std::vector<ResultCode>{kResultPaused});
  // A paused job has no tick that could notice a request, so Cancel reports the completion itself;
  // there is no Step before the next check.
  ASSERT_EQ(EncodeJob_Cancel(job_), kResultOk);
  EXPECT_EQ(completion_.results, (std::vector<ResultCode>{kResultPaused, kResultCancelled}));
  // Cancelled is final.
  EXPECT_EQ(EncodeJob_Resume(job_), kResultBadArgument);
  EXPECT_EQ(EncodeJob_Pause(job_), kResultBadArgument);
  // A second cancel is accepted but reports nothing more, as the count of two completions below
  // shows.
  EXPECT_EQ(EncodeJob_Cancel(job_), kResultOk);
  Step(500);
  EXPECT_EQ(completion_.results.size(), 2u);
  // End answers the cancellation even though commit is 1, and the old target stays.
  EXPECT_EQ(EncodeJob_End(job_, 1), kResultCancelled);
  EXPECT_EQ(ReadFileBytes(kTarget), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(File_Exists(kTemp), 0);
}

TEST_F(EncodeJobTest, CancelOfARunningJobStopsAtTheNextBand) {
  ASSERT_EQ(BeginStream(24, 200), kResultOk);
  ASSERT_EQ(RunTimed(), kResultOk);
  // The first tick makes bands 0 to 5, and the job is then waiting for its next tick.
  Step(50);
  ASSERT_EQ(EncodeJob_Cancel(job_), kResultOk);
  EXPECT_TRUE(completion_.results.empty()) << "only a request until the next band";
  Step(50);
  // The request is seen only after a band: the second tick still makes band 6, the seventh, and
  // then stops.
  EXPECT_EQ(log_.bands.size(), 7u);
  EXPECT_EQ(completion_.results, std::vector<ResultCode>{kResultCancelled});
  EXPECT_EQ(job_->state, kEncodeStateStopped);
  Step(500);
  EXPECT_EQ(log_.bands.size(), 7u);
}

TEST_F(EncodeJobTest, ProgressAnswersPauseOrStopTheJob) {
  // The value answered by the progress function is also the completion's result. kResultPaused
  // leaves a job that can be resumed; the other nonzero answer, 1, stops it for good.
  struct Case {
    int32_t answer;
    int32_t state;
    ResultCode resume;
  } cases[] = {
      {kResultPaused, kEncodeStatePaused, kResultOk},
      {1, kEncodeStateStopped, kResultBadArgument},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    log_.bands.clear();
    completion_ = Completion{};
    ProgressLog progress;
    // 16 percent is 32 of the 200 rows, reported after the second band, so exactly two bands are
    // logged.
    progress.answerAt = 16;
    progress.answer = c.answer;
    ASSERT_EQ(BeginStream(24, 200), kResultOk);
    ASSERT_EQ(RunTimed(&progress), kResultOk);
    Step(50);
    EXPECT_EQ(log_.bands.size(), 2u);
    EXPECT_EQ(completion_.results, std::vector<ResultCode>{c.answer});
    EXPECT_EQ(job_->state, c.state);
    EXPECT_EQ(EncodeJob_Resume(job_), c.resume);
    // Neither job has finished, yet End answers kResultOk because no commit is asked for. It must
    // come before progress goes out of scope, since the job's block still holds that log's
    // address.
    ASSERT_EQ(EncodeJob_End(job_, 0), kResultOk);
  }
}

TEST_F(EncodeJobTest, FailingBandOfATimedJobIsReportedByCompletion) {
  WriteOldTarget();
  // Band 7 is the second band of the second tick: the first tick makes bands 0 to 5 and must
  // report nothing, the second makes 6 and then fails at 7.
  log_.failAtBand = 7;
  log_.failWith = 0x55;
  ASSERT_EQ(BeginFile(kTarget, 24, 200), kResultOk);
  ASSERT_EQ(RunTimed(), kResultOk);
  Step(50);
  EXPECT_TRUE(completion_.results.empty());
  Step(50);
  EXPECT_EQ(completion_.results, std::vector<ResultCode>{0x55});
  Step(500);
  // Eight bands, 0 to 7, and a failed job arms no further tick.
  EXPECT_EQ(log_.bands.size(), 8u);
  EXPECT_EQ(EncodeJob_End(job_, 1), 0x55);
  EXPECT_EQ(ReadFileBytes(kTarget), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(File_Exists(kTemp), 0);
}

// Keeps the calls in order, so that the report from End and the one from Destroy can be told
// apart.
struct StatusLog {
  std::vector<std::pair<int32_t, int32_t>> calls;
};
void OnStatus(int32_t percent, int32_t state, void* user) {
  static_cast<StatusLog*>(user)->calls.push_back({percent, state});
}

TEST_F(EncodeJobTest, StatusIsReportedWhenTheJobEndsAndWhenItIsDestroyed) {
  StatusLog status;
  // Set before Begin and still in force after End, since the later Destroy reports through it too.
  ASSERT_EQ(EncodeJob_SetStatusCallback(job_, OnStatus, &status), kResultOk);
  ASSERT_EQ(BeginStream(8, 8), kResultOk);
  ASSERT_EQ(RunAtOnce(), kResultOk);
  ASSERT_EQ(EncodeJob_End(job_, 0), kResultOk);
  EXPECT_EQ(status.calls, (std::vector<std::pair<int32_t, int32_t>>{{100, 3}}));
  EncodeJob_Destroy(job_);
  job_ = nullptr;
  // Destroying an ended job repeats its last percent and state; it does not start again from 0.
  EXPECT_EQ(status.calls, (std::vector<std::pair<int32_t, int32_t>>{{100, 3}, {100, 3}}));
}

// ---- EXIF ---------------------------------------------------------------------------

class EncodeJobExifTest : public EncodeJobTest {
 protected:
  void SetUp() override {
    EncodeJobTest::SetUp();
    std::memset(&record_, 0, sizeof record_);
    record_.valid = 1;
    // The record points at string literals, so it must not be written through or handed to
    // Exif_Free; the cast only satisfies the field's type.
    record_.make = const_cast<char*>("Maker");
    record_.model = const_cast<char*>("Model X");
    // Exactly four characters, copied without a terminator.
    std::memcpy(record_.exifVersion, "0210", 4);
    std::strcpy(record_.dateTimeOriginal, "2006:08:03 09:05:07");
    state_.budget = budget_;
    // 16 x 12 is the size of the thumbnail the job has to make when the caller gives none.
    ASSERT_EQ(ExifOutput_Create(budget_, &record_, 1, 16, 12, &state_.output), kResultOk);
  }
  void TearDown() override {
    // The EXIF state took its memory from budget_, so it has to be released before the base class
    // checks that nothing is in use and destroys the budget.
    ExifOutput_Release(budget_, &state_);
    EncodeJobTest::TearDown();
  }
  // Reads the committed target back as a viewer would: first the maker from the EXIF record, then
  // the embedded thumbnail, whose decoded size tells where it came from.
  void ExpectExifWithThumbnail(int32_t width, int32_t height) {
    Stream* s = Stream_OpenFile(kTarget, kOpenRead);
    ASSERT_NE(s, nullptr);
    ExifInfo* read = nullptr;
    ASSERT_EQ(Exif_ReadFromJpeg(s, &read, 1), kResultOk);
    EXPECT_STREQ(read->make, "Maker");
    Exif_Free(read);
    ASSERT_EQ(Exif_SeekThumbnail(s), 1);
    const int32_t start = Stream_Tell(s);
    // The buffer runs from the thumbnail's first byte to the end of the file. The main picture
    // behind it does no harm, because decoding stops at the thumbnail's own end marker.
    std::vector<uint8_t> rest(static_cast<size_t>(Stream_GetSize(s) - start));
    Stream_Read(s, rest.data(), static_cast<int32_t>(rest.size()));
    Stream_Close(s);
    jpegfix::Image thumbnail;
    ASSERT_TRUE(jpegfix::DecodeBgr(rest, &thumbnail));
    EXPECT_EQ(thumbnail.width, width);
    EXPECT_EQ(thumbnail.height, height);
  }

  ExifInfo record_;
  ExifOutputState state_{};
};

TEST_F(EncodeJobExifTest, ThumbnailIsMadeFromTheFinishedFileIntoThePlaceholder) {
  // 64 x 48 has the same 4:3 shape as the 16 x 12 thumbnail asked for in SetUp.
  ASSERT_EQ(BeginFile(kTarget, 64, 48, &state_), kResultOk);
  ASSERT_NE(job_->exif, nullptr);
  EXPECT_EQ(job_->exif->hasApp1, 1) << "the encoder writes the placeholder";
  ASSERT_EQ(RunAtOnce(), kResultOk);
  ASSERT_EQ(EncodeJob_End(job_, 1), kResultOk);
  const std::vector<uint8_t> file = ReadFileBytes(kTarget);
  ASSERT_GT(file.size(), 4u);
  // Bytes 0 and 1 are the SOI marker, so the first segment's marker stands at 2 and 3.
  EXPECT_EQ(file[2], 0xFF);
  EXPECT_EQ(file[3], 0xE1) << "APP1 right after SOI";
  ExpectExifWithThumbnail(16, 12);
  ExpectPattern(file, 64, 48);
}

TEST_F(EncodeJobExifTest, GivenThumbnailGoesInWithTheHeaderBytes) {
  // 20 x 10 differs from the 16 x 12 of SetUp, so the size read back shows that the given
  // thumbnail was used and none was made.
  const std::vector<uint8_t> thumb = jpegfix::Encode(jpegfix::GradientImage(20, 10, 3));
  // Taken from the budget the EXIF state works with. The test does not free it itself, and
  // TearDown still expects every block back.
  state_.thumbnailBytes = static_cast<uint8_t*>(MemBudget_Alloc(budget_, static_cast<int32_t>(thumb.size()), 0));
  std::memcpy(state_.thumbnailBytes, thumb.data(), thumb.size());
  state_.thumbnailLength = static_cast<int32_t>(thumb.size());
  ASSERT_EQ(BeginFile(kTarget, 64, 48, &state_), kResultOk);
  EXPECT_EQ(job_->exif->done, 1) << "the segment is complete before encoding";
  ASSERT_EQ(RunAtOnce(), kResultOk);
  ASSERT_EQ(EncodeJob_End(job_, 1), kResultOk);
  const std::vector<uint8_t> file = ReadFileBytes(kTarget);
  const std::string text(file.begin(), file.end());
  // The thumbnail must be in the file byte for byte, not encoded again. Strings built from a range
  // keep zero bytes, so the search covers all of the data.
  EXPECT_NE(text.find(std::string(thumb.begin(), thumb.end())), std::string::npos);
  ExpectExifWithThumbnail(20, 10);
  ExpectPattern(file, 64, 48);
}

TEST_F(EncodeJobExifTest, OutputsOtherThanJpegGetNoExif) {
  target_ = EncodeTarget{nullptr, memory_, kFileTypeBmp, 8, 8, 24, 0, {0, 0}};
  EXPECT_EQ(EncodeJob_Begin(job_, nullptr, 90, &target_, 16, kEncodeFlagsBlank, pool_, &state_, nullptr),
            kResultNotSupported)
      << "no BMP encoder is registered";
  // The state was passed to Begin, but a BMP target does not take it up.
  EXPECT_EQ(job_->exif, nullptr);
}

}  // namespace
