// The waveform files through the formats object, on documents of the registered library.
#include "file_formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "file_test_host.h"
#include "modal.h"
#include "number_settings.h"
#include "number_text.h"
#include "text_file.h"

using namespace vlr::files;

namespace {

// A CSV beginning with this line is read as the program's own layout, where the value is the first
// field of each later line. Any other beginning makes it a foreign CSV, whose column is chosen
// from its first line. The trailing comma belongs to the header and so does the CR LF.
constexpr char kCsvHeader[] = "Data,Name,Freq (kHz),Ampl (VPP),Offset (VDC),Points,\r\n";

// One empty part is dropped at the end, not all of them: "a,," splits into "a", "" and "", loses
// the last and gives 2 fields, while "," gives one empty field. Blanks around a field stay, and
// two separators in a row keep the empty field between them.
TEST(SplitFields, TextFieldsDropOneEmptyLastPart) {
  struct Case {
    std::string text, separator;
    LONG count;
    std::vector<std::string> fields;
  } cases[] = {
      {"a,b", ",", 2, {"a", "b"}},
      {"a,b,", ",", 2, {"a", "b"}},
      {"a,,", ",", 2, {"a", ""}},
      {",", ",", 1, {""}},
      {"x", ",", 1, {"x"}},
      {"a, b ,c", ",", 3, {"a", " b ", "c"}},
      {"1  2", " ", 3, {"1", "", "2"}},
      {"a<>b<>", "<>", 2, {"a", "b"}},
  };
  for (const auto& c : cases) {
    // The old element shows that a split replaces the target's contents instead of appending to
    // them.
    std::vector<std::string> target = {"old"};
    EXPECT_EQ(c.count, SplitFields(c.text, c.separator, target)) << c.text;
    EXPECT_EQ(c.fields, target) << c.text;
  }
}

// An empty text answers -1 and not 0, and the target is left alone. A caller that reuses one
// vector must look at the count, since the old fields are still in it.
TEST(SplitFields, EmptyTextLeavesTheTargetAsItWas) {
  std::vector<std::string> text = {"kept", "too"};
  EXPECT_EQ(-1, SplitFields("", ",", text));
  EXPECT_EQ((std::vector<std::string>{"kept", "too"}), text);
  std::vector<double> reals = {4.0};
  EXPECT_EQ(-1, SplitFields("", " ", reals, true));
  EXPECT_EQ(std::vector<double>{4.0}, reals);
}

TEST(SplitFields, NumbersConvertAndFailuresStayZero) {
  // Eight nines go in and seven fields come out, so the target must shrink. The nines also show
  // that a field that fails to convert is set to 0 and does not keep the old element.
  std::vector<std::int32_t> integers = {9, 9, 9, 9, 9, 9, 9, 9};
  // Halves round to the even neighbour; beyond 32 bits and non-numbers stay 0.
  EXPECT_EQ(7, SplitFields("5,x,2.5,3.5,-7, 12 ,2147483648,", ",", integers));
  // 2.5 and 3.5 give 2 and 4, the blanks around 12 do no harm, and 2147483648 is one above the
  // largest 32-bit value, so it becomes 0. The comma at the end adds no eighth field.
  EXPECT_EQ((std::vector<std::int32_t>{5, 0, 2, 4, -7, 12, 0}), integers);

  std::vector<double> period;
  // The period parser skips blanks, reads E and D exponents and &H, and stops where the
  // number ends.
  EXPECT_EQ(6, SplitFields("1.5E1| 2 5|&H10|1D-1|abc|-.5x", "|", period, false));
  // " 2 5" becomes 25 because the blank inside the number is skipped, "&H10" is hexadecimal 16,
  // "1D-1" reads D as an exponent, and "-.5x" keeps what stands before the x.
  EXPECT_EQ((std::vector<double>{15, 25, 16, 0.1, 0, -0.5}), period);

  std::vector<double> locale;
  // With the last argument true the fields go through the user's number settings. A word still
  // gives 0 and still counts as a field.
  EXPECT_EQ(3, SplitFields("1.5 abc -2", " ", locale, true));
  EXPECT_EQ((std::vector<double>{1.5, 0, -2}), locale);
}

TEST(NumberText, TheThreeFormsAndTheirParsers) {
  // The invariant form puts a blank where a minus sign would stand and writes no zero before the
  // point. The locale and integer forms below have no such blank.
  EXPECT_EQ(" 1000", InvariantRealText(1000));
  EXPECT_EQ(" .1", InvariantRealText(0.1));
  EXPECT_EQ("-.25", InvariantRealText(-0.25));
  EXPECT_EQ(" 0", InvariantRealText(0));
  EXPECT_EQ(" 1E-05", InvariantRealText(0.00001));
  EXPECT_EQ("0.5", LocaleRealText(0.5));
  EXPECT_EQ("-2147483648", IntegerText(-2147483648LL));
  EXPECT_EQ(0.5, PeriodParse(" .5"));
  // The period parser stops at the comma and keeps the 1. The locale parser two lines down works
  // the other way: a stray character makes it refuse the whole text.
  EXPECT_EQ(1.0, PeriodParse("1,5"));
  EXPECT_FALSE(LocaleParse("1.5x").ok());
  // The two failures stay apart: error 6 for a number beyond 32 bits, error 13 for text that is no
  // number. The waveform reader passes the 13 on in its reports.
  EXPECT_EQ(6, IntegerParse("2147483648").error);
  EXPECT_EQ(13, IntegerParse("abc").error);
}

// A document's segments as a list of appends.
struct Segment {
  std::string kind;
  LONG points;
  std::vector<std::pair<const char16_t*, double>> properties;
  // Used when the kind is "Arbitrary" and ignored for the others; Build turns it into the Points
  // property.
  std::vector<std::int32_t> arbitrary;
};

class WaveformFileTest : public FileFormatsTest {
 protected:
  // The segments go to the host's active document, so a test that brings its own document must set
  // host.active before it calls this.
  void Build(const std::vector<Segment>& segments) {
    for (const auto& s : segments) {
      // The properties are copied into variants because the host's Append takes them in that form.
      // The doubles of the table become VT_R8 values, Cycles included.
      std::vector<std::pair<const char16_t*, CComVariant>> props;
      for (const auto& [name, value] : s.properties) props.push_back({name, CComVariant(value)});
      if (s.kind == "Arbitrary") props.push_back({u"Points", PointArray(s.arbitrary)});
      host.Append(s.kind, s.points, props);
    }
  }
};

// The points add up to 654 (100+200+50+100+100+10+10+40+40+4), which the expected header repeats.
// The two sines have 2.5 and 3.5 cycles, so a file that stores whole cycles must round them to the
// even neighbours 2 and 4. The read-back test also depends on the order and the lengths of this
// table.
const std::vector<Segment> kEveryKind = {
    {"Square", 100, {{u"Amplitude", .5}, {u"Offset", -.25}, {u"Cycles", 3}, {u"Phase", 90}, {u"DutyCycle", .25}}, {}},
    {"Sinc", 200, {{u"Amplitude", .5}, {u"Offset", 0}, {u"Cycles", 2}, {u"Phase", 0}, {u"ZeroCrossing", 4}}, {}},
    {"DC", 50, {{u"Offset", .75}}, {}},
    {"ExpRise", 100, {{u"Amplitude", .5}, {u"Offset", 0}, {u"Cycles", 1}, {u"Phase", 0}, {u"DampFactor", 2.5}}, {}},
    {"ExpFall", 100, {{u"Amplitude", .5}, {u"Offset", 0}, {u"Cycles", 1}, {u"Phase", 0}, {u"DampFactor", 2.5}}, {}},
    {"Triangle", 10, {{u"Amplitude", 1}, {u"Offset", 0}, {u"Cycles", 1}, {u"Phase", 45}}, {}},
    {"SawTooth", 10, {{u"Amplitude", 1}, {u"Offset", 0}, {u"Cycles", 1}, {u"Phase", -45}}, {}},
    {"Sine", 40, {{u"Amplitude", 1}, {u"Offset", 0}, {u"Cycles", 2.5}, {u"Phase", 0}}, {}},
    {"Sine", 40, {{u"Amplitude", 1}, {u"Offset", 0}, {u"Cycles", 3.5}, {u"Phase", 0}}, {}},
    {"Arbitrary", 4, {}, {2147483647, -2147483647, -2147483648, 0}},
};

// The header line carries name, frequency, amplitude, offset, total points and number of segments.
// Reals are written in the invariant form with its sign blank and integers without one, which is
// why " 1000" and "2000" differ in the same line. An arbitrary segment takes two lines, the second
// holding its points.
TEST_F(WaveformFileTest, WritesEachKindByteForByte) {
  struct Case {
    const char* what;
    std::vector<Segment> segments;
    std::string name;
    double frequency, amplitude, offset;
    std::string file;
  } cases[] = {
      {"one sine",
       {{"Sine", 2000, {{u"Amplitude", 1}, {u"Offset", 0}, {u"Cycles", 1}, {u"Phase", 0}}, {}}},
       "VOLATILE", 1000, 0.1, 0,
       "1.00.00\r\nVOLATILE, 1000, .1, 0,2000,1\r\nVelorin.SineSegment.1,2000, 1, 0,1, 0\r\n"},
      {"one arbitrary point",
       {{"Arbitrary", 1, {}, {-2147483647}}},
       "Burst", 2500.5, 2, -0.5,
       "1.00.00\r\nBurst, 2500.5, 2,-.5,1,1\r\nVelorin.ArbitrarySegment.1,1\r\n-2147483647\r\n"},
      {"every kind", kEveryKind, "Mix", 1e6, 0.05, 0.01,
       "1.00.00\r\n"
       "Mix, 1000000, .05, .01,654,10\r\n"
       "Velorin.SquareSegment.1,100, .5,-.25,3, 90, .25\r\n"
       "Velorin.SincSegment.1,200, .5, 0,2, 0,4\r\n"
       "Velorin.DCSegment.1,50, .75\r\n"
       "Velorin.ExpRiseSegment.1,100, .5, 0,1, 0, 2.5\r\n"
       "Velorin.ExpFallSegment.1,100, .5, 0,1, 0, 2.5\r\n"
       "Velorin.TriangleSegment.1,10, 1, 0,1, 45\r\n"
       "Velorin.SawToothSegment.1,10, 1, 0,1,-45\r\n"
       "Velorin.SineSegment.1,40, 1, 0,2, 0\r\n"
       "Velorin.SineSegment.1,40, 1, 0,4, 0\r\n"
       "Velorin.ArbitrarySegment.1,4\r\n"
       "2147483647,-2147483647,-2147483648,0\r\n"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh document, since Build appends and the segments of the case before
    // would otherwise be written again.
    auto doc = NewDocument(u"Case");
    host.active = doc.get();
    doc->SetWaveformParameters(c.name, c.frequency, c.amplitude, c.offset);
    Build(c.segments);
    const std::string path = PathOf("case.wvf");
    // This goes through the extension choice of SaveAsFileName, so ".wvf" is tested together with
    // the layout and with marking the document clean.
    CFileFormats(host).SaveAsFileName(path);
    EXPECT_EQ(c.file, ReadBytes(path)) << c.what;
    EXPECT_TRUE(doc->clean) << c.what;
    // host.active is a plain pointer to a document that dies at the end of this pass, so it is
    // cleared before that.
    host.active = nullptr;
  }
  EXPECT_EQ(std::vector<Report>{}, host.reports);
}

// Build and the write work on the fixture's own document; then a second document becomes active
// and receives the read. Comparing the two shows what the format keeps and what it loses.
TEST_F(WaveformFileTest, ReadsBackSegmentsPointsAndSendParameters) {
  Build(kEveryKind);
  document->SetWaveformParameters("Mix", 1e6, 0.05, -0.01);
  const std::string path = PathOf("mix.wvf");
  CFileFormats(host).WriteWaveformFile(path);

  auto copy = NewDocument(u"Copy");
  host.active = copy.get();
  CFileFormats(host).ReadWaveformFile(path);
  EXPECT_EQ(std::vector<Report>{}, host.reports);
  // Each entry lists the values in the order of the file's fields, the points first. An arbitrary
  // segment is the exception: its values are the points themselves.
  const std::vector<Insert> expected = {
      {"Square", {100, .5, -.25, 3, 90, .25}},   {"Sinc", {200, .5, 0, 2, 0, 4}},
      {"DC", {50, .75}},                         {"ExpRise", {100, .5, 0, 1, 0, 2.5}},
      {"ExpFall", {100, .5, 0, 1, 0, 2.5}},      {"Triangle", {10, 1, 0, 1, 45}},
      {"SawTooth", {10, 1, 0, 1, -45}},          {"Sine", {40, 1, 0, 2, 0}},
      {"Sine", {40, 1, 0, 4, 0}},                {"Arbitrary", {2147483647, -2147483647, -2147483648.0, 0}},
  };
  EXPECT_EQ(expected, host.inserts);
  EXPECT_EQ("Mix", copy->name);
  EXPECT_EQ(1e6, copy->frequency);
  EXPECT_EQ(0.05, copy->amplitude);
  EXPECT_EQ(-0.01, copy->offset);
  ASSERT_EQ(10, SegmentCount(*copy));
  // Every segment but the two whose cycles were rounded gives the same points again.
  const auto original = DocumentPoints(*document), read = DocumentPoints(*copy);
  // An assertion and not an expectation, because the loop below indexes both vectors with the same
  // i.
  ASSERT_EQ(original.size(), read.size());
  // The five segments of 100, 200, 50, 100 and 100 points and the two of 10 come before the sines,
  // which gives 570; two sines of 40 end at 650. The end is exclusive. A change to kEveryKind must
  // be carried over here.
  const size_t sinesStart = 570, sinesEnd = 650;
  for (size_t i = 0; i < original.size(); ++i) {
    if (i < sinesStart || i >= sinesEnd) {
      ASSERT_EQ(original[i], read[i]) << "point " << i;
    }
  }
  CComPtr<IVlrInsertableSegment> sine;
  // Items count from 1, so 8 is the first sine, stored with 2.5 cycles and read back with 2.
  ASSERT_EQ(S_OK, SegmentsOf(*copy)->get_Item(8, &sine));
  EXPECT_EQ(2.0, GetProperty(sine, u"Cycles").dblVal);
}

// Errors fall into two groups. A bad header or the end of the file stops the read and is reported
// by ReadWaveformFile(). A bad segment line is reported by HydrateSegment(), and the read goes on
// with the next line.
TEST_F(WaveformFileTest, MalformedFilesStopOrSkipWithTheirErrors) {
  // This sine has 100 points and the DC segment below has 20. Most cases announce 220 points in
  // the header all the same and get no report for it, so the total is not checked against the
  // segments.
  const std::string sine = "Velorin.SineSegment.1,100, 1, 0,1, 0\r\n";
  const std::string dc = "Velorin.DCSegment.1,20, .5\r\n";
  // The announced number of segments drives the reading. With three announced and two there, both
  // are inserted and the third read hits the end with error 62. An empty or unknown line uses up
  // one of the announced places: with two announced, an empty line and the DC line end the read
  // without a report.
  struct Case {
    const char* what;
    std::string file;
    std::vector<Report> reports;
    std::vector<std::string> kinds;  // the segments inserted
    // True as soon as the header was read whole, even when a later segment fails: the parameters
    // are not taken back.
    bool parametersSet;
  } cases[] = {
      {"three announced, two there", "1.00.00\r\nW, 1, 1, 0,220,3\r\n" + sine + dc,
       {{"ReadWaveformFile()", 3, -1, 62}}, {"Sine", "DC"}, true},
      {"header of five fields", "1.00.00\r\nW, 1, 1, 0,220\r\n" + sine, {{"ReadWaveformFile()", 3, -1, 9}}, {}, false},
      {"segment count not a number", "1.00.00\r\nW, 1, 1, 0,220,two\r\n" + sine,
       {{"ReadWaveformFile()", 3, -1, 13}}, {}, false},
      {"no header", "1.00.00\r\n", {{"ReadWaveformFile()", 3, -1, 62}}, {}, false},
      {"unknown ProgID skipped silently", "1.00.00\r\nW, 1, 1, 0,220,3\r\nVelorin.Other.1,5\r\n" + sine + dc, {},
       {"Sine", "DC"}, true},
      {"missing field skips one segment", "1.00.00\r\nW, 1, 1, 0,220,2\r\nVelorin.SineSegment.1,100, 1\r\n" + dc,
       {{"HydrateSegment()", 3, -1, 9}}, {"DC"}, true},
      {"rejected integer skips one segment", "1.00.00\r\nW, 1, 1, 0,220,2\r\nVelorin.DCSegment.1,2x, .5\r\n" + sine,
       {{"HydrateSegment()", 3, -1, 13}}, {"Sine"}, true},
      {"empty segment line skipped", "1.00.00\r\nW, 1, 1, 0,220,2\r\n\r\n" + dc, {}, {"DC"}, true},
      {"arbitrary without its point line", "1.00.00\r\nW, 1, 1, 0,3,1\r\nVelorin.ArbitrarySegment.1,3\r\n",
       {{"HydrateSegment()", 3, -1, 62}}, {}, true},
  };
  for (const auto& c : cases) {
    auto doc = NewDocument(u"Read");
    host.active = doc.get();
    // The fixture's host gathers reports and inserts over all cases, so both lists are emptied
    // before each read.
    host.reports.clear();
    host.inserts.clear();
    const std::string path = PathOf("bad.wvf");
    WriteBytes(path, c.file);
    CFileFormats(host).ReadWaveformFile(path);
    EXPECT_EQ(c.reports, host.reports) << c.what;
    std::vector<std::string> kinds;
    for (const auto& i : host.inserts) kinds.push_back(i.kind);
    EXPECT_EQ(c.kinds, kinds) << c.what;
    // "VOLATILE" is the name a new document starts with, so finding it here means that the header
    // set nothing.
    EXPECT_EQ(c.parametersSet ? "W" : "VOLATILE", doc->name) << c.what;
    host.active = nullptr;
  }
}

TEST_F(FileFormatsTest, MissingFilesAndMissingDocumentsAreReported) {
  CFileFormats files(host);
  files.ReadWaveformFile(PathOf("none.wvf"));
  // The formats object was made while a document was active, yet it notices the change: it asks
  // the host at each call. The file is missing in this second read too, but error 91 comes and not
  // 53, so the document is looked for first.
  host.active = nullptr;
  files.ReadWaveformFile(PathOf("none.wvf"));
  files.SaveAsFileName(PathOf("x.csv"));
  EXPECT_EQ((std::vector<Report>{{"ReadWaveformFile()", 3, -1, 53},
                                 {"ReadWaveformFile()", 3, -1, 91},
                                 {"SaveAsFileName()", 3, -1, 91}}),
            host.reports);
  // Without a document the save ends before it creates a file.
  EXPECT_FALSE(std::filesystem::exists(PathOf("x.csv")));
}

// A document of three arbitrary points: one half, minus one quarter and zero of full scale.
class ExportTest : public FileFormatsTest {
 protected:
  // A point code is a fraction of 2^31: 1073741824 / 2147483648 is 0.5 and -536870912 / 2147483648
  // is -0.25. The exports below write these fractions, while the waveform file writes the codes.
  void SetUp() override {
    FileFormatsTest::SetUp();
    host.Append("Arbitrary", 3, {{u"Points", PointArray({1073741824, -536870912, 0})}});
  }
};

// The CSV puts the document's parameters on the line of the first value and the bare values on the
// lines after it. Its frequency column is in kHz, so 1000 becomes 1. The ".prn" layout is a single
// line with a blank after each value, the last one too, and no line end.
TEST_F(ExportTest, SavesByExtensionByteForByte) {
  struct Case {
    std::string name;
    std::string file;
  } cases[] = {
      {"w.csv", std::string(kCsvHeader) + " .5,VOLATILE, 1, .1, 0,3,\r\n-.25,\r\n 0,\r\n"},
      {"w.CSV", std::string(kCsvHeader) + " .5,VOLATILE, 1, .1, 0,3,\r\n-.25,\r\n 0,\r\n"},
      {"w.txt", "0.5\r\n-0.25\r\n0\r\n"},
      {"w.TXT", "0.5\r\n-0.25\r\n0\r\n"},
      {"w.prn", "0.5 -0.25 0 "},
      {"w.PRN", "0.5 -0.25 0 "},
      {"w.WVF", "1.00.00\r\nVOLATILE, 1000, .1, 0,3,1\r\nVelorin.ArbitrarySegment.1,3\r\n1073741824,-536870912,0\r\n"},
  };
  for (const auto& c : cases) {
    // The flag is lowered again so that each case shows its own save raising it.
    document->clean = false;
    CFileFormats(host).SaveAsFileName(PathOf(c.name));
    EXPECT_EQ(c.file, ReadBytes(PathOf(c.name))) << c.name;
    EXPECT_TRUE(document->clean) << c.name;
  }
  EXPECT_EQ(std::vector<Report>{}, host.reports);
}

// An extension counts when it is wholly lower or wholly upper case; "Wvf" and "cSv" are refused
// like an unknown one or a missing one. The refusal comes before any file is created and leaves
// the document marked as changed.
TEST_F(ExportTest, UnknownOrMixedCaseExtensionIsRefused) {
  for (const char* name : {"w.Wvf", "w.dat", "w.cSv", "w"}) {
    host.reports.clear();
    CFileFormats(host).SaveAsFileName(PathOf(name));
    EXPECT_EQ((std::vector<Report>{{"File.SaveAs()", 1, kUnknownSaveTypeMessage, 0}}), host.reports) << name;
    EXPECT_FALSE(document->clean) << name;
    EXPECT_FALSE(std::filesystem::exists(PathOf(name))) << name;
  }
}

TEST_F(FileFormatsTest, AFailedSaveKeepsTheOldFileAndTheDocumentChanged) {
  // An empty document has no first value for the CSV header line.
  const std::string path = PathOf("keep.csv");
  // The old text would be gone if the save emptied the file before it had the whole new contents.
  WriteBytes(path, "old contents");
  CFileFormats files(host);
  files.SaveAsFileName(path);
  // The second save fails for another reason, the folder that does not exist, and must report its
  // own error and leave nothing behind either.
  files.SaveAsFileName((folder / "no such folder" / "w.txt").string());
  EXPECT_EQ((std::vector<Report>{{"WriteTextFile()", 3, -1, 9}, {"WriteTextFile()", 3, -1, 76}}), host.reports);
  EXPECT_EQ("old contents", ReadBytes(path));
  EXPECT_FALSE(document->clean);
  std::vector<std::string> left;
  for (const auto& e : std::filesystem::directory_iterator(folder)) left.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{"keep.csv"}, left);  // no temporary file stays behind
}

// A refused file gives an empty optional, with no report to the host. An empty ".prn" is not
// refused: it gives a vector without values, so callers must tell the two apart.
TEST_F(FileFormatsTest, ReadsTheTextLayouts) {
  using Values = std::optional<std::vector<double>>;
  const std::string own = std::string(kCsvHeader) + " .5,VOLATILE, 1, .1, 0,3,\r\n-.25,\r\n 1E-05,\r\n";
  // In a foreign CSV the first line fixes the column: "0,0.5" has two fields, so the second is
  // taken from each line, and "1,0.25,9" gives 0.25 and not 9. A line that lacks that column
  // refuses the file. A ".prn" takes its first line alone, and a double blank makes an empty field
  // that reads as 0.
  struct Case {
    const char* what;
    // Some names are in upper case so that the reader's choice by extension is tested as well as
    // its layouts.
    std::string name, file;
    // For the program's own CSV the announced number is an upper limit: 2147483647 announced with
    // two values there gives those two.
    Values values;
  } cases[] = {
      {"own csv", "a.csv", own, std::vector<double>{0.5, -0.25, 0.00001}},
      {"own csv, fewer lines than announced", "a.CSV", std::string(kCsvHeader) + " .5,V, 1, .1, 0,2147483647,\r\n .25,\r\n",
       std::vector<double>{0.5, 0.25}},
      {"own csv announcing none", "a.csv", std::string(kCsvHeader) + " .5,V, 1, .1, 0,0,\r\n", std::nullopt},
      {"own csv without its second line", "a.csv", kCsvHeader, std::nullopt},
      {"foreign csv: the first line's last column", "a.csv", "0,0.5\r\n1,0.25,9\r\n", std::vector<double>{0.5, 0.25}},
      {"foreign csv of words", "a.csv", "time,volts\r\n1,2\r\n", std::nullopt},
      {"foreign csv, line too short", "a.csv", "1,2\r\n3\r\n", std::nullopt},
      {"foreign csv, empty line", "a.csv", "1,2\r\n\r\n3,4\r\n", std::nullopt},
      {"empty csv", "a.csv", "", std::nullopt},
      {"txt", "a.txt", "0.5\n-1\r1E-3\r\n", std::vector<double>{0.5, -1, 0.001}},
      {"txt with an empty line", "a.TXT", "0.5\r\n\r\n1\r\n", std::nullopt},
      {"txt with a word", "a.txt", "0.5\r\nx\r\n", std::nullopt},
      {"prn with a double blank", "a.prn", "1  2", std::vector<double>{1, 0, 2}},
      {"prn with a trailing blank", "a.PRN", "1 2 \r\n3 4 \r\n", std::vector<double>{1, 2}},
      {"empty prn", "a.prn", "", std::vector<double>{}},
  };
  for (const auto& c : cases) {
    WriteBytes(PathOf(c.name), c.file);
    EXPECT_EQ(c.values, CFileFormats(host).ReadTextFile(PathOf(c.name))) << c.what;
  }
  // A missing text file is answered by the empty optional alone, while ReadWaveformFile reports a
  // missing file to the host.
  EXPECT_EQ(std::nullopt, CFileFormats(host).ReadTextFile(PathOf("missing.txt")));
  EXPECT_EQ(std::vector<Report>{}, host.reports);
}

TEST_F(FileFormatsTest, OtherExtensionsAreNotSupported) {
  auto answerer = std::make_shared<vlr::win::RecordingAnswerer>();
  // The answerer keeps the message boxes in its list, where the test can count them and compare
  // their texts.
  vlr::win::ScopedModalAnswerer scope(answerer);
  vlr::forms::App().Title = "Arb Editor";
  for (const char* name : {"a.Csv", "a.dat", "a.wvf"}) {
    // The files exist and hold a valid number, so the extension alone is what gets them refused.
    // "a.wvf" is among them because this method reads the text layouts and not waveform files.
    WriteBytes(PathOf(name), "1\r\n");
    EXPECT_EQ(std::nullopt, CFileFormats(host).ReadTextFile(PathOf(name))) << name;
  }
  ASSERT_EQ(3u, answerer->boxes.size());
  for (const auto& box : answerer->boxes) {
    EXPECT_EQ("File Type not supported!", box.text);
    EXPECT_EQ("Arb Editor", box.caption);
    EXPECT_EQ(MB_OK, box.style);
  }
}

TEST_F(FileFormatsTest, OwnCsvReadsBackEveryValueToFifteenDigits) {
  // A fixed seed keeps the points the same from run to run, so a failure can be repeated.
  std::mt19937 random(81470);
  std::uniform_int_distribution<std::int32_t> code(-2147483647, 2147483647);
  std::vector<std::int32_t> points(5000);
  for (auto& p : points) p = code(random);
  // Both ends of the range and the smallest step above zero are set by hand, since random codes
  // would hardly hit them.
  points[0] = 2147483647;
  points[1] = -2147483647;
  points[2] = 1;
  host.Append("Arbitrary", static_cast<LONG>(points.size()), {{u"Points", PointArray(points)}});
  const std::string path = PathOf("many.csv");
  CFileFormats files(host);
  files.SaveAsFileName(path);
  const auto values = files.ReadTextFile(path);
  ASSERT_TRUE(values);
  ASSERT_EQ(points.size(), values->size());
  for (size_t i = 0; i < points.size(); ++i) {
    const double exact = std::ldexp(static_cast<double>(points[i]), -31);
    // Rounding to fifteen digits moves a value by at most half a unit of the fifteenth digit.
    // Against a leading digit of 1 that is 5e-15 of the value. The tolerance is relative because a
    // fixed one would let small values such as 2^-31 pass with wrong digits.
    ASSERT_NEAR(exact, (*values)[i], std::abs(exact) * 5e-15) << i;
  }
}

// The user's number settings with a decimal comma, and the period grouping digits.
class CommaLocaleTest : public ExportTest {
 protected:
  void SetUp() override {
    ExportTest::SetUp();
    ASSERT_EQ(0, SaveSetting(kNumberSettingsApp, kNumberSettingsSection, u"sDecimal", u","));
    ASSERT_EQ(0, SaveSetting(kNumberSettingsApp, kNumberSettingsSection, u"sThousand", u"."));
    // The saved settings reach the number functions through this reload, so it must follow both
    // saves.
    reload_user_number_settings();
  }
  void TearDown() override {
    // The settings outlive the test object, so they are deleted and reloaded here; otherwise later
    // tests would write and read with the comma. The test below may already have deleted them
    // itself.
    DeleteSetting(kNumberSettingsApp, kNumberSettingsSection);
    reload_user_number_settings();
    ExportTest::TearDown();
  }
};

// The ".txt" and ".prn" layouts follow the user's settings, since neither uses a comma between
// values. The CSV and the waveform file use the comma as separator and therefore keep the period,
// whatever the settings say.
TEST_F(CommaLocaleTest, LocaleLayoutsCarryTheCommaAndTheOthersStayInvariant) {
  CFileFormats files(host);
  const struct {
    std::string name, file;
  } cases[] = {
      {"c.txt", "0,5\r\n-0,25\r\n0\r\n"},
      {"c.prn", "0,5 -0,25 0 "},
      {"c.csv", std::string(kCsvHeader) + " .5,VOLATILE, 1, .1, 0,3,\r\n-.25,\r\n 0,\r\n"},
      {"c.wvf", "1.00.00\r\nVOLATILE, 1000, .1, 0,3,1\r\nVelorin.ArbitrarySegment.1,3\r\n1073741824,-536870912,0\r\n"},
  };
  for (const auto& c : cases) {
    files.SaveAsFileName(PathOf(c.name));
    EXPECT_EQ(c.file, ReadBytes(PathOf(c.name))) << c.name;
  }
  EXPECT_EQ((std::vector<double>{0.5, -0.25, 0}), files.ReadTextFile(PathOf("c.txt")));
  EXPECT_EQ((std::vector<double>{0.5, -0.25, 0}), files.ReadTextFile(PathOf("c.prn")));
  EXPECT_EQ((std::vector<double>{0.5, -0.25, 0}), files.ReadTextFile(PathOf("c.csv")));

  // The same ".txt" read with US English settings: the comma groups digits.
  DeleteSetting(kNumberSettingsApp, kNumberSettingsSection);
  reload_user_number_settings();
  const auto english = files.ReadTextFile(PathOf("c.txt"));
  // The text "0,5" is still accepted under the other settings but is no longer one half. A ".txt"
  // or ".prn" therefore reads back right only with settings like those it was written with.
  ASSERT_TRUE(english);
  EXPECT_NE(0.5, english->at(0));
  EXPECT_EQ(std::vector<Report>{}, host.reports);
}

}  // namespace

namespace {

// A segment of a kind the files do not know: only its name can be read, late-bound.
class PulseSegment : public IVlrInsertableSegment {
 public:
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants: the object lives on the stack or inside another object and does not
  // delete itself. Whoever holds a pointer to it must let go before its owner ends.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR* names, UINT, LCID, DISPID* id) override {
    // Late binding takes two steps: the name is turned into an id here, and Invoke then accepts
    // that same id. The 8 must agree in both places.
    if (std::u16string_view(names[0]) != u"Name") return DISP_E_UNKNOWNNAME;
    *id = 8;
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT* result, EXCEPINFO*, UINT*) override {
    if (id != 8) return DISP_E_MEMBERNOTFOUND;
    // The type is set before the string is fetched, so the caller receives a complete BSTR variant
    // and, by the COM rule, frees the string.
    result->vt = VT_BSTR;
    return get_Name(&result->bstrVal);
  }
  // From here on, whatever is not the name answers E_NOTIMPL, so code that tried to read points or
  // cycles of an unknown segment would get a failure and not a plausible value.
  HRESULT get_Points(VARIANT*) override { return E_NOTIMPL; }
  HRESULT put_Points(VARIANT) override { return E_NOTIMPL; }
  HRESULT get_DataPoints(LONG*) override { return E_NOTIMPL; }
  HRESULT put_DataPoints(LONG) override { return E_NOTIMPL; }
  HRESULT get_Cycles(DOUBLE*) override { return E_NOTIMPL; }
  HRESULT put_Cycles(DOUBLE) override { return E_NOTIMPL; }
  HRESULT get_Offset(DOUBLE*) override { return E_NOTIMPL; }
  HRESULT put_Offset(DOUBLE) override { return E_NOTIMPL; }
  HRESULT get_Amplitude(DOUBLE*) override { return E_NOTIMPL; }
  HRESULT put_Amplitude(DOUBLE) override { return E_NOTIMPL; }
  HRESULT get_Phase(DOUBLE*) override { return E_NOTIMPL; }
  HRESULT put_Phase(DOUBLE) override { return E_NOTIMPL; }
  HRESULT get_ProgID(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_Name(BSTR* name) override {
    *name = SysAllocString(u"Pulse");
    return S_OK;
  }
  HRESULT get_Version(BSTR*) override { return E_NOTIMPL; }
  HRESULT get_PointsInRange(LONG, LONG, VARIANT*) override { return E_NOTIMPL; }
  HRESULT Clone(IVlrInsertableSegment**) override { return E_NOTIMPL; }
  HRESULT DrawIcon(LONG, LONG, LONG) override { return E_NOTIMPL; }
  HRESULT DrawToolbar(LONG, LONG, LONG) override { return E_NOTIMPL; }
};

TEST_F(FileFormatsTest, ASegmentOfAnUnknownKindIsShownAndNotWritten) {
  auto answerer = std::make_shared<vlr::win::RecordingAnswerer>();
  vlr::win::ScopedModalAnswerer scope(answerer);
  vlr::forms::App().Title = "Arb Editor";
  PulseSegment pulse;
  // Text already in the stream shows that the call neither appends to it nor clears it.
  std::string stream = "before\r\n";
  CFileFormats(host).DehydrateSegment(&pulse, stream);
  EXPECT_EQ("before\r\n", stream);
  ASSERT_EQ(1u, answerer->boxes.size());
  EXPECT_EQ("Unknown segment type Pulse to dehydrate!", answerer->boxes[0].text);
  EXPECT_EQ("Arb Editor", answerer->boxes[0].caption);
  EXPECT_EQ(MB_OK, answerer->boxes[0].style);
  // The message box is the whole answer to an unknown kind; the host gets no error report.
  EXPECT_EQ(std::vector<Report>{}, host.reports);
}

}  // namespace

namespace {

TEST_F(ExportTest, ASaveReplacesTheFileALinkNamesAndKeepsItsModes) {
  namespace fs = std::filesystem;
  const std::string target = PathOf("target.txt"), link = PathOf("link.txt");
  WriteBytes(target, "old");
  // Owner read and write plus group read is an unusual set, so finding it again after the save
  // means that the modes were carried over and not set anew.
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(target, link);
  CFileFormats files(host);
  files.SaveAsFileName(link);
  // Replacing a file by name would put a plain file where the link stood. The save has to find the
  // link's target first and replace that.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ("0.5\r\n-0.25\r\n0\r\n", ReadBytes(target));
  EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
            fs::status(target).permissions() & fs::perms::all);
  EXPECT_EQ(std::vector<Report>{}, host.reports);
}

}  // namespace

namespace {

// The period parser reads the files' plain numbers directly; it must agree with the run time's
// Val on every text, plain or not.
TEST(PeriodParse, AgreesWithValOnRandomAndOddTexts) {
  std::mt19937 random(2026);
  std::uniform_int_distribution<std::int32_t> code(-2147483647, 2147483647);
  std::uniform_int_distribution<int> exponent(-320, 300);
  for (int i = 0; i < 20000; ++i) {
    // These are the values an export writes, fractions between -1 and 1.
    const double v = std::ldexp(static_cast<double>(code(random)), -31);
    // These cover the ends of the double range: powers near 1e-320 give tiny subnormal numbers,
    // and a code of two thousand million times 1e300 overflows to infinity.
    const double w = static_cast<double>(code(random)) * std::pow(10.0, exponent(random));
    // Alone, and as a line of a file with more text after it, which is read eight digits at a time.
    for (const std::string& text : {InvariantRealText(v), InvariantRealText(v) + ",", InvariantRealText(w),
                                    InvariantRealText(v) + ",\r\n" + std::string(40, '7'),
                                    InvariantRealText(w) + "," + std::string(40, ' ')})
      ASSERT_EQ(vb::Val(text), PeriodParse(text)) << text;
  }
  // Signs, points and exponents that are cut short or doubled, blanks inside numbers and values
  // out of range. Val gives the expected result, so the test needs no table of its own.
  for (const char* text : {"", " ", "-", ".", "1E", "1e-", "--1", "1-2", "1.2.3", "  7,8", "1e999", "-1e999",
                           "1e-400", "+5", "&H10", "1 2", "1D3", "0.5x", ".5,", "-0", "12345678901234567890123"}) {
    EXPECT_EQ(vb::Val(text), PeriodParse(text)) << "'" << text << "'";
    // The nines after the comma would show up in the result if a parser that reads several digits
    // at once ran past the end of the number.
    const std::string padded = std::string(text) + "," + std::string(40, '9');
    EXPECT_EQ(vb::Val(padded), PeriodParse(padded)) << "'" << padded << "'";
  }
  // Runs of eight, sixteen and twenty digits end exactly at or between blocks of eight, before and
  // after the point. 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold,
  // and the leading zeros make a text long without making its value large.
  for (const char* text : {"12345678.,", "1234567812345678.5,", "12345678123456781234,", ".12345678123456781,",
                           "-.1234567812345678,", "9007199254740993,", "9007199254740992.,", "0000000000000000001.5,",
                           ".0000000000000000000001,", "1.00000000000000000000001,", "12345678e5,", "1234567.8e-3,"}) {
    const std::string padded = std::string(text) + std::string(40, '5');
    EXPECT_EQ(vb::Val(padded), PeriodParse(padded)) << "'" << padded << "'";
  }
}

// The export writes its numbers without the run time's string; it must give the run time's text
// byte for byte.
TEST(InvariantRealText, AppendedTextIsTheRunTimesText) {
  std::mt19937 random(1947);
  std::uniform_int_distribution<std::int32_t> code(-2147483647, 2147483647);
  std::uniform_int_distribution<int> exponent(-320, 300);
  // Values where the text changes its form or its length: 999999999999999.5 has sixteen digits and
  // rounds up into the next power of ten, and 0.0001 and 0.00001 lie on either side of small
  // numbers. Infinities and NaN can stand here because texts are compared, not numbers.
  std::vector<double> values = {0.0, -0.0, 1.0, -1.0, 0.5, -0.25, 1e15, 1e14, 123456789012345.0,
                                1234567890123445.0, 999999999999999.5, 0.0001, 0.00001, -0.000099999999999999,
                                1e-300, 4.9e-324, -2.2250738585072014e-308, 1.7976931348623157e308, 100, 1e5,
                                0.1, 2.0 / 3, std::ldexp(1.0, -31), std::numeric_limits<double>::infinity(),
                                -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()};
  std::uniform_int_distribution<std::int64_t> fifteen(100000000000000, 999999999999999);
  for (int i = 0; i < 20000; ++i) {
    values.push_back(std::ldexp(static_cast<double>(code(random)), -31));
    values.push_back(static_cast<double>(code(random)) * std::pow(10.0, exponent(random)));
    // Exact halves at the sixteenth digit round to the even neighbour; next to a power of ten.
    values.push_back(static_cast<double>(fifteen(random)) + 0.5);
    // The division is between integers and gives powers from -16 to 15. The neighbour just below
    // 100, for example, rounds at fifteen digits to 100, so the carry adds a digit before the
    // point.
    values.push_back(std::nextafter(std::pow(10.0, exponent(random) / 20), 0.0));
  }
  for (double v : values) {
    // The x shows that the function appends to the string and keeps what was there.
    std::string out = "x";
    AppendInvariantRealText(out, v);
    ASSERT_EQ("x" + vb::Str(v), out) << v;
  }
}

// The export's value lines are read where they stand; every value must be the period parser's
// value of its whole line, also where odd lines stand among them.
TEST_F(FileFormatsTest, OwnCsvValuesAreThePeriodParsersValuesOfTheirLines) {
  // The header announces 14 values: the .5 on this line and the 13 lines below. The number limits
  // the read, so it must grow with the list.
  std::string file = "Data,Name,Freq (kHz),Ampl (VPP),Offset (VDC),Points,\r\n .5,V, 1, .1, 0,14,\r\n";
  const std::vector<std::string> lines = {"-.25,", " 1E-05,", "7,extra", "&H10,", "", " .125,", "3e2",
                                          "-0,", "12,", "1e999,", " 2", "\t4,", ".5,"};
  // The three line ends take turns. The empty line has index 4 and ends in CR LF after a line that
  // ended in LF. At an index divisible by 3 it would end in LF after a CR, and the two would be
  // read as one line end, which would lose the empty line. Keep this in mind when adding entries.
  for (size_t i = 0; i < lines.size(); ++i) file += lines[i] + (i % 3 == 0 ? "\n" : i % 3 == 1 ? "\r\n" : "\r");
  const std::string path = PathOf("odd.csv");
  WriteBytes(path, file);
  CFileFormats files(host);
  const auto values = files.ReadTextFile(path);
  ASSERT_TRUE(values);
  // The empty line counts as a value here, although an empty line makes the reader refuse a
  // foreign CSV or a ".txt".
  ASSERT_EQ(lines.size() + 1, values->size());
  EXPECT_EQ(0.5, (*values)[0]);
  for (size_t i = 0; i < lines.size(); ++i) {
    const double expected = PeriodParse(lines[i]);
    // NaN is not equal to itself, so an equality check would fail even when both sides agree.
    if (std::isnan(expected))
      EXPECT_TRUE(std::isnan((*values)[i + 1])) << lines[i];
    else
      EXPECT_EQ(expected, (*values)[i + 1]) << "'" << lines[i] << "'";
  }
}

}  // namespace

namespace {

// The first field chooses the kind and the return value says whether it was known. The second
// argument is the open file, from which an arbitrary segment takes the line that follows.
TEST_F(FileFormatsTest, HydrateAnswersWhetherItKnewTheProgId) {
  const std::string path = PathOf("points.txt");
  WriteBytes(path, "5,-6,x\r\nnext\r\n");
  TextLines lines(path);
  CFileFormats files(host);
  EXPECT_EQ(kSegmentUnknown, files.HydrateSegment({"Velorin.PulseSegment.1", "3"}, lines));
  // No fields at all is how an empty line arrives; it counts as unknown and raises no error.
  EXPECT_EQ(kSegmentUnknown, files.HydrateSegment({}, lines));
  EXPECT_EQ(kSegmentHydrated, files.HydrateSegment({"Velorin.DCSegment.1", "8", " .5"}, lines));
  // The point line, not the points field, decides an arbitrary segment's length.
  EXPECT_EQ(kSegmentHydrated, files.HydrateSegment({"Velorin.ArbitrarySegment.1", "99"}, lines));
  // The arbitrary segment got "5,-6,x", the first line of the file, so the calls before it read
  // nothing from the file. It has three points in spite of the 99, and the x became 0.
  EXPECT_EQ((std::vector<Insert>{{"DC", {8, 0.5}}, {"Arbitrary", {5, -6, 0}}}), host.inserts);
  // Exactly one line was taken, which leaves the reader in place for the next segment.
  EXPECT_EQ("next", lines.ReadLine());
  EXPECT_EQ(std::vector<Report>{}, host.reports);
}

}  // namespace

namespace {

// Gives an interface member a body that answers E_NOTIMPL, so that the two classes below can be
// created without writing out members a save does not call.
#define VLR_NOT_USED(...) \
  HRESULT __VA_ARGS__ override { return E_NOTIMPL; }

// Only what a save reads of a document: its length and its segments, here a real sine and a
// segment of a kind the files do not know.
class MixedSegments : public IVlrSegments {
 public:
  explicit MixedSegments(CComPtr<IVlrInsertableSegment> sine) : sine_(std::move(sine)) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  VLR_NOT_USED(GetTypeInfoCount(UINT*))
  VLR_NOT_USED(GetTypeInfo(UINT, LCID, ITypeInfo**))
  VLR_NOT_USED(GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*))
  VLR_NOT_USED(Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*))
  VLR_NOT_USED(get__NewEnum(IUnknown**))
  HRESULT get_Item(LONG index, IVlrInsertableSegment** out) override {
    *out = index == 1 ? static_cast<IVlrInsertableSegment*>(sine_) : &pulse_;
    (*out)->AddRef();
    return S_OK;
  }
  // Two segments are counted, the unknown one included, and this is the number that ends up in the
  // file's header.
  HRESULT get_Count(LONG* n) override {
    *n = 2;
    return S_OK;
  }
  VLR_NOT_USED(Add(LONG, IVlrInsertableSegment*))
  VLR_NOT_USED(Replace(LONG, IVlrInsertableSegment*))
  VLR_NOT_USED(Remove(LONG))
  VLR_NOT_USED(IsArbSegment(LONG, VARIANT_BOOL*))
  VLR_NOT_USED(FreezeEvents(VARIANT_BOOL))
  VLR_NOT_USED(RemoveAll())

 private:
  // Item 1 is this real sine, held by a counted reference; every other index gives the pulse,
  // which lives inside this object.
  CComPtr<IVlrInsertableSegment> sine_;
  PulseSegment pulse_;
};

class MixedDocument : public IVlrWaveData {
 public:
  explicit MixedDocument(MixedSegments& segments) : segments_(segments) {}
  HRESULT QueryInterface(REFIID, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  VLR_NOT_USED(GetTypeInfoCount(UINT*))
  VLR_NOT_USED(GetTypeInfo(UINT, LCID, ITypeInfo**))
  VLR_NOT_USED(GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*))
  VLR_NOT_USED(Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*))
  HRESULT get_Segments(IVlrSegments** out) override {
    *out = &segments_;
    return S_OK;
  }
  VLR_NOT_USED(get_Points(VARIANT*))
  VLR_NOT_USED(put_Points(VARIANT))
  HRESULT get_DataPoints(LONG* n) override {
    *n = 30;
    // The 30 points are those of the sine alone, and they become the total in the header.
    return S_OK;
  }
  VLR_NOT_USED(put_DataPoints(LONG))
  VLR_NOT_USED(get_Name(BSTR*))
  VLR_NOT_USED(get_PointsInRange(LONG, LONG, VARIANT*))
  VLR_NOT_USED(get_Parent(IVlrWaveformManager**))
  VLR_NOT_USED(Replace(LONG, LONG, VARIANT))
  VLR_NOT_USED(Clone(BSTR, IVlrWaveData**))
  VLR_NOT_USED(Cut(LONG, LONG))
  VLR_NOT_USED(Copy(LONG, LONG))
  VLR_NOT_USED(Paste(LONG, LONG))
  VLR_NOT_USED(OffsetToSegmentIndex(LONG, LONG*, LONG*))
  VLR_NOT_USED(IsInArbSegment(LONG, VARIANT_BOOL*))
  VLR_NOT_USED(ConvertToArb(LONG, LONG))
  VLR_NOT_USED(GetSegmentBounds(LONG, LONG*, LONG*))
  VLR_NOT_USED(IsArbSegment(LONG, VARIANT_BOOL*))
  VLR_NOT_USED(get_CanUndo(BSTR*, VARIANT_BOOL*))
  VLR_NOT_USED(get_CanRedo(BSTR*, VARIANT_BOOL*))
  VLR_NOT_USED(Undo())
  VLR_NOT_USED(Redo())
  VLR_NOT_USED(ClearUndoRedo())
  VLR_NOT_USED(CheckPointPush(BSTR))
  VLR_NOT_USED(CheckPointPop(LONG))

 private:
  // A reference without ownership, so the segments must be created before the document and outlive
  // it.
  MixedSegments& segments_;
};

TEST_F(FileFormatsTest, ASaveThatDroppedASegmentLeavesTheDocumentChanged) {
  auto answerer = std::make_shared<vlr::win::RecordingAnswerer>();
  vlr::win::ScopedModalAnswerer scope(answerer);
  host.Append("Sine", 30, {{u"Amplitude", CComVariant(1.0)}, {u"Offset", CComVariant(0.0)},
                           {u"Cycles", CComVariant(1.0)}, {u"Phase", CComVariant(0.0)}});
  // The sine is built in the fixture's document and borrowed from there, because the save needs a
  // segment whose properties can really be read.
  CComPtr<IVlrInsertableSegment> sine;
  ASSERT_EQ(S_OK, SegmentsOf(*document)->get_Item(1, &sine));
  MixedSegments segments(sine);
  MixedDocument data(segments);
  FakeDocument mixed(&data);
  host.active = &mixed;

  // The header says two segments but one line follows. Reading such a file would insert the sine
  // and then meet the end of the file, like the case of three announced and two there.
  CFileFormats(host).SaveAsFileName(PathOf("mixed.wvf"));
  // The file is written without the unknown segment, whose place the header still counts.
  EXPECT_EQ("1.00.00\r\nVOLATILE, 1000, .1, 0,30,2\r\nVelorin.SineSegment.1,30, 1, 0,1, 0\r\n",
            ReadBytes(PathOf("mixed.wvf")));
  ASSERT_EQ(1u, answerer->boxes.size());
  EXPECT_EQ("Unknown segment type Pulse to dehydrate!", answerer->boxes[0].text);
  // The file was written, but marking the document clean would hide that the pulse exists nowhere
  // but in memory.
  EXPECT_FALSE(mixed.clean);
  // The mixed document is local to this test, so the host is pointed back at the fixture's
  // document before it goes.
  host.active = document.get();
}

#undef VLR_NOT_USED

}  // namespace
