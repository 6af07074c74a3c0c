/*
 * Keeps one Python child alive and exchanges single-line requests and answers with it over two
 * pipes. Start must succeed before Load or Save can work, and Load must come before Save, since
 * the child saves whichever image it holds. Both go through Ask, which sends a line, waits for the
 * reply and records the reason for a failure in why_. The destructor closes the pipes and then
 * waits for the child.
 */
#include "bench/pillow_peer.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

extern char** environ;

namespace {

// Requests: "load <path>" and "save <path>", one a line; answers "ok" or
// the save's seconds, or "error <text>". Image.open is lazy, so load() makes
// the timed save start from decoded pixels.
constexpr const char* kScript = R"(
import sys, time
from PIL import Image
image = None
for line in sys.stdin:
    verb, _, path = line.rstrip('\n').partition(' ')
    try:
        if verb == 'load':
            image = Image.open(path)
            image.load()
            answer = 'ok'
        else:
            began = time.perf_counter()
            image.save(path, 'GIF')
            answer = repr(time.perf_counter() - began)
    except Exception as error:
        answer = 'error ' + str(error).replace('\n', ' ')
    sys.stdout.write(answer + '\n')
    sys.stdout.flush()
)";

}  // namespace

PillowPeer::~PillowPeer() {
  if (to_child_ != nullptr) std::fclose(to_child_);  // the child's loop ends at end of input
  if (from_child_ != nullptr) std::fclose(from_child_);
  // Waiting comes after the request pipe is closed; in the other order the child would still be
  // blocked reading and the wait would not end.
  if (pid_ > 0) {
    int status = 0;
    waitpid(pid_, &status, 0);
  }
}

bool PillowPeer::Start(const std::string& python) {
  int to[2], from[2];
  if (pipe(to) != 0) {
    why_ = "pipe failed";
    return false;
  }
  if (pipe(from) != 0) {
    close(to[0]);
    close(to[1]);
    why_ = "pipe failed";
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from[1], STDOUT_FILENO);
  // The originals are closed in the child once they are duplicated. If it kept to[1], it would
  // hold its own input open and never see the end of it.
  for (int fd : {to[0], to[1], from[0], from[1]}) posix_spawn_file_actions_addclose(&actions, fd);
  std::vector<std::string> args = {python, "-c", kScript};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // posix_spawn does not search PATH, so python has to be a path to the interpreter.
  const int spawned = posix_spawn(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends. Holding from[1] open would keep fgets waiting after the
  // child had died, as the pipe would still have a writer.
  close(to[0]);
  close(from[1]);
  if (spawned != 0) {
    // A failed spawn leaves the pid unspecified, so it is reset to keep the destructor from
    // waiting on it.
    pid_ = -1;
    close(to[1]);
    close(from[0]);
    why_ = "cannot start " + python;
    return false;
  }
  // This setting applies to the whole process, not just to this pipe.
  signal(SIGPIPE, SIG_IGN);  // a child that died shows as a failed request instead
  to_child_ = fdopen(to[1], "w");
  from_child_ = fdopen(from[0], "r");
  if (to_child_ == nullptr || from_child_ == nullptr) {
    why_ = "fdopen failed";
    return false;
  }
  return true;
}

bool PillowPeer::Ask(const std::string& request, std::string* answer) {
  if (to_child_ == nullptr || from_child_ == nullptr) return false;
  // The flush is needed before reading: a request left in the stdio buffer would leave both
  // processes waiting for each other.
  if (std::fputs((request + "\n").c_str(), to_child_) == EOF || std::fflush(to_child_) != 0) {
    why_ = "the python3 child is gone (is Pillow installed?)";
    return false;
  }
  char line[512];
  if (std::fgets(line, sizeof line, from_child_) == nullptr) {
    why_ = "no answer from the python3 child (is Pillow installed?)";
    return false;
  }
  *answer = line;
  if (!answer->empty() && answer->back() == '\n') answer->pop_back();
  if (answer->rfind("error", 0) == 0) {
    why_ = "Pillow: " + *answer;
    return false;
  }
  return true;
}

bool PillowPeer::Load(const std::string& bmp_path) {
  std::string answer;
  return Ask("load " + bmp_path, &answer);
}

bool PillowPeer::Save(const std::string& gif_path, double* seconds) {
  std::string answer;
  if (!Ask("save " + gif_path, &answer)) return false;
  char* end = nullptr;
  *seconds = std::strtod(answer.c_str(), &end);
  // strtod leaves end at the start when it finds no number, which tells an unusable answer from a
  // real time of 0.
  if (end == answer.c_str()) {
    why_ = "unexpected answer from the python3 child: " + answer;
    return false;
  }
  return true;
}
