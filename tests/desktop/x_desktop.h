// A private X desktop for one test: an Xvfb server (640x480 unless asked
// otherwise) at 24 bits, with no window manager, on a display number it picks itself, and the looks and keystrokes a person
// would make there (ImageMagick's import for the picture, xdotool for the
// keyboard and pointer, Xlib and XFixes for the windows and the pointer).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace desktoptest {

using testsupport::ChildProcess;
using testsupport::ExitStatus;
using testsupport::FindOnPath;
using testsupport::SpawnOptions;

// The size a desktop has unless asked otherwise.
inline constexpr int kDesktopWidth = 640;
inline constexpr int kDesktopHeight = 480;

class VirtualDesktop {
 public:
  static bool XvfbInstalled();

  // Starts the server with a screen of `width` x `height`; false (with the
  // reason in `error`) when it does not come up within a few seconds. Its
  // output goes to `log`.
  bool Start(const std::filesystem::path& log, std::string* error, int width = kDesktopWidth,
             int height = kDesktopHeight);
  // Stops the server (SIGTERM, then SIGKILL), also on every failure path.
  ~VirtualDesktop();

  // ":<n>" once started.
  const std::string& display() const { return display_; }
  int width() const { return width_; }
  int height() const { return height_; }

  // The whole screen as RGB, 3 bytes a pixel, rows top-down; nullopt when
  // import fails or gives another size.
  std::optional<std::vector<uint8_t>> Screenshot() const;
  // `xdotool <arguments>` on this display; false when it fails.
  bool XdoTool(const std::vector<std::string>& arguments) const;

  struct Window {
    unsigned long id = 0;
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
  };
  // The root window's children, bottom of the stack first.
  std::vector<Window> TopWindows() const;
  // Asks the window to close as a window manager's close button does
  // (WM_DELETE_WINDOW); false when the request cannot be sent.
  bool AskToClose(unsigned long window) const;
  // Whether the pointer shows nothing where it is now (an all-transparent
  // cursor image); false also when that cannot be found out.
  bool PointerInvisible() const;
  // Whether the server has a core font matching the XLFD `pattern`.
  bool HasFont(const std::string& pattern) const;

 private:
  ChildProcess server_;
  std::string display_;
  int width_ = kDesktopWidth;
  int height_ = kDesktopHeight;
};

// Writes an RGB image as a binary PPM, for a look after a failure.
void WritePpm(const std::filesystem::path& path, const std::vector<uint8_t>& rgb, int width, int height);

}  // namespace desktoptest
