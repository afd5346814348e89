#pragma once
// The waveform files: the segment-preserving ".wvf" file, the point exports and imports
// ".csv", ".txt" and ".prn", the ".bmp" picture of the view, the field splitter they share and
// the dispatch of a save by extension. Everything acts on the host's active document; every
// routine traps its own failures and reports them to the host's error reporter.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_host.h"

namespace vlr::files {

class TextLines;

// HydrateSegment's results.
inline constexpr SHORT kSegmentHydrated = 1;
inline constexpr SHORT kSegmentUnknown = 7;

// Message shown by SaveAsFileName for an extension it does not know.
inline constexpr LONG kUnknownSaveTypeMessage = 1105;

// The field splitter: splits text at every separator; a last part that is empty does not count
// (once). Elements 0 .. count-1 of target are the parts: as text; through IntegerParse; or
// through LocaleParse (useLocale) or PeriodParse. A part that does not convert stays 0. An
// empty text has no parts: the answer is -1 and target is left as it was.
LONG SplitFields(std::string_view text, std::string_view separator, std::vector<std::string>& target);
LONG SplitFields(std::string_view text, std::string_view separator, std::vector<std::int32_t>& target);
LONG SplitFields(std::string_view text, std::string_view separator, std::vector<double>& target,
                 bool useLocale);

class CFileFormats {
 public:
  explicit CFileFormats(FileHost& host) : host_(host) {}

  // The ".wvf" file of the active document.
  void WriteWaveformFile(const std::string& path);
  // One segment line (and an arbitrary segment's point line) appended to `stream`.
  void DehydrateSegment(IVlrInsertableSegment* segment, std::string& stream);
  // A ".wvf" file's send parameters and segments into the active document; the segments read
  // before a failure stay.
  void ReadWaveformFile(const std::string& path);
  // As ReadWaveformFile, answering whether the whole file was read.
  bool TryReadWaveformFile(const std::string& path);
  // Inserts the segment of one split segment line (reading the point line of an arbitrary
  // segment); kSegmentHydrated, or kSegmentUnknown for a ProgID it does not know.
  SHORT HydrateSegment(const std::vector<std::string>& fields, TextLines& stream);

  // One value per lineEnd, in the user's number form (useLocale) or the invariant one; a path
  // ending in "csv" (any case) gets the two header lines of the export first.
  void WriteTextFile(const std::vector<double>& data, const std::string& path, std::string_view lineEnd,
                     bool useLocale);
  // The values of a ".csv", ".txt" or ".prn" file; nothing when none could be read.
  std::optional<std::vector<double>> ReadTextFile(const std::string& path);

  // Saves the active document in the form its extension names and marks it clean.
  void SaveAsFileName(const std::string& path);
  // As SaveAsFileName, answering whether the file was written whole (and the document marked
  // clean).
  bool TrySaveAsFileName(const std::string& path);

 private:
  // As the public writers, answering whether the file was written whole.
  bool TryWriteWaveformFile(const std::string& path);
  bool TryWriteTextFile(const std::vector<double>& data, const std::string& path, std::string_view lineEnd,
                        bool useLocale);
  std::vector<double> PointsAsDoubles(FileDocument& document);
  std::vector<double> ReadOwnOrForeignCsv(TextLines& in);
  void MessageBoxOk(const std::string& text);

  FileHost& host_;
  bool segmentFailed_ = false;  // a segment line of the file being read was skipped
};

}  // namespace vlr::files
