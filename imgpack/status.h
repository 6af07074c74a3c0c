#ifndef IMGPACK_STATUS_H_
#define IMGPACK_STATUS_H_

namespace imgpack {

// The library's result codes; the exported functions return them as int.
enum class Status : int {
  kOk = 0,
  kCannotOpen = 1,  // the file cannot be opened, an argument is out of range, or no file is open
  kWriteFailed = 2,
  kOutOfMemory = 3,
};

}  // namespace imgpack

#endif  // IMGPACK_STATUS_H_
