#include "setup_object.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "server_root.h"

namespace {

constexpr LONG kSetupFailed = 367;
constexpr LONG kSetupHelp = 2202;
constexpr size_t kIdentificationLimit = 255;
const MemberRow kSetupRow{"", kSetupFailed, Report::X, kSetupHelp};

std::string Ansi(BSTR text) {
  return text ? to_ansi(std::u16string_view(text, SysStringLen(text))) : std::string();
}

// A file is opened by its name as given: names on this system are UTF-8, and the code page
// would turn every character it lacks into "?", so that two names could meet in one file.
std::string FileNameOf(BSTR name) {
  return name ? to_utf8(std::u16string_view(name, SysStringLen(name))) : std::string();
}

// Text mode on the platform the files come from: a line feed is stored as CR LF.
std::string ToTextMode(std::string_view data) {
  std::string out;
  out.reserve(data.size() + data.size() / 16);
  for (char c : data) {
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
  return out;
}

std::string FromTextMode(std::string_view data) {
  std::string out;
  out.reserve(data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') continue;
    out.push_back(data[i]);
  }
  return out;
}

// A field with a "|" would shift the fields behind it; a line end would be translated.
bool Splices(std::string_view field, bool lineEndsToo) {
  for (char c : field)
    if (c == '|' || (lineEndsToo && (c == '\r' || c == '\n'))) return true;
  return false;
}

bool IsDecimal(std::string_view text) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// Writes beside the target and renames over it, so a failed save leaves the old file whole.
bool WriteReplacing(const std::string& path, const std::string& bytes) {
  const std::string temporary = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::remove(temporary.c_str());
      return false;
    }
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> IdentificationFields(std::string_view identification) {
  identification = identification.substr(0, std::min(identification.size(), kIdentificationLimit));
  std::vector<std::string> fields;
  while (fields.size() < 3) {
    const size_t comma = identification.find(',');
    if (comma == std::string_view::npos) break;
    fields.emplace_back(identification.substr(0, comma));
    identification.remove_prefix(comma + 1);
  }
  // The rest is the next field (the firmware behind the third comma); the missing ones are empty.
  fields.emplace_back(identification);
  fields.resize(4);
  return fields;
}

std::string SetupFile::Compose(const std::vector<std::string>& fields1to11, std::string_view learn) {
  BuildingText();
  std::string text;
  for (const std::string& field : fields1to11) text += "|" + field;
  text += "|" + std::to_string(learn.size()) + "|";
  // N counts the bytes before the learn string, its own digits included.
  size_t n = text.size() + 1;
  while (std::to_string(n).size() + text.size() != n) ++n;
  return ToTextMode(std::to_string(n) + text + std::string(learn));
}

std::optional<SetupFile> SetupFile::Parse(std::string_view bytes) {
  const std::string data = FromTextMode(bytes);
  SetupFile file;
  size_t at = 0;
  for (size_t i = 0; i < kFields; ++i) {
    const size_t bar = data.find('|', at);
    if (bar == std::string::npos) return std::nullopt;
    file.fields.push_back(data.substr(at, bar - at));
    at = bar + 1;
  }
  file.learn = data.substr(at);
  // N, the count of bytes before the learn string, places the learn string: a file whose N
  // does not match was damaged or is no setup file.
  if (!IsDecimal(file.fields[0]) || std::stoul(file.fields[0]) != at) return std::nullopt;
  // The whole learn string or nothing: a cut file is refused, not half sent.
  if (!IsDecimal(file.fields[12]) || std::stoul(file.fields[12]) != file.learn.size()) return std::nullopt;
  return file;
}

HRESULT CVlr81470Setup::Identification(Exchange& x, std::vector<std::string>* fields) {
  CVlr81470Server* root = x.root();
  CComBSTR idn = NewBstr(root->Identification().view());
  if (idn.Length() == 0) {
    // Read once through the IEEE 488.2 object, which keeps it in the root.
    CComPtr<IVlr81470IEEE488> ieee;
    if (HRESULT hr = root->get_IEEE488(&ieee); FAILED(hr)) return Fail(x, kSetupRow, hr);
    if (HRESULT hr = ieee->get_IDN(&idn); FAILED(hr)) return Fail(x, kSetupRow, hr);
  }
  // Without an identification there is nothing to check or record.
  if (idn.Length() == 0) return Fail(x, kSetupRow);
  *fields = IdentificationFields(Ansi(idn));
  return S_OK;
}

template <class Body>
HRESULT CVlr81470Setup::Guard(Body&& body) {
  // Memory exhausted while the texts are built: the setup's message with E_OUTOFMEMORY. Neither
  // member tests the connected flag, so neither does this.
  return AnswerOutOfMemory(
      std::forward<Body>(body),
      [&] {
        Exchange x(link());
        if (!x.root()) return Connected(x, kSetupHelp);
        return Fail(x, kSetupRow, E_OUTOFMEMORY);
      },
      E_OUTOFMEMORY);
}

HRESULT CVlr81470Setup::SaveToFile(BSTR FileName, BSTR FileType, BSTR Version, BSTR UserComment, BSTR Reserved1,
                                   BSTR Reserved2, BSTR Reserved3, VARIANT LrnStr) {
  return Guard([&] { return Save(FileName, FileType, Version, UserComment, Reserved1, Reserved2, Reserved3, LrnStr); });
}

HRESULT CVlr81470Setup::ReadFromFile(BSTR FileName) {
  return Guard([&] { return Read(FileName); });
}

HRESULT CVlr81470Setup::Save(BSTR FileName, BSTR FileType, BSTR Version, BSTR UserComment, BSTR Reserved1,
                             BSTR Reserved2, BSTR Reserved3, const VARIANT& LrnStr) {
  Exchange x(link());
  if (!x.root()) return Connected(x, kSetupHelp);
  const std::vector<std::string> given = {Ansi(FileType),  Ansi(Version),   Ansi(UserComment),
                                          Ansi(Reserved1), Ansi(Reserved2), Ansi(Reserved3)};
  for (const std::string& field : given)
    if (Splices(field, true)) return Fail(x, kSetupRow, E_INVALIDARG);
  std::vector<std::string> id;
  if (HRESULT hr = Identification(x, &id); FAILED(hr)) return hr;
  for (const std::string& field : id)
    if (Splices(field, false)) return Fail(x, kSetupRow, E_INVALIDARG);
  std::string learn;
  if (LrnStr.vt == VT_BSTR) {
    learn = Ansi(LrnStr.bstrVal);
  } else {
    CComPtr<IVlr81470IEEE488> ieee;
    if (HRESULT hr = x.root()->get_IEEE488(&ieee); FAILED(hr)) return Fail(x, kSetupRow, hr);
    CComBSTR text;
    if (HRESULT hr = ieee->LearnString(&text); FAILED(hr)) return Fail(x, kSetupRow, hr);
    learn = Ansi(text);
  }
  const std::vector<std::string> fields = {given[0], given[1], id[1],          id[0],    id[2],    id[3],
                                           given[2], "For Code Use", given[3], given[4], given[5]};
  if (!WriteReplacing(FileNameOf(FileName), SetupFile::Compose(fields, learn))) return Fail(x, kSetupRow);
  return S_OK;
}

HRESULT CVlr81470Setup::Read(BSTR FileName) {
  Exchange x(link());
  if (!x.root()) return Connected(x, kSetupHelp);
  std::ifstream in(FileNameOf(FileName), std::ios::binary);
  if (!in) return Fail(x, kSetupRow);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::optional<SetupFile> file = SetupFile::Parse(bytes);
  if (bytes.empty() || !file) return Fail(x, kSetupRow);
  std::vector<std::string> id;
  if (HRESULT hr = Identification(x, &id); FAILED(hr)) return hr;
  // A setup of the larger generator is not sent to the smaller one.
  if (file->fields[3] == "81470A" && id[1] == "81430A") return Fail(x, kSetupRow);
  if (!x.session()) return Fail(x, kSetupRow);
  if (HRESULT hr = Output(x, file->learn); FAILED(hr)) return Fail(x, kSetupRow, hr);
  return S_OK;
}
