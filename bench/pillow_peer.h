// Pillow's GIF writer as a peer for the GIF benchmark: one python3 child
// process for the whole run, driven over two pipes, that loads an image
// once and then saves it as GIF on demand, timing each save itself so that
// the pipe's round trip stays out of the figure.
#ifndef BENCH_PILLOW_PEER_H_
#define BENCH_PILLOW_PEER_H_

#include <sys/types.h>

#include <cstdio>
#include <string>

class PillowPeer {
 public:
  PillowPeer() = default;
  ~PillowPeer();
  PillowPeer(const PillowPeer&) = delete;
  PillowPeer& operator=(const PillowPeer&) = delete;

  // Starts the child; false (with why()) when python3 or Pillow is missing.
  bool Start(const std::string& python);
  // Makes bmp_path the image that Save writes.
  bool Load(const std::string& bmp_path);
  // Saves the loaded image as a GIF at gif_path; *seconds is the time the
  // save took inside the child.
  bool Save(const std::string& gif_path, double* seconds);
  const std::string& why() const { return why_; }

 private:
  // Sends one request line and reads the one-line answer.
  bool Ask(const std::string& request, std::string* answer);

  pid_t pid_ = -1;
  std::FILE* to_child_ = nullptr;
  std::FILE* from_child_ = nullptr;
  std::string why_;
};

#endif  // BENCH_PILLOW_PEER_H_
