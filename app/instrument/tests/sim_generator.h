#pragma once
// Simulated generators served from a thread of the test, so the wrapper reaches them through the
// real generator object and I/O utilities: on a loopback TCP port, or on a pseudo-terminal as a
// serial line.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "instrument_sim/generator_model.h"
#include "instrument_sim/models.h"
#include "sim_loopback.h"
#include "sim_server.h"

using SimInstrument = SimLoopbackInstrument;

// A generator on the slave side of a pseudo-terminal, addressed as "ASRL<slave>::INSTR".
class SimSerialInstrument {
 public:
  explicit SimSerialInstrument(const std::string& model) {
    vlr::isim::ServedInstrument served;
    served.model = model;
    served.serial = true;
    served.device = vlr::isim::CreateModel(model);
    device_ = served.device.get();
    std::vector<vlr::isim::ServedInstrument> list;
    list.push_back(std::move(served));
    std::vector<std::string> resources;
    std::string error;
    EXPECT_TRUE(server_.Open(std::move(list), resources, error)) << error;
    if (!resources.empty()) address_ = "ASRL" + resources.front() + "::INSTR";
    device_->SetRecording(true);
    EXPECT_EQ(::pipe(stop_), 0);
    thread_ = std::thread([this] { server_.Run(stop_[0]); });
  }
  ~SimSerialInstrument() {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  const std::string& Address() const { return address_; }
  vlr::isim::Device& Device() { return *device_; }
  // What arrived, once `count` messages have (the last write may still be on its way).
  std::vector<std::string> Received(size_t count = 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::vector<std::string> got = device_->Received();
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
      std::this_thread::yield();
      got = device_->Received();
    }
    for (std::string& m : got)
      while (!m.empty() && (m.back() == '\n' || m.back() == '\r')) m.pop_back();
    return got;
  }

 private:
  vlr::isim::SimServer server_{std::chrono::milliseconds(2000)};
  vlr::isim::Device* device_ = nullptr;
  std::string address_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// The generator model behind a served device.
inline vlr::isim::GeneratorModel& GeneratorOf(vlr::isim::Device& device) {
  return dynamic_cast<vlr::isim::GeneratorModel&>(device);
}

// A generator on either transport, for tables that run the same conversation over both.
class SimGenerator {
 public:
  SimGenerator(const std::string& model, bool serial) {
    if (serial)
      serial_ = std::make_unique<SimSerialInstrument>(model);
    else
      lan_ = std::make_unique<SimInstrument>(model);
  }
  const std::string& Address() const { return lan_ ? lan_->Address() : serial_->Address(); }
  vlr::isim::GeneratorModel& Model() { return GeneratorOf(lan_ ? lan_->Device() : serial_->Device()); }
  vlr::isim::Device& Device() { return lan_ ? lan_->Device() : serial_->Device(); }
  std::vector<std::string> Received(size_t count = 0) {
    return lan_ ? lan_->Received(count) : serial_->Received(count);
  }

 private:
  std::unique_ptr<SimInstrument> lan_;
  std::unique_ptr<SimSerialInstrument> serial_;
};
