// A hold of a board's usage lock as another program would have it: an
// open-file-description lock on the board's Morvanto.Lck, taken here with
// fcntl(2) directly (not through the code under test), shared for a door or
// MVEdit, exclusive for MVEvent.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace mvtest {

// The board's directory holds nothing but the lock file (which any program
// creates on its way in): no data file was made.
inline bool nothing_but_lock_file(const std::filesystem::path& board) {
  for (const auto& entry : std::filesystem::directory_iterator(board))
    if (entry.path().filename() != "Morvanto.Lck") return false;
  return true;
}

class BoardLockHold {
 public:
  // Waits for the lock when wait is set; held() tells whether it was had.
  BoardLockHold(const std::string& board, bool shared, bool wait = true)
      : fd_(open((board + "/Morvanto.Lck").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    struct flock fl = {};
    fl.l_type = shared ? F_RDLCK : F_WRLCK;
    fl.l_whence = SEEK_SET;
    held_ = fd_ >= 0 && fcntl(fd_, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0;
  }
  ~BoardLockHold() { release(); }
  BoardLockHold(const BoardLockHold&) = delete;
  BoardLockHold& operator=(const BoardLockHold&) = delete;
  bool held() const { return held_; }
  void release() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    held_ = false;
  }

 private:
  int fd_;
  bool held_ = false;
};

}  // namespace mvtest
