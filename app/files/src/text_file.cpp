#include "text_file.h"

// The run time's headers come first: the POSIX ones define macros that clash with its names.
#include "codepage.h"
#include "runtime.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

namespace vlr::files {
namespace {

bool IsAscii(std::string_view s) {
  // A block at a time without a test per byte, so the compiler can take wide registers: a file
  // of a million values is checked in a millisecond or two.
  constexpr size_t kBlock = 4096;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t left = s.size();
  while (left > 0) {
    const size_t n = left < kBlock ? left : kBlock;
    unsigned char high = 0;
    for (size_t i = 0; i < n; ++i) high |= p[i];
    if (high & 0x80) return false;
    p += n;
    left -= n;
  }
  return true;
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
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) vlr::forms::RaiseError(vlr::forms::vbErrPermissionDenied);
  struct stat opened{};
  if (fstat(fd, &opened) != 0) {
    close(fd);
    vlr::forms::RaiseError(vlr::forms::vbErrPermissionDenied);
  }
  // Read to the end, however long the file has become since fstat.
  size_t capacity = static_cast<size_t>(opened.st_size) + 1, size = 0;
  bytes_.reset(new char[capacity]);
  for (;;) {
    if (size == capacity) {
      std::unique_ptr<char[]> larger(new char[capacity * 2]);
      std::memcpy(larger.get(), bytes_.get(), size);
      bytes_ = std::move(larger);
      capacity *= 2;
    }
    const ssize_t n = read(fd, bytes_.get() + size, capacity - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(fd);
      vlr::forms::RaiseError(vlr::forms::vbErrPermissionDenied);
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  close(fd);
  text_ = std::string_view(bytes_.get(), size);
  if (!IsAscii(text_)) {
    owned_ = to_utf8(from_ansi(std::string(text_)));
    text_ = owned_;
    bytes_.reset();
  }
}

std::string_view TextLines::ReadLine() {
  if (AtEndOfStream()) vlr::forms::RaiseError(vlr::forms::vbErrPastEnd);
  const char* const base = text_.data();
  const char* const first = base + pos_;
  const char* const last = base + text_.size();
  // The line ends at its first CR or LF. The next LF is found with memchr once and kept, so a
  // file of CR-ended lines is not searched to its end for every line.
  if (nextLf_ == std::string_view::npos || nextLf_ < pos_) {
    const void* lf = std::memchr(first, '\n', static_cast<size_t>(last - first));
    nextLf_ = lf ? static_cast<size_t>(static_cast<const char*>(lf) - base) : text_.size();
  }
  const char* stop = base + nextLf_;
  const char* cr = static_cast<const char*>(std::memchr(first, '\r', static_cast<size_t>(stop - first)));
  const char* end = cr ? cr : stop;
  const std::string_view line(first, static_cast<size_t>(end - first));
  if (end == last) {
    pos_ = text_.size();
    return line;
  }
  pos_ = static_cast<size_t>(end - base) + 1;
  if (*end == '\r' && pos_ < text_.size() && text_[pos_] == '\n') ++pos_;
  return line;
}

}  // namespace vlr::files
