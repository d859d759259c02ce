/*
 * Checks the run-at-time registrations and the launch log, each test on its own temporary device.
 * RunAppAtTime writes registrations, one helper lists them, and TakeDueRegistration removes them
 * one by one as a clock move would. Where the present time matters the test sets the device clock
 * first, because each registration is stamped with it and the stamp is compared with the start of
 * the move.
 */
#include "platform/notify/run_app_at_time_host.h"

#include <gtest/gtest.h>

#include "platform/kernel/clock_host.h"
#include "platform/kernel/last_error.h"
#include "tests/support/device_fixture.h"

namespace {

using ce::SystemTime;
using ce::host::RunAtTimeRegistration;

// Uses EXPECT because the ASSERT macros work only in functions returning void.
std::uint64_t Ticks(const SystemTime& t) {
  ce::FileTime f;
  EXPECT_TRUE(ce::SystemTimeToFileTime(t, &f));
  return f.Ticks();
}

std::vector<RunAtTimeRegistration> Registrations() {
  std::vector<RunAtTimeRegistration> out;
  EXPECT_TRUE(ce::host::ListRunAtTimeRegistrations(out));
  return out;
}

// The third field is the day of the week and the fourth the day of the month: Monday, 15 May 2006,
// 09:05.
constexpr SystemTime kMonday{2006, 5, 1, 15, 9, 5, 0, 0};
constexpr SystemTime kTuesday{2006, 5, 2, 16, 9, 5, 0, 0};
constexpr char16_t kProgram[] = u"\\Program Files\\UVO BackUp\\UVOBackup.exe";

TEST(RunAppAtTimeTest, OneRegistrationPerProgramReplacedAndCancelled) {
  uvo::test::TempDevice device;
  ASSERT_TRUE(ce::RunAppAtTime(kProgram, &kMonday));
  ASSERT_TRUE(ce::RunAppAtTime(u"\\Windows\\other.exe", &kMonday));
  // The same program in other letters replaces its registration.
  ASSERT_TRUE(ce::RunAppAtTime(u"\\PROGRAM FILES\\uvo backup\\uvobackup.EXE", &kTuesday));
  auto list = Registrations();
  ASSERT_EQ(list.size(), 2u);
  // Listed first although registered second, since Monday falls due before the replaced entry's
  // Tuesday.
  EXPECT_EQ(list[0].program, u"\\Windows\\other.exe");
  // Case is folded only in the key; the path itself keeps the spelling of the latest call.
  EXPECT_EQ(list[1].program, u"\\PROGRAM FILES\\uvo backup\\uvobackup.EXE");
  EXPECT_EQ(list[1].due, Ticks(kTuesday));

  ASSERT_TRUE(ce::RunAppAtTime(kProgram, nullptr));
  list = Registrations();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].program, u"\\Windows\\other.exe");
  // Cancelling what is not registered is no failure.
  EXPECT_TRUE(ce::RunAppAtTime(kProgram, nullptr));
}

TEST(RunAppAtTimeTest, AnInvalidDateIsRefusedAndLeavesTheRegistration) {
  uvo::test::TempDevice device;
  ASSERT_TRUE(ce::RunAppAtTime(kProgram, &kMonday));
  // 30 February, hour 24 and month 13.
  const SystemTime invalid[] = {{2006, 2, 0, 30, 9, 5, 0, 0}, {2006, 5, 0, 14, 24, 0, 0, 0}, {2006, 13, 0, 1, 0, 0, 0, 0}};
  for (std::size_t i = 0; i < std::size(invalid); ++i) {
    SCOPED_TRACE(i);
    ce::SetLastError(0xDEAD);
    EXPECT_FALSE(ce::RunAppAtTime(kProgram, &invalid[i]));
    EXPECT_EQ(ce::GetLastError(), ce::ERROR_INVALID_PARAMETER);
  }
  // An empty path is refused before the date or the database is looked at.
  EXPECT_FALSE(ce::RunAppAtTime(u"", &kMonday));
  ASSERT_EQ(Registrations().size(), 1u);
  EXPECT_EQ(Registrations()[0].due, Ticks(kMonday));
}

TEST(RunAppAtTimeTest, DueRegistrationsAreTakenInTimeOrderOnce) {
  uvo::test::TempDevice device;
  ASSERT_TRUE(ce::host::SetDeviceClock({2006, 5, 0, 14, 8, 0, 0, 0}));
  const std::uint64_t moveStart = ce::GetCurrentFileTime().Ticks();
  // Registered in reverse, so the order in which they are taken must come from the due time.
  ASSERT_TRUE(ce::RunAppAtTime(u"\\b.exe", &kTuesday));
  ASSERT_TRUE(ce::RunAppAtTime(u"\\a.exe", &kMonday));
  // One tick past the later due time, so that both are due.
  const std::uint64_t later = Ticks(kTuesday) + 1;
  // 1'000'000'000 ticks of 100 ns are 100 seconds, which puts the start of the move after both
  // registrations were made.
  auto first = ce::host::TakeDueRegistration(moveStart + 1'000'000'000, later);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->program, u"\\a.exe");
  EXPECT_EQ(first->due, Ticks(kMonday));
  auto second = ce::host::TakeDueRegistration(moveStart + 1'000'000'000, later);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->program, u"\\b.exe");
  EXPECT_FALSE(ce::host::TakeDueRegistration(moveStart, later));
  EXPECT_TRUE(Registrations().empty());
}

TEST(RunAppAtTimeTest, APastRegistrationWaitsForTheNextMove) {
  uvo::test::TempDevice device;
  ASSERT_TRUE(ce::host::SetDeviceClock({2006, 5, 1, 15, 12, 0, 0, 0}));
  // Made during the current move for a time already past: not in this move.
  const std::uint64_t moveStart = ce::GetCurrentFileTime().Ticks() - 10'000'000;
  // Due at 09:05 while the clock stands at 12:00, and made about one second (10'000'000 ticks)
  // after moveStart.
  ASSERT_TRUE(ce::RunAppAtTime(kProgram, &kMonday));
  const std::uint64_t until = ce::GetCurrentFileTime().Ticks() + 3600ull * 10'000'000;
  // Neither condition holds: it was not made before the move, and its due time is not later than
  // its making. The row stays stored.
  EXPECT_FALSE(ce::host::TakeDueRegistration(moveStart, until));
  // The next move takes it at once.
  auto taken = ce::host::TakeDueRegistration(ce::GetCurrentFileTime().Ticks() + 1, until);
  // This move starts after the registration was made, which is enough even for a time already
  // past.
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->due, Ticks(kMonday));
}

TEST(RunAppAtTimeTest, RegistrationsAndLaunchesOutliveTheProgram) {
  uvo::test::TempDevice device;
  ASSERT_TRUE(ce::RunAppAtTime(kProgram, &kMonday));
  ASSERT_TRUE(ce::host::RecordLaunch({"2006-05-15 09:05:00", kProgram, "ended with status 0"}));
  std::string error;
  // Detaching and attaching the same root shows that both lists are read from the device's stored
  // state, not from memory.
  ce::host::DetachDevice();
  ASSERT_TRUE(ce::host::AttachDevice(device.root(), &error)) << error;
  ASSERT_EQ(Registrations().size(), 1u);
  std::vector<ce::host::LaunchRecord> launches;
  ASSERT_TRUE(ce::host::ListLaunches(launches));
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].time, "2006-05-15 09:05:00");
  EXPECT_EQ(launches[0].program, kProgram);
  EXPECT_EQ(launches[0].outcome, "ended with status 0");
}

}  // namespace
