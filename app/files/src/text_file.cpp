#include "text_file.h"

// The run time's headers come first: the POSIX ones define macros that clash with its names.
#include "codepage.h"
#include "runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

namespace vlr::files {
namespace {

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

LONG FileError(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return vlr::forms::vbErrPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return vlr::forms::vbErrPermissionDenied;
    default:
      return vlr::forms::vbErrPathAccess;
  }
}

}  // namespace

std::string ToDisk(std::string text) {
  if (IsAscii(text)) return text;
  return to_ansi(from_utf8(text));
}

void ReplaceFile(const std::string& given, std::string_view bytes) {
  // A link is followed, so the file it names is the one replaced; an existing file keeps its
  // modes, and one the user may not write is refused as writing into it would be.
  std::string path = given;
  struct stat st{};
  const bool exists = stat(given.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) vlr::forms::RaiseError(vlr::forms::vbErrPathAccess);
    if (access(given.c_str(), W_OK) != 0) vlr::forms::RaiseError(vlr::forms::vbErrPermissionDenied);
    if (char* real = realpath(given.c_str(), nullptr)) {
      path = real;
      free(real);
    }
  }
  std::vector<char> name(path.begin(), path.end());
  for (char c : std::string_view(".XXXXXX")) name.push_back(c);
  name.push_back('\0');
  const int fd = mkstemp(name.data());
  if (fd < 0) vlr::forms::RaiseError(FileError(errno));
  const std::string temp(name.data());
  // mkstemp makes the file private; a new waveform file gets the modes any new file gets.
  mode_t mode = st.st_mode & 07777;
  if (!exists) {
    const mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  size_t done = 0;
  int error = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) {
    unlink(temp.c_str());
    vlr::forms::RaiseError(FileError(error));
  }
}

TextLines::TextLines(const std::string& path) {
  struct stat st{};
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) vlr::forms::RaiseError(vlr::forms::vbErrFileNotFound);
  std::ifstream in(path, std::ios::binary);
  if (!in) vlr::forms::RaiseError(vlr::forms::vbErrPermissionDenied);
  std::ostringstream all;
  all << in.rdbuf();
  text_ = all.str();
  if (!IsAscii(text_)) text_ = to_utf8(from_ansi(text_));
}

std::string_view TextLines::ReadLine() {
  if (AtEndOfStream()) vlr::forms::RaiseError(vlr::forms::vbErrPastEnd);
  const std::string_view all(text_);
  const size_t end = all.find_first_of("\r\n", pos_);
  if (end == std::string_view::npos) {
    const std::string_view line = all.substr(pos_);
    pos_ = all.size();
    return line;
  }
  const std::string_view line = all.substr(pos_, end - pos_);
  pos_ = end + 1;
  if (all[end] == '\r' && pos_ < all.size() && all[pos_] == '\n') ++pos_;
  return line;
}

}  // namespace vlr::files
