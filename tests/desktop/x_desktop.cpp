/*
 * Runs a private Xvfb server for a test and lets the test look at and act on its screen. Start
 * spawns the server and waits on a pipe for the display number, which becomes the name the other
 * calls use, so it has to succeed before them. Pictures and input go through child commands given
 * DISPLAY by env, which leaves the test's own environment alone. The window, pointer and font
 * queries each open their own Xlib connection and close it on return.
 */
#include "tests/desktop/x_desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "tests/player/run_cinerun.h"

namespace desktoptest {
namespace {

// One deadline for the whole wait in Start, shared by its polls rather than restarted by each.
constexpr int kStartTimeoutMs = 15000;

// unique_ptr skips its deleter for null, so a failed XOpenDisplay never reaches XCloseDisplay.
struct DisplayCloser {
  void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;

// A window may go between listing it and asking about it (cinerun makes
// and drops one while it checks that windows open): such a request fails,
// and that window is skipped instead of Xlib ending the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

}  // namespace

bool VirtualDesktop::XvfbInstalled() { return !FindOnPath("Xvfb").empty(); }

bool VirtualDesktop::Start(const std::filesystem::path& log, std::string* error, int width, int height) {
  width_ = width;
  height_ = height;
  // -displayfd: the server takes the first free display number and writes
  // it, with a newline, to descriptor 3 once it accepts connections.
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) {
    *error = "pipe failed";
    return false;
  }
  SpawnOptions options;
  // -noreset matters because the queries below connect and disconnect one at a time: without it an
  // X server resets when its last client leaves.
  options.argv = {FindOnPath("Xvfb").string(), "-displayfd", "3", "-screen", "0",
                  std::to_string(width_) + "x" + std::to_string(height_) + "x24",
                  "-nolisten", "tcp", "-noreset"};
  options.output = log;
  options.descriptor3 = ready[1];
  const bool started = server_.Start(options, error);
  // The server must hold the only write end. With this copy open, read would not report end of
  // file when the server exits early, and the loop would wait out its deadline.
  close(ready[1]);
  if (!started) {
    close(ready[0]);
    return false;
  }
  std::string text;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
  while (text.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    pollfd fd{ready[0], POLLIN, 0};
    // A timeout or an interrupted poll goes back to the deadline check, which decides whether to
    // go on.
    if (poll(&fd, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[32];
    const ssize_t n = read(ready[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the server closed it: it did not start
    text.append(buffer, static_cast<size_t>(n));
  }
  close(ready[0]);
  const size_t newline = text.find('\n');
  // A newline in first place means an empty number. Otherwise "7\n" gives the display ":7".
  if (newline == std::string::npos || newline == 0) {
    *error = "Xvfb did not report a display; see " + log.string();
    server_.Stop();
    return false;
  }
  display_ = ":" + text.substr(0, newline);
  return true;
}

// Runs also when Start was never called or has already stopped the server, so Stop has to accept
// both.
VirtualDesktop::~VirtualDesktop() { server_.Stop(); }

std::optional<std::vector<uint8_t>> VirtualDesktop::Screenshot() const {
  auto rgb = cinetest::CaptureCommand(
      {"env", "DISPLAY=" + display_, "import", "-window", "root", "-depth", "8", "rgb:-"});
  // At 640 x 480 this demands exactly 921600 bytes, so callers can index the picture without
  // checking its size.
  if (!rgb.has_value() || rgb->size() != static_cast<size_t>(width_) * static_cast<size_t>(height_) * 3) {
    return std::nullopt;
  }
  return rgb;
}

bool VirtualDesktop::XdoTool(const std::vector<std::string>& arguments) const {
  std::vector<std::string> argv{"env", "DISPLAY=" + display_, "xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return cinetest::CaptureCommand(argv).has_value();
}

std::vector<VirtualDesktop::Window> VirtualDesktop::TopWindows() const {
  std::vector<Window> windows;
  // The handler is process-wide and stays installed after this call returns.
  XSetErrorHandler(IgnoreXError);
  DisplayHandle d(XOpenDisplay(display_.c_str()));
  if (d == nullptr) return windows;
  ::Window root = DefaultRootWindow(d.get());
  ::Window root_return = 0, parent_return = 0;
  ::Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d.get(), root, &root_return, &parent_return, &children, &count) == 0) return windows;
  // XQueryTree lists the children bottom of the stack first.
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(d.get(), children[i], &attributes) == 0) continue;
    Window w;
    w.id = children[i];
    w.x = attributes.x;
    w.y = attributes.y;
    w.width = attributes.width;
    w.height = attributes.height;
    w.viewable = attributes.map_state == IsViewable;
    // WM_NAME's bytes whatever its encoding (SDL's message box writes
    // UTF-8, which XFetchName does not return); the names looked for are ASCII.
    XTextProperty property{};
    // At format 8 nitems counts bytes. Other formats leave the name empty, but the value is freed
    // and the window listed all the same.
    if (XGetWMName(d.get(), children[i], &property) != 0 && property.value != nullptr) {
      if (property.format == 8) w.name.assign(reinterpret_cast<const char*>(property.value), property.nitems);
      XFree(property.value);
    }
    windows.push_back(w);
  }
  if (children != nullptr) XFree(children);
  return windows;
}

bool VirtualDesktop::AskToClose(unsigned long window) const {
  DisplayHandle d(XOpenDisplay(display_.c_str()));
  if (d == nullptr) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(d.get(), "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(d.get(), "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const bool sent = XSendEvent(d.get(), window, False, NoEventMask, &event) != 0;
  // Waits until the server has processed the event; a true result says it was sent, not that the
  // window closed.
  XSync(d.get(), False);
  return sent;
}

bool VirtualDesktop::PointerInvisible() const {
  DisplayHandle d(XOpenDisplay(display_.c_str()));
  if (d == nullptr) return false;
  int event_base = 0, error_base = 0;
  if (XFixesQueryExtension(d.get(), &event_base, &error_base) == 0) return false;
  XFixesCursorImage* image = XFixesGetCursorImage(d.get());
  if (image == nullptr) return false;
  // Pixels are ARGB in the low 32 bits of each unsigned long.
  bool invisible = image->width > 0 && image->height > 0;
  // Stops at the first pixel whose alpha is not zero. An image without pixels counts as visible.
  for (size_t i = 0; invisible && i < size_t{image->width} * image->height; ++i) {
    invisible = (image->pixels[i] & 0xFF000000ul) == 0;
  }
  XFree(image);
  return invisible;
}

bool VirtualDesktop::HasFont(const std::string& pattern) const {
  DisplayHandle d(XOpenDisplay(display_.c_str()));
  if (d == nullptr) return false;
  int count = 0;
  // One match is enough to answer, so the list is limited to one name.
  char** names = XListFonts(d.get(), pattern.c_str(), 1, &count);
  if (names != nullptr) XFreeFontNames(names);
  return count > 0;
}

// The pixels follow the header unchecked, so rgb must hold width * height * 3 bytes.
void WritePpm(const std::filesystem::path& path, const std::vector<uint8_t>& rgb, int width, int height) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "P6\n" << width << " " << height << "\n255\n";
  out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

}  // namespace desktoptest
