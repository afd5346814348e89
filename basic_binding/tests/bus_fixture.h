#pragma once
// A Basic caller's view of one instrument: the simulated GPIB bus with a recording instrument
// at gpib0,10, reached through the library and the real GPIB driver, and the helpers a Basic
// program's data needs (counted ANSI texts, Integers with garbage in their high bits, Variants
// by reference).
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "modal.h"
#include "ni488_sim.h"
#include "quil32_io.h"
#include "vbquil32.h"

namespace vbtest {

namespace sim = vlr::ni488::sim;

// Keeps every message it is sent (bytes up to END) and answers reads from a queue of replies,
// each ending with END.
class RecordingInstrument : public sim::Instrument {
 public:
  explicit RecordingInstrument(std::uint8_t status = 0) : status_(status) {}
  void Write(const std::string& bytes, bool end) override {
    std::lock_guard lock(m_);
    partial_ += bytes;
    if (end) {
      messages_.push_back(partial_);
      partial_.clear();
    }
  }
  std::string Read(bool& end) override {
    std::lock_guard lock(m_);
    end = true;
    if (replies_.empty()) return {};
    std::string r = replies_.front();
    replies_.pop_front();
    return r;
  }
  std::uint8_t StatusByte() override { return status_; }
  void Clear() override { ++clears_; }
  void Trigger() override { ++triggers_; }

  void Reply(std::string r) {
    std::lock_guard lock(m_);
    replies_.push_back(std::move(r));
  }
  std::vector<std::string> Messages() {
    std::lock_guard lock(m_);
    return messages_;
  }
  std::string Partial() {
    std::lock_guard lock(m_);
    return partial_;
  }
  size_t RepliesLeft() {
    std::lock_guard lock(m_);
    return replies_.size();
  }
  int clears() const { return clears_; }
  int triggers() const { return triggers_; }

 private:
  std::mutex m_;
  std::string partial_;
  std::vector<std::string> messages_;
  std::deque<std::string> replies_;
  std::uint8_t status_;
  int clears_ = 0;
  int triggers_ = 0;
};

// An Integer word as a 32-bit caller may leave it: the value in the low half, garbage above.
inline int32_t Garbage(int16_t value) {
  return static_cast<int32_t>(0xA5A50000u | static_cast<uint16_t>(value));
}

// The Basic run time's ANSI copy of a string parameter.
struct Text {
  explicit Text(const std::string& s) : b(SysAllocStringByteLen(s.data(), static_cast<UINT>(s.size()))) {}
  ~Text() { SysFreeString(b); }
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  char* get() const { return reinterpret_cast<char*>(b); }
  std::string str() const { return std::string(get()); }
  BSTR b;
};

inline std::u16string Str(BSTR b) { return std::u16string(b, SysStringLen(b)); }

// A Variant by reference to a caller's variable.
template <typename T>
VARIANT Ref(VARTYPE vt, T* variable) {
  VARIANT v;
  VariantInit(&v);
  v.vt = static_cast<VARTYPE>(vt | VT_BYREF);
  v.byref = variable;
  return v;
}

// An owned one-dimensional SAFEARRAY.
struct Array {
  Array(VARTYPE vt, LONG lower, ULONG count) : psa(SafeArrayCreateVector(vt, lower, count)) {}
  ~Array() { SafeArrayDestroy(psa); }
  Array(const Array&) = delete;
  Array& operator=(const Array&) = delete;
  template <typename T>
  T At(LONG i) {
    T v{};
    SafeArrayGetElement(psa, &i, &v);
    return v;
  }
  template <typename T>
  void Put(LONG i, T v) {
    SafeArrayPutElement(psa, &i, &v);
  }
  VARIANT ByRef(VARTYPE element) {
    VARIANT v;
    VariantInit(&v);
    v.vt = static_cast<VARTYPE>(VT_ARRAY | VT_BYREF | element);
    v.pparray = &psa;
    return v;
  }
  VARIANT ByValue(VARTYPE element) {
    VARIANT v;
    VariantInit(&v);
    v.vt = static_cast<VARTYPE>(VT_ARRAY | element);
    v.parray = psa;
    return v;
  }
  SAFEARRAY* psa;
};

class BusFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VLR_NI488_LIBRARY", "sim", 1);
    ASSERT_TRUE(sim::Reset());
    instrument = std::make_shared<RecordingInstrument>(0x81);
    ASSERT_TRUE(sim::Attach(0, 10, 0, instrument));
    Text address("GPIB0,10");
    id = vb_iopen(address.get());
    ASSERT_GT(id, 0) << igeterrno();
    ASSERT_EQ(vb_itimeout(Garbage(static_cast<int16_t>(id)), 2000), 0);
  }
  void TearDown() override {
    vb_iclose(id);
    vb__quilcleanup();
  }
  // The session number as a Basic caller passes it.
  int32_t Id() const { return Garbage(static_cast<int16_t>(id)); }

  std::shared_ptr<RecordingInstrument> instrument;
  std::shared_ptr<vlr::win::RecordingAnswerer> boxes = std::make_shared<vlr::win::RecordingAnswerer>();
  vlr::win::ScopedModalAnswerer answer{boxes};
  int32_t id = 0;
};

}  // namespace vbtest
