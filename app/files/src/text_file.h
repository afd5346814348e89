#pragma once
// Whole-file text input and output for the waveform files. Text on disk is in the ANSI code
// page; ours is UTF-8. Failures raise the run time's file errors through Err.
#include <memory>
#include <string>
#include <string_view>

namespace vlr::files {

// Writes the bytes to a temporary file beside `path` and renames it over `path`, so a failed
// save leaves any earlier file as it was. Raises 76 (no such folder), 70 or 75.
void ReplaceFile(const std::string& path, std::string_view bytes);
// UTF-8 text to the ANSI code page.
std::string ToDisk(std::string text);

// The lines of a text file; a line ends with CR LF, LF or CR, and the text after the last line
// end is no further line.
class TextLines {
 public:
  // Raises 53 for a missing file, 70 for one that cannot be read.
  explicit TextLines(const std::string& path);
  TextLines(const TextLines&) = delete;
  TextLines& operator=(const TextLines&) = delete;
  bool AtEndOfStream() const { return pos_ >= text_.size(); }
  size_t RemainingBytes() const { return text_.size() - pos_; }
  // Valid while the reader lives; raises 62 at the end.
  std::string_view ReadLine();
  // The text not read yet, and moving past some of it (to a line's start) without ReadLine.
  std::string_view Remaining() const { return text_.substr(pos_); }
  void Skip(size_t bytes) { pos_ += bytes; }

 private:
  // The file's bytes read whole (no zero-filling first); text that is not ASCII is converted
  // into owned_.
  std::unique_ptr<char[]> bytes_;
  std::string owned_;
  std::string_view text_;
  size_t pos_ = 0;
  size_t nextLf_ = std::string_view::npos;  // the first LF at or after pos_ (or the end); npos: not looked for yet
};

}  // namespace vlr::files
