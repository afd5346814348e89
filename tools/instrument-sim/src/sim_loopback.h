#pragma once
// A simulated instrument (any model of the simulator) served on a loopback TCP port from a thread
// of the test, so the code under test reaches it through the real I/O utilities while the test
// reads what it received.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "instrument_sim/models.h"
#include "sim_server.h"

// A loopback LAN address where nothing listens: opening it is refused at once.
inline std::string ClosedLanAddress() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(s);
  return "TCPIP0::127.0.0.1::" + std::to_string(ntohs(a.sin_port)) + "::SOCKET";
}

class SimLoopbackInstrument {
 public:
  explicit SimLoopbackInstrument(const std::string& model, const std::string& identification = {},
                    vlr::isim::Faults faults = {}) {
    vlr::isim::ModelOptions options;
    options.identification = identification;
    vlr::isim::ServedInstrument served;
    served.model = model;
    served.device = vlr::isim::CreateModel(model, options);
    served.faults = faults;
    device_ = served.device.get();
    std::vector<vlr::isim::ServedInstrument> list;
    list.push_back(std::move(served));
    std::vector<std::string> resources;
    std::string error;
    EXPECT_TRUE(server_.Open(std::move(list), resources, error)) << error;
    if (!resources.empty()) address_ = resources.front();
    device_->SetRecording(true);
    EXPECT_EQ(::pipe(stop_), 0);
    thread_ = std::thread([this] { server_.Run(stop_[0]); });
  }
  ~SimLoopbackInstrument() {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  const std::string& Address() const { return address_; }
  vlr::isim::Device& Device() { return *device_; }
  // What arrived, once `count` messages have (the last write of a conversation may still be
  // on its way when the caller returns).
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
  // The last message received once it is `message` (or whatever came last after 5 s).
  std::string WaitFor(const std::string& message) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string last;
    do {
      const std::vector<std::string> got = Received(0);
      last = got.empty() ? std::string() : got.back();
      if (last == message) break;
      std::this_thread::yield();
    } while (std::chrono::steady_clock::now() < until);
    return last;
  }

 private:
  vlr::isim::SimServer server_{std::chrono::milliseconds(2000)};
  vlr::isim::Device* device_ = nullptr;
  std::string address_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};
