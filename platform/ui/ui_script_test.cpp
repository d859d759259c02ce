/*
 * Tests the script parser by direct calls and the runner through a separate demonstration program.
 * Each run test writes its script into a folder of its own and starts the program with the
 * script's path and the display kind in the environment. It then judges the run by exit status, by
 * the captured output and, in one test, by single pixels of the screenshots. The fixture removes
 * the folder afterwards unless the test failed.
 */
#include "platform/ui/ui_script.h"

#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/ui/display.h"

extern char** environ;

namespace ce::host {
namespace {

TEST(UiScriptParse, ReadsActionsAndQuotedTexts) {
  std::string error;
  auto lines = ParseUiScript("# a comment\n\nwait IDD_MAINMENU_P 3000\ntype 1001 \"a \\\"quoted\\\" text\"\r\ndone\n",
                             &error);
  ASSERT_TRUE(lines) << error;
  ASSERT_EQ(lines->size(), 3u);
  EXPECT_EQ((*lines)[0].number, 3);
  EXPECT_EQ((*lines)[0].args, (std::vector<std::u16string>{u"IDD_MAINMENU_P", u"3000"}));
  EXPECT_EQ((*lines)[1].args[1], u"a \"quoted\" text");
  EXPECT_EQ((*lines)[2].action, "done");
}

// Device paths are written as the device writes them; the older doubled form still reads the same.
TEST(UiScriptParse, BackslashesOfDevicePathsAreKept) {
  // The C++ literals double each backslash once more. The first case is therefore \My
  // Documents\UVO_BACKUP in the script and the second has doubled backslashes there, yet both must
  // give the same text. In the last case the escape uses up both backslashes, so the quote after
  // them closes the text.
  const struct {
    const char* line;
    std::u16string text;
  } cases[] = {
      {"choose 1065 \"\\My Documents\\UVO_BACKUP\"", u"\\My Documents\\UVO_BACKUP"},
      {"choose 1065 \"\\\\My Documents\\\\UVO_BACKUP\"", u"\\My Documents\\UVO_BACKUP"},
      {"choose 1065 \"\\Storage Card\\new\"", u"\\Storage Card\\new"},
      {"choose 1065 \"say \\\"hi\\\"\"", u"say \"hi\""},
      {"choose 1065 \"ends in \\\\\"", u"ends in \\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string error;
    auto lines = ParseUiScript(c.line, &error);
    ASSERT_TRUE(lines) << error;
    EXPECT_EQ((*lines)[0].args[1], c.text);
  }
}

TEST(UiScriptParse, BadLinesAreNamed) {
  struct Case {
    const char* script;
    const char* error;
  };
  // Each case trips a different check: unknown name, too few arguments, too many, an open quote
  // and a word where a number belongs. The first one also proves that the number is that of the
  // bad line, not of the first.
  const Case cases[] = {
      {"wait A\nclik 1028\n", "line 2: unknown action 'clik'"},
      {"click\n", "line 1: 'click' takes 1 argument(s)"},
      {"wait A 1 2\n", "line 1: 'wait' takes 1 to 2 argument(s)"},
      {"type 1001 \"open\n", "line 1: a quoted text is not closed"},
      {"sleep soon\n", "line 1: 'soon' is no number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::string error;
    EXPECT_FALSE(ParseUiScript(c.script, &error));
    EXPECT_EQ(error, c.error);
  }
}

// status stays -1 when the program could not be started or did not exit by itself, so it matches
// none of the expected exit codes.
struct DemoRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the demonstration page headless under a script in a fresh folder.
DemoRun RunDemo(const std::filesystem::path& dir, const std::string& script, const std::string& kind = "headless") {
  std::filesystem::create_directories(dir);
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // script before the program starts.
  std::ofstream(dir / "test.script") << script;
  std::string scriptEnv = "UVO_UI_SCRIPT=" + (dir / "test.script").string();
  std::string display = "UVO_DISPLAY=" + kind;
  // These two entries are the child's whole environment. The array only points into the strings
  // above, so they must live until the spawn call is done.
  std::vector<char*> envp = {scriptEnv.data(), display.data(), nullptr};
  std::string program = UI_DEMO_PATH;
  std::vector<char*> argv = {program.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to files rather than pipes, so the child cannot block on a full pipe while the
  // test waits for it to end.
  posix_spawn_file_actions_addopen(&actions, 1, (dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, (dir / "err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid;
  DemoRun run;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  auto slurp = [](const std::filesystem::path& f) {
    std::stringstream s;
    s << std::ifstream(f).rdbuf();
    return s.str();
  };
  run.out = slurp(dir / "out.txt");
  run.err = slurp(dir / "err.txt");
  return run;
}

// The pixel at x, y of a PNG screenshot as 0xRRGGBB.
std::uint32_t PngPixel(const std::filesystem::path& file, int x, int y, int* width = nullptr) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // A colour fits in 24 bits, so this value differs from every real pixel and an unreadable file
  // fails the comparison.
  if (!png_image_begin_read_from_file(&image, file.c_str())) return 0xFFFFFFFF;
  // Must be set before the buffer is sized: it makes libpng deliver three bytes a pixel, and
  // PNG_IMAGE_SIZE depends on it.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> px(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, px.data(), 0, nullptr);
  if (width) *width = static_cast<int>(image.width);
  // Rows follow each other without padding. For x 120, y 10 and a width of 240 the offset is (10 *
  // 240 + 120) * 3 = 7560.
  std::size_t at = (static_cast<std::size_t>(y) * image.width + static_cast<std::size_t>(x)) * 3;
  return (std::uint32_t{px[at]} << 16) | (std::uint32_t{px[at + 1]} << 8) | px[at + 2];
}

// Gives each test a folder named after the process and the test, so test processes running side by
// side do not share files. SetUp clears what an earlier run with the same name left behind.
class UiScriptRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("ui_script_" + std::to_string(getpid()) + "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
  }
  void TearDown() override {
    if (!HasFailure()) std::filesystem::remove_all(dir);
  }
  std::filesystem::path dir;
};

TEST_F(UiScriptRun, DrivesTheDemonstrationPageHeadless) {
  // The raw string hands the backslashes on as they stand, so this script uses the doubled form of
  // the path. The second screenshot lies between the wait for the box and its answer, while the
  // box is still up.
  DemoRun run = RunDemo(dir, R"(wait IDD_DEMO_P
screenshot start.png
type 1001 ""
check 1001 ""
type 1001 "Backup.zip"
click 1057
click "M"
click "Custom Backup"
choose 1065 "\\My Documents\\UVO_BACKUP"
tick 1043 1
click 1028
wait "Demo"
screenshot box.png
answer No
check 1080 "Answer: No"
check 1057 checked
check 1028 enabled
done
)");
  // Stops here on failure, because the checks below need a completed run; the program's error
  // output is shown instead.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("result=1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("edit=Backup.zip\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("combo=\\My Documents\\UVO_BACKUP\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("check 1057=1\ncheck 1064=0\ncheck 1086=1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("check 1030=0\ncheck 1031=1"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ticked=1\n"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("message box \"Demo\": \"Do you want to continue?\" -> 7"), std::string::npos) << run.err;

  int width = 0;
  // The taskbar covers rows 0 to 25, so row 10 lies inside it and row 28 already belongs to the
  // page.
  EXPECT_EQ(PngPixel(dir / "start.png", 120, 10, &width), 0x103C8Cu) << "the taskbar";
  EXPECT_EQ(width, 240);
  EXPECT_EQ(PngPixel(dir / "start.png", 120, 310), 0x213873u) << "the menu bar";
  EXPECT_EQ(PngPixel(dir / "start.png", 2, 28), 0xE7EBF3u) << "the page body in the static-control colour";
  EXPECT_EQ(PngPixel(dir / "box.png", 120, 150), 0xFFFFFFu) << "the message box body is white";
}

TEST_F(UiScriptRun, AFailingLineStopsTheRunNamingTheLine) {
  // The page is awaited by its template name but reported by its caption. The lookup of 4242 is
  // retried until its time is up, and the last line is not reached.
  DemoRun run = RunDemo(dir, "wait IDD_DEMO_P\nclick 4242\ndone\n");
  EXPECT_EQ(run.status, kScriptFailedExitStatus);
  EXPECT_NE(run.err.find("line 2: `click 4242`: the page \"Demo Page\" has no control 4242"), std::string::npos)
      << run.err;
}

// The test's environment has no display variables, so a window cannot open.
TEST_F(UiScriptRun, AWindowDisplayWithoutAHostDisplayFallsBackToHeadless) {
  DemoRun run = RunDemo(dir, "wait IDD_DEMO_P\ndone\n", "window");
  // Status 0 shows that the script was still carried out after the fallback.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("no window display (no display is available); running headless"), std::string::npos)
      << run.err;
}

TEST_F(UiScriptRun, ADamagedScriptIsRefusedBeforeTheProgramStarts) {
  DemoRun run = RunDemo(dir, "wait IDD_DEMO_P\npress 1\n");
  // The whole script is parsed first, so the valid first line does not run either.
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("line 2: unknown action 'press'"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace ce::host
