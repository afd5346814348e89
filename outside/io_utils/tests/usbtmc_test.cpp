// usbtmc devices are matched by the ids sysfs gives their USB device; here a sysfs tree of the
// kernel's shape in a temporary folder, and a stand-in device file behind the transport's seam.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <linux/usb/tmc.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include "codepage.h"
#include "io_manager.h"
#include "io_session.h"
#include "io_utils/io_transport.h"
#include "srq_sink.h"
#include "io_test_helpers.h"

namespace fs = std::filesystem;

namespace {

using namespace vlr::io_test;

void Write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text << "\n";
}

struct DeviceRow {
  const char* node;
  const char* usb;  // the USB device folder
  const char* iface;
  const char* vendor;
  const char* product;
  const char* serial;
  const char* interface_number;
};

// A sysfs tree in a temporary folder, removed with the object.
class SysfsTree {
 public:
  explicit SysfsTree(std::initializer_list<DeviceRow> rows) {
    char folder[] = "/tmp/vlr-sysfs-XXXXXX";
    if (::mkdtemp(folder)) root_ = folder;
    fs::path devices = root_ / "devices/pci0000:00/usb1";
    for (const DeviceRow& d : rows) {
      fs::path usb = devices / d.usb;
      Write(usb / "idVendor", d.vendor);
      Write(usb / "idProduct", d.product);
      Write(usb / "serial", d.serial);
      Write(usb / d.iface / "bInterfaceNumber", d.interface_number);
      fs::create_directories(Class() / d.node);
      fs::create_symlink(usb / d.iface, Class() / d.node / "device");
    }
    fs::create_directories(Class() / "hiddev0");  // another kind of device
  }
  ~SysfsTree() {
    if (!root_.empty()) fs::remove_all(root_);
  }
  fs::path Class() const { return root_ / "class/usbmisc"; }
  fs::path Dev() const { return root_ / "dev"; }

 private:
  fs::path root_;
};

TEST(Usbtmc, DevicesAreListedWithTheirIdsInNodeOrder) {
  SysfsTree tree({
      {"usbtmc1", "1-2", "1-2:1.3", "0957", "2807", "MY123", "03"},
      {"usbtmc0", "1-1", "1-1:1.0", "1234", "abcd", "SN1", "00"},
  });
  std::vector<vlr::io::UsbtmcDevice> found = vlr::io::ListUsbtmc(tree.Class().string(), "/dev");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].node, "/dev/usbtmc0");
  EXPECT_EQ(found[0].vendor, 0x1234);
  EXPECT_EQ(found[0].product, 0xABCD);
  EXPECT_EQ(found[0].serial_number, "SN1");
  EXPECT_EQ(found[0].interface_number, 0);
  EXPECT_EQ(found[1].node, "/dev/usbtmc1");
  EXPECT_EQ(found[1].vendor, 0x0957);
  EXPECT_EQ(found[1].product, 0x2807);
  EXPECT_EQ(found[1].serial_number, "MY123");
  EXPECT_EQ(found[1].interface_number, 3);

  EXPECT_TRUE(vlr::io::ListUsbtmc((tree.Class() / "nothing").string(), "/dev").empty());
}

// An instrument as the kernel driver presents it: whole messages through read and write, device
// clear, time-out and status byte through the ioctls, and a pending service request as a
// readable event descriptor that reading the status byte empties.
struct FakeInstrument {
  std::mutex m;
  std::map<std::string, std::string> answers;  // query -> reply
  std::string received;                        // every byte written
  std::string reply;                           // not read yet
  std::string line;                            // of a message still coming
  int clears = 0;
  std::vector<__u32> timeouts;
  __u8 status_byte = 0;
  int srq = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  ~FakeInstrument() { ::close(srq); }

  void RequestService(__u8 stb) {
    {
      std::lock_guard lock(m);
      status_byte = stb;
    }
    const uint64_t one = 1;
    (void)!::write(srq, &one, sizeof one);
  }
};

class FakeFile : public vlr::io::UsbtmcFile {
 public:
  explicit FakeFile(std::shared_ptr<FakeInstrument> i) : i_(std::move(i)) {}
  long Read(void* buffer, std::size_t count) override {
    std::lock_guard lock(i_->m);
    if (i_->reply.empty()) {
      errno = ETIMEDOUT;
      return -1;
    }
    const std::size_t n = std::min(count, i_->reply.size());
    std::memcpy(buffer, i_->reply.data(), n);
    i_->reply.erase(0, n);
    return static_cast<long>(n);
  }
  long Write(const void* data, std::size_t count) override {
    std::lock_guard lock(i_->m);
    const std::string bytes(static_cast<const char*>(data), count);
    i_->received += bytes;
    // A query is answered once its line is complete.
    i_->line += bytes;
    for (std::size_t nl; (nl = i_->line.find('\n')) != std::string::npos; i_->line.erase(0, nl + 1))
      if (auto it = i_->answers.find(i_->line.substr(0, nl)); it != i_->answers.end()) i_->reply = it->second;
    return static_cast<long>(count);
  }
  int Ioctl(unsigned long request, void* arg) override {
    std::lock_guard lock(i_->m);
    if (request == USBTMC_IOCTL_CLEAR) {
      ++i_->clears;
      i_->reply.clear();
    } else if (request == USBTMC_IOCTL_SET_TIMEOUT) {
      i_->timeouts.push_back(*static_cast<__u32*>(arg));
    } else if (request == USBTMC488_IOCTL_READ_STB) {
      *static_cast<__u8*>(arg) = i_->status_byte;
      uint64_t pending = 0;
      (void)!::read(i_->srq, &pending, sizeof pending);
    } else {
      errno = ENOTTY;
      return -1;
    }
    return 0;
  }
  int PollDescriptor() const override { return i_->srq; }
  short ServiceRequestEvents() const override { return POLLIN; }

 private:
  std::shared_ptr<FakeInstrument> i_;
};

class UsbSession : public ::testing::Test {
 protected:
  void SetUp() override {
    instrument->answers["*IDN?"] = "VELORIN,81470A,SN1,1.0\n";
    vlr::io::UsbtmcSystem system;
    system.sysfs_class = tree.Class().string();
    system.dev = tree.Dev().string();
    system.open = [this](const std::string& node) -> std::unique_ptr<vlr::io::UsbtmcFile> {
      opened.push_back(node);
      return std::make_unique<FakeFile>(instrument);
    };
    vlr::io::SetUsbtmcSystemForTests(std::move(system));
    CComObject<CVlrIOSession>* p = nullptr;
    ASSERT_EQ(CComObject<CVlrIOSession>::CreateInstance(&p), S_OK);
    io = static_cast<IVlrIOSession*>(p);
  }
  void TearDown() override {
    io = nullptr;
    vlr::io::SetUsbtmcSystemForTests({});
  }
  SysfsTree tree{{"usbtmc3", "1-4", "1-4:1.0", "1234", "abcd", "SN1", "00"},
                 {"usbtmc0", "1-1", "1-1:1.0", "1234", "abcd", "OTHER", "00"}};
  std::shared_ptr<FakeInstrument> instrument = std::make_shared<FakeInstrument>();
  std::vector<std::string> opened;
  SrqSink sink;  // outlives the session
  CComPtr<IVlrIOSession> io;
};

TEST_F(UsbSession, AQueryABlockAndADeviceClearReachTheDeviceMatchedById) {
  ASSERT_EQ(io->Open(Var("usb0::0x1234::0xabcd::SN1::INSTR")), S_OK);
  EXPECT_EQ(opened, (std::vector<std::string>{(tree.Dev() / "usbtmc3").string()}));
  CComBSTR address, kind;
  io->get_Address(&address);
  io->get_InterfaceType(&kind);
  EXPECT_EQ(Text(address), "USB0::0x1234::0xABCD::SN1::0::INSTR");
  EXPECT_EQ(Text(kind), "USB");

  ASSERT_EQ(io->put_Timeout(500), S_OK);
  CComVariant id;
  ASSERT_EQ(io->Query(Var("*IDN?"), &id), S_OK);
  EXPECT_EQ(Text(id.bstrVal), "VELORIN,81470A,SN1,1.0\n");
  {
    std::lock_guard lock(instrument->m);
    EXPECT_EQ(instrument->received, "*IDN?\n");
    ASSERT_FALSE(instrument->timeouts.empty());
    for (__u32 ms : instrument->timeouts) EXPECT_TRUE(ms >= 100 && ms <= 500) << ms;
    instrument->received.clear();
  }

  // A definite-length block with a zero byte and a line feed inside goes out whole, with the
  // write terminator after it.
  const uint8_t block[] = {'#', '1', '4', 0x00, 0x0A, 0xFF, 0x7F};
  SAFEARRAY* psa = SafeArrayCreateVector(VT_UI1, 0, sizeof block);
  void* raw = nullptr;
  SafeArrayAccessData(psa, &raw);
  std::memcpy(raw, block, sizeof block);
  SafeArrayUnaccessData(psa);
  ASSERT_EQ(io->WriteBytes(sizeof block, &psa), S_OK);
  SafeArrayDestroy(psa);
  {
    std::lock_guard lock(instrument->m);
    EXPECT_EQ(instrument->received, std::string(reinterpret_cast<const char*>(block), sizeof block) + "\n");
    instrument->reply = "stale\n";
  }

  ASSERT_EQ(io->Clear(), S_OK);
  std::lock_guard lock(instrument->m);
  EXPECT_EQ(instrument->clears, 1);
  EXPECT_EQ(instrument->reply, "");
}

TEST_F(UsbSession, AServiceRequestBringsTheStatusByteToTheSink) {
  ASSERT_EQ(io->Open(Var("USB0::0x1234::0xabcd::SN1::INSTR")), S_OK);
  ASSERT_EQ(sink.DispEventAdvise(io), S_OK);
  instrument->RequestService(0x51);
  {
    std::unique_lock lock(sink.m);
    ASSERT_TRUE(sink.cv.wait_for(lock, std::chrono::seconds(5), [&] { return !sink.events.empty(); }));
    EXPECT_EQ(sink.events[0].first, "USB0::0x1234::0xABCD::SN1::0::INSTR");
    EXPECT_EQ(sink.events[0].second, 0x51);
  }
  // Reading the byte ended the request: one event for one request.
  instrument->RequestService(0x42);
  {
    std::unique_lock lock(sink.m);
    ASSERT_TRUE(sink.cv.wait_for(lock, std::chrono::seconds(5), [&] { return sink.events.size() >= 2; }));
    EXPECT_EQ(sink.events.size(), 2u);
    EXPECT_EQ(sink.events[1].second, 0x42);
  }
  EXPECT_EQ(sink.DispEventUnadvise(io), S_OK);
  // The second event may still be returning on the transport's thread, holding the sink until it
  // has; the sink is the fixture's, so the test ends only once the session has let go of it.
  EXPECT_TRUE(sink.WaitFor([&] { return sink.let_go; }));
}

// Opened on the thread that runs the window system's loop, the session hands its events to
// that thread through the message queue; a sink may close the session from inside one.
TEST_F(UsbSession, OnTheWindowThreadEventsComeThroughTheMessageQueue) {
  int argc = 1;
  char name[] = "io_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  ASSERT_EQ(io->Open(Var("USB0::0x1234::0xabcd::SN1::INSTR")), S_OK);
  ASSERT_EQ(sink.DispEventAdvise(io), S_OK);
  sink.during = [&] {
    CComPtr<IVlrIOConnection> connection;
    ASSERT_EQ(io->get_Connection(&connection), S_OK);
    EXPECT_EQ(connection->Close(), S_OK);
  };
  bool timedOut = false;
  QTimer::singleShot(5000, [&] { timedOut = true; });
  instrument->RequestService(0x51);
  auto delivered = [&] {
    std::lock_guard lock(sink.m);
    return !sink.events.empty();
  };
  while (!delivered() && !timedOut) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  ASSERT_TRUE(delivered());
  {
    std::lock_guard lock(sink.m);
    EXPECT_EQ(sink.events[0].second, 0x51);
    EXPECT_EQ(sink.threads[0], std::this_thread::get_id());
  }
  CComBSTR address;
  io->get_Address(&address);
  EXPECT_EQ(Text(address), "");  // closed by the sink
  EXPECT_EQ(sink.DispEventUnadvise(io), S_OK);
}

TEST_F(UsbSession, FindListsTheDevicesAndAnUnknownSerialNumberIsNotOpened) {
  CComObject<CVlrIOManager>* p = nullptr;
  ASSERT_EQ(CComObject<CVlrIOManager>::CreateInstance(&p), S_OK);
  CComPtr<IVlrIOManager> manager = p;
  CComPtr<IVlrIOSessions> list;
  ASSERT_EQ(manager->Find(CComBSTR(u"USB*"), &list), S_OK);
  LONG n = 0;
  list->get_Count(&n);
  std::vector<std::string> found;
  for (LONG i = 0; i < n; ++i) {
    CComPtr<IVlrIOSession> s;
    list->get_Item(CComVariant(i), &s);
    CComBSTR a;
    s->get_Address(&a);
    found.push_back(Text(a));
  }
  EXPECT_EQ(found, (std::vector<std::string>{"USB0::0x1234::0xABCD::OTHER::0::INSTR",
                                             "USB0::0x1234::0xABCD::SN1::0::INSTR"}));
  EXPECT_TRUE(FAILED(io->Open(Var("USB0::0x1234::0xABCD::SN2::INSTR"))));
  EXPECT_TRUE(opened.empty());
}

// Away from a window thread events come on the transport's watcher thread. A sink may switch
// them off, close the session or drop the last reference from inside its event: the watcher is
// told to stop without waiting for itself, and nothing is delivered afterwards.
TEST_F(UsbSession, SwitchingOffClosingOrReleasingFromInsideTheEventEndsEvents) {
  io = nullptr;
  for (const InsideCase& c : kInsideCases) {
    SCOPED_TRACE(c.what);
    instrument = std::make_shared<FakeInstrument>();
    instrument->answers["*IDN?"] = "VELORIN,81470A,SN1,1.0\n";
    auto sink = std::make_unique<SrqSink>();
    CComObject<CVlrIOSession>* object = nullptr;
    ASSERT_EQ(CComObject<CVlrIOSession>::CreateInstance(&object), S_OK);
    CComPtr<IVlrIOSession> session = static_cast<IVlrIOSession*>(object);
    ASSERT_EQ(session->Open(Var("USB0::0x1234::0xabcd::SN1::INSTR")), S_OK);
    ASSERT_EQ(sink->DispEventAdvise(session), S_OK);
    ArmInside(*sink, c.action, object, session);
    instrument->RequestService(0x51);
    if (!CheckInside(*sink, c, session, [&] { instrument->RequestService(0x52); })) {
      // Stuck on the watcher thread: leave the session and its sink to it.
      (void)session.Detach();
      (void)sink.release();
      continue;
    }
    EXPECT_EQ(sink->Count(), 1u);
    if (c.action == Inside::SwitchOff) {
      CComVariant id;
      EXPECT_EQ(session->Query(Var("*IDN?"), &id), S_OK);
      EXPECT_EQ(Text(id.bstrVal), "VELORIN,81470A,SN1,1.0\n");
    }
  }
}

// Switched on from the window thread, the session's message window belongs to that thread; a
// release on another thread leaves its destruction to it.
TEST_F(UsbSession, ReleasedOnAnotherThreadItsWindowGoesOnTheWindowThread) {
  int argc = 1;
  char name[] = "io_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  const auto before = QApplication::topLevelWidgets().size();
  ASSERT_EQ(io->Open(Var("USB0::0x1234::0xabcd::SN1::INSTR")), S_OK);
  ASSERT_GT(QApplication::topLevelWidgets().size(), before);
  IVlrIOSession* last = io.Detach();
  std::thread([last] { last->Release(); }).join();
  bool timedOut = false;
  QTimer::singleShot(5000, [&] { timedOut = true; });
  while (QApplication::topLevelWidgets().size() > before && !timedOut)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  EXPECT_EQ(QApplication::topLevelWidgets().size(), before);
}

}  // namespace
