/*
 * Saves a waveform document as a segment file, as text in three layouts or as a bitmap, and reads
 * the segment and text forms back. Saving picks the form from the last three characters of the
 * path, builds the whole output in memory and hands it to ReplaceFile in one call. Segment files
 * go through a pair of methods that must agree on field order, one turning a segment's properties
 * into a line, the other turning a line into a call on the host. Errors are raised as exceptions
 * and stopped by Trap at each public step, so an outer step learns of an inner failure only from a
 * return value, a flag or output that did not grow.
 */
#include "file_formats.h"

#include <algorithm>
#include <cctype>
#include <new>

#include "bitmap_file.h"
#include "codepage.h"
#include "number_text.h"
#include "runtime.h"
#include "text_file.h"

namespace vlr::files {
namespace {

using vlr::forms::Err;
using vlr::forms::ErrorRaised;
using vlr::forms::RaiseError;

constexpr LONG kDetailsKind = 3;
constexpr LONG kMessageKind = 1;
constexpr LONG kNoMessage = -1;
constexpr LONG kObjectNotSet = 91;

constexpr char kVersionLine[] = "1.00.00";
constexpr char kCrLf[] = "\r\n";

enum class Kind { Sine, Triangle, SawTooth, Square, Sinc, ExpRise, ExpFall, DC, Noise, Arbitrary };

// The segment kinds by the library's display name and the ProgID a segment line starts with.
// Sine to Exp Fall share the periodic fields; `extra` is the one field a kind adds to them.
struct SegmentKind {
  Kind kind;
  std::string_view name;
  std::string_view progId;
  // Holds the property name that DehydrateSegment reads for the seventh field; null means the line
  // ends after the phase. HydrateSegment does not use it and picks the seventh field's type by
  // kind instead, so a new kind with an extra field needs a change in both places.
  const char16_t* extra;
};
// Writing looks a segment up by name and reading by progId. Both comparisons are exact, including
// case and the space in "Exp Rise".
constexpr SegmentKind kKinds[] = {
    {Kind::Sine, "Sine", "Velorin.SineSegment.1", nullptr},
    {Kind::Triangle, "Triangle", "Velorin.TriangleSegment.1", nullptr},
    {Kind::SawTooth, "SawTooth", "Velorin.SawToothSegment.1", nullptr},
    {Kind::Square, "Square", "Velorin.SquareSegment.1", u"DutyCycle"},
    {Kind::Sinc, "Sinc", "Velorin.SincSegment.1", u"ZeroCrossing"},
    {Kind::ExpRise, "Exp Rise", "Velorin.ExpRiseSegment.1", u"DampFactor"},
    {Kind::ExpFall, "Exp Fall", "Velorin.ExpFallSegment.1", u"DampFactor"},
    {Kind::DC, "DC", "Velorin.DCSegment.1", nullptr},
    {Kind::Noise, "Noise", "Velorin.NoiseSegment.1", nullptr},
    {Kind::Arbitrary, "Arbitrary", "Velorin.ArbitrarySegment.1", nullptr},
};

// The pointer refers into the constant table, so it stays valid and must not be freed; null means
// no such kind.
const SegmentKind* KindByName(std::string_view name) {
  for (const auto& k : kKinds)
    if (k.name == name) return &k;
  return nullptr;
}
const SegmentKind* KindByProgId(std::string_view progId) {
  for (const auto& k : kKinds)
    if (k.progId == progId) return &k;
  return nullptr;
}

// Runs body; a raised error (or memory running out, error 7) goes to the reporter as details
// under `location`. Answers whether body ran to its end.
template <class Body>
bool Trap(FileHost& host, const char* location, Body&& body) {
  // Only these two exception types are caught; others pass through to the caller. Since a caught
  // error ends here, a Trap around another Trap sees a normal return from the inner one and
  // reports nothing a second time.
  try {
    body();
    return true;
  } catch (const ErrorRaised&) {
  } catch (const std::bad_alloc&) {
    // Raising error 7 fills Err in the same way as an ordinary error, so the reporter call below
    // serves both cases. The raise itself must be caught here or it would leave Trap.
    try {
      Err().Raise(7);
    } catch (const ErrorRaised&) {
    }
  }
  host.HandleError(location, kDetailsKind, kNoMessage, {});
  return false;
}

[[noreturn]] void RaiseObjectNotSet() {
  Err().Raise(kObjectNotSet, {}, "Object variable or With block variable not set");
}

// Fills Err from a failed call's HRESULT and its error information, and raises it.
[[noreturn]] void RaiseHresult(HRESULT hr) {
  std::string source, description;
  CComPtr<IErrorInfo> info;
  // GetErrorInfo hands over the thread's error object and clears it, so it can be fetched just
  // once per failure. Without one, source and description stay empty and only the HRESULT is
  // raised.
  if (GetErrorInfo(0, &info) == S_OK && info) {
    CComBSTR text;
    if (SUCCEEDED(info->GetDescription(&text)) && text.m_str)
      description = to_utf8(std::u16string_view(text.m_str, text.Length()));
    CComBSTR from;
    if (SUCCEEDED(info->GetSource(&from)) && from.m_str)
      source = to_utf8(std::u16string_view(from.m_str, from.Length()));
  }
  Err().Raise(hr, source, description);
}

// Success codes other than S_OK, such as S_FALSE, pass without an error.
void Check(HRESULT hr) {
  if (FAILED(hr)) RaiseHresult(hr);
}

// Turns a failed conversion result into a raised error, so callers can use the value directly
// inside an expression.
template <class T>
T Checked(vb::VbResult<T> r) {
  if (!r.ok()) RaiseError(r.error);
  return r.value;
}

// A property read by name, as a late-bound caller reads it, converted to vt.
CComVariant Property(IDispatch* object, const char16_t* name, VARTYPE vt) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  DISPID id = 0;
  // Whatever reason the lookup gives for failing, the caller sees the single "no such member"
  // error.
  if (FAILED(object->GetIDsOfNames(IID_NULL, names, 1, 0, &id))) RaiseError(vlr::forms::vbErrNoMember);
  DISPPARAMS none{};
  CComVariant value;
  EXCEPINFO exception{};
  const HRESULT hr = object->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, &exception, nullptr);
  // With this result the object has filled EXCEPINFO, and its three strings now belong to the
  // caller. The texts are copied first because the strings are freed before the raise, which does
  // not return. The object's own scode is preferred, and hr stands in when scode is not a failure
  // code.
  if (hr == DISP_E_EXCEPTION) {
    const std::string description = exception.bstrDescription ? to_utf8(exception.bstrDescription) : std::string();
    const std::string source = exception.bstrSource ? to_utf8(exception.bstrSource) : std::string();
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    Err().Raise(FAILED(exception.scode) ? exception.scode : hr, source, description);
  }
  Check(hr);
  // Passing VT_VARIANT takes the value as it comes, which is how the Points array is fetched.
  // Otherwise the type is exactly vt on return, so the helpers below may read the matching union
  // member without checking it.
  if (vt != VT_VARIANT && value.vt != vt) {
    const HRESULT changed = VariantChangeType(&value, &value, 0, vt);
    if (FAILED(changed)) RaiseError(changed == DISP_E_OVERFLOW ? vb::vbErrOverflow : vb::vbErrTypeMismatch);
  }
  return value;
}
std::string TextProperty(IDispatch* o, const char16_t* name) {
  CComVariant v = Property(o, name, VT_BSTR);
  // A null BSTR is a valid empty string, hence the test. Taking the length from SysStringLen keeps
  // text after an embedded null character.
  return v.bstrVal ? to_utf8(std::u16string_view(v.bstrVal, SysStringLen(v.bstrVal))) : std::string();
}
double RealProperty(IDispatch* o, const char16_t* name) { return Property(o, name, VT_R8).dblVal; }
LONG IntegerProperty(IDispatch* o, const char16_t* name) { return Property(o, name, VT_I4).lVal; }
// A real property rounded to the nearest integer, halves to even.
LONG RoundedProperty(IDispatch* o, const char16_t* name) { return Checked(vb::CLng(RealProperty(o, name))); }

// The elements of a one-dimensional array of `vt`; no array (VT_EMPTY) is no elements.
template <class T>
std::vector<T> ArrayElements(const VARIANT& v, VARTYPE vt) {
  if (v.vt == VT_EMPTY) return {};
  // The type must match exactly: an array of another element type is refused, not converted.
  if (v.vt != (VT_ARRAY | vt) || !v.parray || SafeArrayGetDim(v.parray) != 1) RaiseError(vb::vbErrTypeMismatch);
  LONG lower = 0, upper = -1;
  Check(SafeArrayGetLBound(v.parray, 1, &lower));
  Check(SafeArrayGetUBound(v.parray, 1, &upper));
  void* data = nullptr;
  Check(SafeArrayAccessData(v.parray, &data));
  const T* first = static_cast<const T*>(data);
  // Both bounds are inclusive: 1 to 5 gives 5 elements, and 0 to -1 gives none. The elements are
  // copied, so the result does not depend on the variant staying alive.
  std::vector<T> out(first, first + std::max<LONG>(0, upper - lower + 1));
  SafeArrayUnaccessData(v.parray);
  return out;
}

// The dot is not looked at: "wave.txt" gives "txt", and a path of three characters or fewer is
// returned whole.
std::string LastThree(const std::string& path) { return path.size() <= 3 ? path : path.substr(path.size() - 3); }

// The extension as the dispatch compares it: all lower or all upper case, nothing mixed.
bool IsExtension(const std::string& path, std::string_view lower) {
  const std::string last = LastThree(path);
  std::string upper(lower);
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  return last == lower || last == upper;
}

template <class T, class Convert>
LONG Split(std::string_view text, std::string_view separator, std::vector<T>& target, Convert convert) {
  // Empty text returns -1 and leaves target untouched, so a caller that reuses a vector would
  // still see the previous line's fields.
  if (text.empty()) return -1;
  std::vector<std::string_view> parts;
  if (separator.empty()) {
    parts.push_back(text);
  } else {
    size_t start = 0;
    for (;;) {
      const size_t at = text.find(separator, start);
      if (at == std::string_view::npos) {
        parts.push_back(text.substr(start));
        break;
      }
      parts.push_back(text.substr(start, at - start));
      start = at + separator.size();
    }
  }
  size_t count = parts.size();
  // One empty part at the end is dropped, so a closing separator adds no field: "1,2," gives 2
  // parts and "1,,2" gives 3. Only the last one goes, so "1,," still gives 2, the second of them
  // empty.
  if (parts.back().empty()) --count;
  // Every element starts as zero or an empty string, which is what remains when convert does not
  // store a value.
  target.assign(count, T{});
  for (size_t i = 0; i < count; ++i) convert(parts[i], target[i]);
  return static_cast<LONG>(count);
}

}  // namespace

LONG SplitFields(std::string_view text, std::string_view separator, std::vector<std::string>& target) {
  return Split(text, separator, target, [](std::string_view part, std::string& out) { out = part; });
}

// A part that does not parse becomes 0 and raises nothing, so the count still matches the number
// of parts.
LONG SplitFields(std::string_view text, std::string_view separator, std::vector<std::int32_t>& target) {
  return Split(text, separator, target, [](std::string_view part, std::int32_t& out) {
    const auto r = IntegerParse(part);
    if (r.ok()) out = r.value;
  });
}

// With useLocale, a part that does not parse stays 0; without it, the element is whatever
// PeriodParse returns.
LONG SplitFields(std::string_view text, std::string_view separator, std::vector<double>& target, bool useLocale) {
  return Split(text, separator, target, [useLocale](std::string_view part, double& out) {
    if (!useLocale) {
      out = PeriodParse(part);
      return;
    }
    const auto r = LocaleParse(part);
    if (r.ok()) out = r.value;
  });
}

namespace {

// Raises error 91 when no document is active, so callers inside a Trap can use the reference
// without a test.
FileDocument& Active(FileHost& host) {
  FileDocument* document = host.ActiveDocument();
  if (!document) RaiseObjectNotSet();
  return *document;
}

CComPtr<IVlrWaveData> DataOf(FileDocument& document) {
  CComPtr<IVlrWaveData> data = document.Document();
  if (!data) RaiseObjectNotSet();
  return data;
}

}  // namespace

void CFileFormats::MessageBoxOk(const std::string& text) {
  MessageBox(host_.MainWindow(), text.c_str(), vlr::forms::App().Title.c_str(), MB_OK);
}

void CFileFormats::WriteWaveformFile(const std::string& path) { TryWriteWaveformFile(path); }

bool CFileFormats::TryWriteWaveformFile(const std::string& path) {
  // Tracks segments that were left out, which ran cannot show because DehydrateSegment traps its
  // own errors.
  bool complete = true;
  const bool ran = Trap(host_, "WriteWaveformFile()", [&] {
    FileDocument& document = Active(host_);
    std::string name;
    double frequency = 0, amplitude = 0, offset = 0;
    document.GetWaveformParameters(name, frequency, amplitude, offset);
    CComPtr<IVlrWaveData> data = DataOf(document);
    LONG points = 0, count = 0;
    Check(data->get_DataPoints(&points));
    CComPtr<IVlrSegments> segments;
    Check(data->get_Segments(&segments));
    if (!segments) RaiseObjectNotSet();
    Check(segments->get_Count(&count));

    std::string out;
    out += kVersionLine;
    out += kCrLf;
    // The header has six fields: name, frequency, amplitude, offset, points and segment count.
    // TryReadWaveformFile takes them by position, the count from index 5.
    out += name + "," + InvariantRealText(frequency) + "," + InvariantRealText(amplitude) + "," +
           InvariantRealText(offset) + "," + IntegerText(points) + "," + IntegerText(count) + kCrLf;
    // The collection counts from 1, so the last valid index is count itself.
    for (LONG i = 1; i <= count; ++i) {
      CComPtr<IVlrInsertableSegment> segment;
      Check(segments->get_Item(i, &segment));
      const size_t before = out.size();
      DehydrateSegment(segment, out);
      // A written segment adds at least its line end, so unchanged output means it failed or was
      // of an unknown kind. The remaining segments are still written, but the answer becomes
      // false.
      if (out.size() == before) complete = false;
    }
    // Reached only when the header and the loop raised nothing; an error before this leaves the
    // file at path as it was.
    ReplaceFile(path, ToDisk(std::move(out)));
  });
  return ran && complete;
}

void CFileFormats::DehydrateSegment(IVlrInsertableSegment* segment, std::string& stream) {
  Trap(host_, "DehydrateSegment()", [&] {
    if (!segment) RaiseObjectNotSet();
    const std::string name = TextProperty(segment, u"Name");
    const SegmentKind* kind = KindByName(name);
    if (!kind) {
      // An unknown kind is told to the user here and is not raised. Nothing is appended, and that
      // is how the caller notices.
      MessageBoxOk("Unknown segment type " + name + " to dehydrate!");
      return;
    }
    // The line is built whole first, so a failure part-way writes nothing of it.
    std::string line = TextProperty(segment, u"ProgID");
    const auto field = [&line](const std::string& text) {
      line += ',';
      line += text;
    };
    field(IntegerText(IntegerProperty(segment, u"DataPoints")));
    // Field 0 is the ProgID and field 1 the point count. DC puts its offset at index 2; Noise has
    // amplitude at 2 and offset at 3; the periodic kinds add cycles at 4, phase at 5 and any extra
    // at 6. HydrateSegment reads by these same indexes, so the order must change in both or in
    // neither.
    switch (kind->kind) {
      case Kind::DC:
        field(InvariantRealText(RealProperty(segment, u"Offset")));
        break;
      case Kind::Noise:
        field(InvariantRealText(RealProperty(segment, u"Amplitude")));
        field(InvariantRealText(RealProperty(segment, u"Offset")));
        break;
      case Kind::Arbitrary:
        break;
      default:
        field(InvariantRealText(RealProperty(segment, u"Amplitude")));
        field(InvariantRealText(RealProperty(segment, u"Offset")));
        field(IntegerText(RoundedProperty(segment, u"Cycles")));
        field(InvariantRealText(RealProperty(segment, u"Phase")));
        // Sinc's extra field is written as a whole number because it is read back with the integer
        // parser; the other extras are read as reals.
        if (kind->kind == Kind::Sinc)
          field(IntegerText(RoundedProperty(segment, kind->extra)));
        else if (kind->extra)
          field(InvariantRealText(RealProperty(segment, kind->extra)));
        break;
    }
    line += kCrLf;
    // The points take a second line of their own, which the reader fetches separately. With no
    // points that line is empty but still written, so the next segment starts where the reader
    // expects it.
    if (kind->kind == Kind::Arbitrary) {
      const std::vector<std::int32_t> points = ArrayElements<std::int32_t>(Property(segment, u"Points", VT_VARIANT), VT_I4);
      // The longest 32-bit value, -2147483648, has 11 characters; a comma makes 12, and the 2
      // covers the final CR LF.
      line.reserve(line.size() + points.size() * 12 + 2);
      for (size_t i = 0; i < points.size(); ++i) {
        if (i) line += ',';
        line += IntegerText(points[i]);
      }
      line += kCrLf;
    }
    stream += line;
  });
}

void CFileFormats::ReadWaveformFile(const std::string& path) { TryReadWaveformFile(path); }

bool CFileFormats::TryReadWaveformFile(const std::string& path) {
  // HydrateSegment sets this flag and nothing there clears it, so it must be reset before each
  // file.
  segmentFailed_ = false;
  const bool ran = Trap(host_, "ReadWaveformFile()", [&] {
    FileDocument& document = Active(host_);
    TextLines in(path);
    // The call is still needed, because it moves the reader on to the header line.
    in.ReadLine();  // the version is not looked at
    std::vector<std::string> header;
    SplitFields(in.ReadLine(), ",", header);
    // Indexes up to 5 are used below. The vector is also empty here when the header line is empty,
    // so this test covers that case too.
    if (header.size() < 6) RaiseError(vlr::forms::vbErrSubscript);
    // The whole header is read before anything of it is applied.
    const std::int32_t count = Checked(IntegerParse(header[5]));
    document.SetWaveformParameters(header[0], PeriodParse(header[1]), PeriodParse(header[2]),
                                   PeriodParse(header[3]));
    for (std::int32_t i = 0; i < count; ++i) {
      // Each line is split into fields of its own: an empty line has none and is skipped.
      std::vector<std::string> fields;
      SplitFields(in.ReadLine(), ",", fields);
      HydrateSegment(fields, in);
    }
  });
  // A segment line that could not be read has been reported and skipped: the file is not whole.
  return ran && !segmentFailed_;
}

// Returns kSegmentHydrated for every known kind, even if reading its fields failed; that failure
// is reported by Trap and kept in segmentFailed_. An empty line or an unlisted ProgID returns
// kSegmentUnknown before any host call.
SHORT CFileFormats::HydrateSegment(const std::vector<std::string>& fields, TextLines& stream) {
  const SegmentKind* kind = fields.empty() ? nullptr : KindByProgId(fields[0]);
  if (!kind) return kSegmentUnknown;
  const bool ran = Trap(host_, "HydrateSegment()", [&] {
    // Turns a missing field into a raised subscript error, so a short line is reported and never
    // read past its end.
    const auto text = [&fields](size_t i) -> const std::string& {
      if (i >= fields.size()) RaiseError(vlr::forms::vbErrSubscript);
      return fields[i];
    };
    const auto integer = [&text](size_t i) { return Checked(IntegerParse(text(i))); };
    const auto real = [&text](size_t i) { return PeriodParse(text(i)); };
    // An arbitrary segment's points field is checked but its point line decides the length.
    const LONG points = integer(1);
    if (kind->kind == Kind::DC) {
      host_.AddDC(points, real(2));
      return;
    }
    if (kind->kind == Kind::Noise) {
      // Taken into locals, the fields are parsed from left to right; C++ leaves the order of
      // function arguments open.
      const double amplitude = real(2), offset = real(3);
      host_.AddNoise(points, amplitude, offset);
      return;
    }
    if (kind->kind == Kind::Arbitrary) {
      std::vector<std::int32_t> values;
      // This uses up the segment's second line, so the caller's next ReadLine lands on the next
      // segment. An empty line leaves values empty, and a part that does not parse becomes 0.
      SplitFields(stream.ReadLine(), ",", values);
      host_.AddArbitrary(values);
      return;
    }
    const double amplitude = real(2), offset = real(3);
    const LONG cycles = integer(4);
    const double phase = real(5);
    switch (kind->kind) {
      case Kind::Sine:
        host_.AddSine(points, amplitude, offset, cycles, phase);
        break;
      case Kind::Triangle:
        host_.AddTriangle(points, amplitude, offset, cycles, phase);
        break;
      case Kind::SawTooth:
        host_.AddRamp(points, amplitude, offset, cycles, phase);
        break;
      case Kind::Square:
        host_.AddSquare(points, amplitude, offset, cycles, phase, real(6));
        break;
      case Kind::Sinc:
        host_.AddSinc(points, amplitude, offset, cycles, phase, integer(6));
        break;
      case Kind::ExpRise:
        host_.AddExpRise(points, amplitude, offset, cycles, phase, real(6));
        break;
      case Kind::ExpFall:
        host_.AddExpFall(points, amplitude, offset, cycles, phase, real(6));
        break;
      // DC, Noise and Arbitrary have already returned above.
      default:
        break;
    }
  });
  if (!ran) segmentFailed_ = true;
  return kSegmentHydrated;
}

void CFileFormats::WriteTextFile(const std::vector<double>& data, const std::string& path, std::string_view lineEnd,
                                 bool useLocale) {
  TryWriteTextFile(data, path, lineEnd, useLocale);
}

// lineEnd follows each value, the last one included, so it serves as separator and terminator at
// once. A path ending in CSV, in any mix of case, also gets a heading line and the waveform's
// parameters beside the first value.
bool CFileFormats::TryWriteTextFile(const std::vector<double>& data, const std::string& path,
                                    std::string_view lineEnd, bool useLocale) {
  return Trap(host_, "WriteTextFile()", [&] {
    FileDocument& document = Active(host_);
    std::string name;
    double frequency = 0, amplitude = 0, offset = 0;
    document.GetWaveformParameters(name, frequency, amplitude, offset);
    const auto text = [useLocale](double v) { return useLocale ? LocaleRealText(v) : InvariantRealText(v); };

    std::string out;
    // A size estimate to save regrowth, not a limit.
    out.reserve(data.size() * (24 + lineEnd.size()));
    size_t next = 0;
    std::string last = LastThree(path);
    std::transform(last.begin(), last.end(), last.begin(), [](unsigned char c) { return std::toupper(c); });
    if (last == "CSV") {
      // For a lineEnd of comma, CR, LF the separator is the comma. The heading line then ends in a
      // comma too, which Split drops, so ReadOwnOrForeignCsv counts exactly 6 fields.
      const std::string separator(lineEnd.substr(0, 1));
      out += "Data" + separator + "Name" + separator + "Freq (kHz)" + separator + "Ampl (VPP)" + separator +
             "Offset (VDC)" + separator + "Points";
      out += lineEnd;
      // The parameter line needs a first value. Raising here happens before ReplaceFile, so no
      // file is written.
      if (data.empty()) RaiseError(vlr::forms::vbErrSubscript);
      // The heading gives kHz, so a frequency of 2500 is written as 2.5.
      out += text(data[0]) + separator + name + separator + text(frequency / 1000) + separator + text(amplitude) +
             separator + text(offset) + separator + IntegerText(static_cast<std::int64_t>(data.size()));
      out += lineEnd;
      // The first value already stands on the parameter line.
      next = 1;
    }
    if (useLocale) {
      for (size_t i = next; i < data.size(); ++i) {
        out += LocaleRealText(data[i]);
        out += lineEnd;
      }
    } else {
      for (size_t i = next; i < data.size(); ++i) {
        AppendInvariantRealText(out, data[i]);
        out += lineEnd;
      }
    }
    ReplaceFile(path, ToDisk(std::move(out)));
  });
}

namespace {

// Up to `count` lines of one value each, as the period parser reads every whole line (it stops at
// the comma that ends the line). A plain number is read where it stands; any other line goes
// through ReadLine and the period parser.
void ReadValueLines(TextLines& in, size_t count, std::vector<double>& values) {
  // The fast path walks over the unread text without moving the reader; Skip below brings the
  // reader up to date.
  const std::string_view rest = in.Remaining();
  const char* const base = rest.data();
  const char* const last = base + rest.size();
  const char* p = base;
  for (; count > 0 && p < last; --count) {
    double value = 0;
    const size_t taken = PlainNumber(p, last, value);
    const char* q = p + taken;
    // After the number: the line's end, or a comma, anything after it, then the line's end.
    if (taken != 0 && q < last && *q == ',') ++q;
    const bool plain = taken != 0 && (q == last || *q == '\r' || *q == '\n');
    // Leaving here skips both the count step and the move of p, so the refused line is read again
    // from its start. For example, "1.5," is accepted, while "1.5,x" has text after the comma and
    // stops the loop. From then on the slower loop reads every line, plain or not.
    if (!plain) break;
    if (q < last && *q == '\r') ++q;  // CR, LF or CR LF ends the line
    if (q < last && *q == '\n') ++q;
    values.push_back(value);
    p = q;
  }
  // Must come before the ReadLine loop, or the values already taken would be read twice.
  in.Skip(static_cast<size_t>(p - base));
  // Running out of lines early is not an error; the caller gets fewer values than the file
  // announced.
  for (; count > 0 && !in.AtEndOfStream(); --count) values.push_back(PeriodParse(in.ReadLine()));
}

}  // namespace

std::vector<double> CFileFormats::ReadOwnOrForeignCsv(TextLines& in) {
  std::vector<double> values;
  std::vector<std::string> first;
  const LONG n = SplitFields(in.ReadLine(), ",", first);
  // Both the field count and the first heading must match; anything else is treated as a foreign
  // file, and its first line already holds data.
  if (n == 6 && first[0] == "Data") {
    std::vector<std::string> second;
    SplitFields(in.ReadLine(), ",", second);
    if (second.size() < 6) RaiseError(vlr::forms::vbErrSubscript);
    const std::int32_t count = Checked(IntegerParse(second[5]));
    if (count < 1) RaiseError(vlr::forms::vbErrSubscript);
    // The count is the file's word only: room grows with the lines actually there.
    values.reserve(std::min<size_t>(static_cast<size_t>(count), in.RemainingBytes() / 2 + 1));
    values.push_back(PeriodParse(second[0]));
    // The first value came from the parameter line, so count - 1 lines remain.
    ReadValueLines(in, static_cast<size_t>(count) - 1, values);
    return values;
  }
  // A foreign file: the column of the first line's last field, on every line.
  const LONG column = n - 1;
  // If the first line is "0,0.5", column is 1 and each later line needs at least two fields. An
  // empty line has a count of -1 and raises, and an empty first line makes column -2 and raises as
  // well. LocaleParse only decides whether the field is a number; the stored value comes from
  // PeriodParse.
  const auto take = [&](const std::vector<std::string>& fields, LONG count) {
    if (column < 0 || count <= column) RaiseError(vlr::forms::vbErrSubscript);
    const std::string& field = fields[static_cast<size_t>(column)];
    if (!LocaleParse(field).ok()) RaiseError(vb::vbErrTypeMismatch);
    values.push_back(PeriodParse(field));
  };
  take(first, n);
  while (!in.AtEndOfStream()) {
    std::vector<std::string> fields;
    const LONG count = SplitFields(in.ReadLine(), ",", fields);
    take(fields, count);
  }
  return values;
}

// Unlike the other readers, this one reports no raised error: failure is just an empty optional. A
// prn file with no values gives an empty vector instead, while csv and txt files without values
// give no result.
std::optional<std::vector<double>> CFileFormats::ReadTextFile(const std::string& path) {
  const std::string last = LastThree(path);
  const bool csv = last == "csv" || last == "CSV", txt = last == "txt" || last == "TXT",
             prn = last == "prn" || last == "PRN";
  if (!csv && !txt && !prn) {
    MessageBoxOk("File Type not supported!");
    return std::nullopt;
  }
  try {
    TextLines in(path);
    std::vector<double> values;
    if (prn) {
      // Only the first line counts; an empty file is an empty line, giving no values.
      SplitFields(in.AtEndOfStream() ? std::string_view() : in.ReadLine(), " ", values, true);
      return values;
    }
    if (csv) {
      values = ReadOwnOrForeignCsv(in);
    } else {
      while (!in.AtEndOfStream()) values.push_back(Checked(LocaleParse(in.ReadLine())));
    }
    if (values.empty()) return std::nullopt;
    return values;
  } catch (const ErrorRaised&) {
  } catch (const std::bad_alloc&) {
  }
  // The error was handled by returning nothing, so Err must not keep it for later code to find.
  Err().Clear();
  return std::nullopt;
}

// The library's math object converts the points, and ArrayElements then accepts only an array of
// doubles or an empty variant, which gives no values.
std::vector<double> CFileFormats::PointsAsDoubles(FileDocument& document) {
  CComPtr<IVlrWaveData> data = DataOf(document);
  CComVariant points;
  Check(data->get_Points(&points));
  CComPtr<IVlrWaveformManager> manager = host_.GetWaveformManager();
  if (!manager) RaiseObjectNotSet();
  CComPtr<IVlrWaveMath> math;
  Check(manager->get_Math(&math));
  if (!math) RaiseObjectNotSet();
  CComVariant doubles;
  Check(math->ConvertToDouble(points, &doubles));
  return ArrayElements<double>(doubles, VT_R8);
}

void CFileFormats::SaveAsFileName(const std::string& path) { TrySaveAsFileName(path); }

bool CFileFormats::TrySaveAsFileName(const std::string& path) {
  // Kept apart from Trap's answer, which is true even when the body returns early or an inner Try
  // method has already trapped a failure.
  bool saved = false;
  Trap(host_, "SaveAsFileName()", [&] {
    enum class Save { Wvf, Prn, Txt, Csv, Bmp };
    Save save;
    if (IsExtension(path, "wvf"))
      save = Save::Wvf;
    else if (IsExtension(path, "prn"))
      save = Save::Prn;
    else if (IsExtension(path, "txt"))
      save = Save::Txt;
    else if (IsExtension(path, "csv"))
      save = Save::Csv;
    else if (IsExtension(path, "bmp"))
      save = Save::Bmp;
    else {
      host_.HandleError("File.SaveAs()", kMessageKind, kUnknownSaveTypeMessage, {});
      return;
    }
    // Checked before the switch, so without an active document no file is touched.
    FileDocument& document = Active(host_);
    switch (save) {
      case Save::Wvf:
        saved = TryWriteWaveformFile(path);
        break;
      case Save::Prn:
        // A space as line end puts all values on one line, the form ReadTextFile expects of a prn
        // file.
        saved = TryWriteTextFile(PointsAsDoubles(document), path, " ", true);
        break;
      case Save::Txt:
        saved = TryWriteTextFile(PointsAsDoubles(document), path, kCrLf, true);
        break;
      case Save::Csv:
        // Values are written without the locale because a decimal comma would clash with the field
        // separator.
        saved = TryWriteTextFile(PointsAsDoubles(document), path, ",\r\n", false);
        break;
      case Save::Bmp: {
        HBITMAP picture = document.GetPicture(false, false);
        if (!picture) return;  // the window has reported it
        // The bitmap belongs to this code, and the destructor deletes it even when building the
        // bytes or writing the file raises.
        struct Owned {
          HBITMAP h;
          ~Owned() { DeleteObject(h); }
        } owned{picture};
        ReplaceFile(path, BitmapFileBytes(picture));
        saved = true;
        break;
      }
    }
    // A save that failed keeps the document marked as changed, so closing it still asks.
    if (saved) document.CleanIt();
  });
  return saved;
}

}  // namespace vlr::files
