// make install and make uninstall, as the Makefile runs them, into a staging
// directory: the installed program converts a movie from anywhere, its
// manual page renders cleanly, its completion knows the words, and
// uninstalling leaves no file behind.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/player/e2e_checks.h"
#include "tests/player/media_readers.h"
#include "tests/player/movies.h"
#include "tests/player/run_cinerun.h"

namespace cinetest {
namespace {

namespace fs = std::filesystem;

const fs::path kManifest = fs::path(CINERUN_BUILD_DIR) / "install_manifest.txt";

// The build's manifest belongs to the user's own last install: kept aside
// and put back, so that a later `make uninstall` still removes that one.
class KeptManifest {
 public:
  KeptManifest() : had_(fs::exists(kManifest)), text_(had_ ? ReadFileText(kManifest) : "") {}
  ~KeptManifest() {
    std::error_code ignored;
    if (had_) {
      std::ofstream(kManifest, std::ios::binary | std::ios::trunc) << text_;
    } else {
      fs::remove(kManifest, ignored);
    }
  }

 private:
  bool had_;
  std::string text_;
};

std::optional<std::string> Output(const std::vector<std::string>& argv) {
  const auto out = CaptureCommand(argv);
  if (!out) return std::nullopt;
  return std::string(out->begin(), out->end());
}

TEST(CinerunInstall, InstalledProgramRunsFromAnywhereAndUninstallLeavesNothing) {
  const KeptManifest kept;
  TempDir stage;
  const std::string prefix = "/opt/cinerun-test";
  const fs::path root = stage.path().string() + prefix;
  ASSERT_TRUE(Output({"env", "DESTDIR=" + stage.path().string(), "cmake", "--install", CINERUN_BUILD_DIR, "--prefix",
                   prefix}));
  const fs::path program = root / "bin/cinerun";
  for (const char* file : {"bin/cinerun", "lib/cinerun/libvcapture.so", "lib/cinerun/libcinedx.so",
                           "lib/cinerun/libcinesys.so", "lib/cinerun/libimgpack.so", "share/man/man1/cinerun.1",
                           "share/bash-completion/completions/cinerun"}) {
    EXPECT_TRUE(fs::is_regular_file(root / file)) << file;
  }
  // No run path may name the current directory (an empty entry does).
  for (const char* file : {"bin/cinerun", "lib/cinerun/libvcapture.so", "lib/cinerun/libcinedx.so"}) {
    const auto dynamic = Output({"readelf", "-d", (root / file).string()});
    ASSERT_TRUE(dynamic);
    const size_t at = dynamic->find("runpath: [");
    ASSERT_NE(at, std::string::npos) << file;
    const std::string path = dynamic->substr(at + 10, dynamic->find(']', at) - at - 10);
    EXPECT_FALSE(path.empty() || path.starts_with(':') || path.ends_with(':') || path.find("::") != std::string::npos)
        << file << ": " << path;
  }

  // A copy of the staged tree elsewhere still finds its libraries: the run
  // paths are relative to the program.
  TempDir moved, work;
  ASSERT_TRUE(Output({"cp", "-a", root.string(), (moved / "tree").string()}));
  WriteMovie(work / "m.zfx", Movie(SmallOptions()));
  const RunResult run = RunCinerun({.args = {"m.zfx"}, .program = (moved / "tree/bin/cinerun").string(),
                                    .cwd = work.path()});
  EXPECT_EQ(run.exit_code, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error, "");
  ExpectAviVideo(work / "m.avi", ExpectCapture(Movie(SmallOptions()).play.frames, false, "m").parts[0], 128, 64);
  const RunResult version = RunCinerun({.args = {"--version"}, .program = program.string()});
  EXPECT_EQ(version.standard_output, "cinerun " CINERUN_VERSION "\n");

  // The manual page renders without a warning and carries the same version.
  const auto page = CaptureCommand({"sh", "-c", "MANWIDTH=80 man --warnings -l '" +
                                                    (root / "share/man/man1/cinerun.1").string() + "' 2>&1 >/dev/null"});
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(std::string(page->begin(), page->end()), "");
  EXPECT_NE(ReadFileText(root / "share/man/man1/cinerun.1").find("\"cinerun " CINERUN_VERSION "\""), std::string::npos);

  // The completion offers the words that begin as typed.
  const std::string completion = (root / "share/bash-completion/completions/cinerun").string();
  struct Case {
    const char* typed;
    const char* offered;
  };
  for (const Case& c : {Case{"--ba", "--batch"}, Case{"-sp", "-split"}, Case{"-f", "-fades"}, Case{"-pn", "-png"},
                        Case{"--output-", "--output-dir"}}) {
    SCOPED_TRACE(c.typed);
    const std::string script = "source /usr/share/bash-completion/bash_completion; source '" + completion +
                               "'; COMP_LINE='cinerun " + c.typed + "'; COMP_POINT=${#COMP_LINE}; COMP_WORDS=(cinerun " +
                               c.typed + "); COMP_CWORD=1; _cinerun; echo \"${COMPREPLY[*]}\"";
    EXPECT_EQ(Output({"bash", "-c", script}), std::string(c.offered) + "\n");
  }

  ASSERT_TRUE(Output({CINERUN_SOURCE_DIR "/dist/uninstall.sh", kManifest.string(), stage.path().string()}));
  EXPECT_EQ(FilesBelow(stage.path()), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(root / "lib/cinerun"));
}

}  // namespace
}  // namespace cinetest
