// The help file copy and the key filter of numeric text boxes.
#include <QDir>
#include <QFile>

#include "builtin_resource.h"
#include "program_fixture.h"

using namespace program_test;

namespace {

// A language whose resource object names a help file (given by the test).
class NamedHelpResource : public CComObjectRootEx<CComSingleThreadModel>,
                          public CVlrBuiltInResource<NamedHelpResource> {
 public:
  BEGIN_COM_MAP(NamedHelpResource)
    COM_INTERFACE_ENTRY(IVlrResource)
    COM_INTERFACE_ENTRY(IDispatch)
  END_COM_MAP()
  static constexpr VlrResourceFacts kFacts{u"Arial", 8, 1, u"Test", 1, 1, 0, u"1.0", u""};
  // Static, so the test can set the name before CreateInstance builds the object, which takes no
  // constructor arguments.
  static inline std::u16string help;
  HRESULT get_HelpfileName(BSTR* pVal) override { return Text(help.c_str(), pVal); }
  HRESULT LoadResString(LONG, BSTR* text) override { return Text(u"x", text); }
};

// Creates the parent folder first, so a path such as Help/x.hlp works in an empty directory. A
// failed ASSERT leaves only this helper: the test is marked failed, but its body goes on.
void Write(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

}  // namespace

TEST_F(ProgramTest, HelpFilesAreCopiedByBareNameIntoTheUsersFolderOnly) {
  QTemporaryDir program;
  ASSERT_TRUE(program.isValid());
  vlr::forms::App().Path = program.path().toStdString();
  Write(program.filePath("Help/Vlr81470AppTW.hlp"), "help in Chinese");
  Write(program.filePath("Help/Vlr81470AppTW.cnt"), "contents");
  // Lies one level above Help. Joined to the Help folder, both "../secret.hlp" and
  // "Help/../../secret.hlp" lead to this file, so a copy made from either name would show up at
  // the target.
  Write(program.filePath("secret.hlp"), "not a help file");

  struct Case {
    const char16_t* name;
    bool copied;
  };
  // The one name that is copied stands last, because the checks after the loop read the file it
  // leaves behind.
  const Case cases[] = {{u"../secret.hlp", false}, {u"Help/../../secret.hlp", false}, {u"..", false},
                        {u"Vlr81470AppTW.hlp", true}};
  // The copy has a fixed name whatever the language calls its file: Vlr81470AppTW.hlp becomes
  // Vlr81470App.hlp. The name is appended directly, so HelpFolder() has to end with a separator.
  const QString target = QString::fromStdString(HelpFolder()) + "Vlr81470App.hlp";
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    // Without this, a file left by an earlier case would count as copied in this one.
    QFile::remove(target);
    NamedHelpResource::help = c.name;
    CComObject<NamedHelpResource>* resource = nullptr;
    ASSERT_EQ(CComObject<NamedHelpResource>::CreateInstance(&resource), S_OK);
    // CreateInstance hands the object out with a reference count of zero, so this pointer holds it
    // during the copy and frees it at the end of the pass.
    CComPtr<IVlrResource> keep(resource);
    CopyHelpFilesFrom(resource);
    EXPECT_EQ(QFile::exists(target), c.copied);
  }
  QFile copied(target);
  ASSERT_TRUE(copied.open(QIODevice::ReadOnly));
  EXPECT_EQ(copied.readAll(), "help in Chinese");
  // The resource names only the .hlp file; the .cnt file beside it is copied along under the
  // matching fixed name.
  EXPECT_TRUE(QFile::exists(QString::fromStdString(HelpFolder()) + "Vlr81470App.cnt"));
  // Nothing was written beside the program.
  EXPECT_FALSE(QFile::exists(program.filePath("Vlr81470App.hlp")));
  EXPECT_TRUE(target.startsWith(data_.path()));
  EXPECT_TRUE(answerer_->boxes.empty());
}

TEST_F(ProgramTest, TheKeyFilterTakesDigitsBackspaceTheDecimalPointAndALeadingMinus) {
  struct Case {
    SHORT key;
    LONG caret;
    bool decimal, negative, taken;
  };
  // Key 8 is the backspace. The point needs the decimal flag, and a comma is refused even with it.
  // The minus needs both the negative flag and the caret at 0, so at caret 2 it is refused.
  const Case cases[] = {
      {'0', 3, false, false, true}, {'9', 0, false, false, true}, {8, 2, false, false, true},
      {'.', 1, true, false, true},  {'.', 1, false, false, false}, {',', 1, true, false, false},
      {'-', 0, false, true, true},  {'-', 2, false, true, false},  {'-', 0, false, false, false},
      {'a', 0, true, true, false},  {' ', 0, true, true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IsDigitChar(5, c.caret, c.key, c.decimal, c.negative), c.taken) << "key " << c.key << " at " << c.caret;
}
