#pragma once
// A simulated generator served on a loopback TCP port from a thread of the test, so the wrapper
// reaches it through the real generator object and I/O utilities while the test reads what
// the instrument received.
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

class SimInstrument {
 public:
  explicit SimInstrument(const std::string& model, const std::string& identification = {}) {
    vlr::isim::ModelOptions options;
    options.identification = identification;
    vlr::isim::ServedInstrument served;
    served.model = model;
    served.device = vlr::isim::CreateModel(model, options);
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
  ~SimInstrument() {
    (void)!::write(stop_[1], "x", 1);
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  const std::string& Address() const { return address_; }
  vlr::isim::Device& Device() { return *device_; }
  // The messages received so far, without their terminators.
  std::vector<std::string> Received() {
    std::vector<std::string> got = device_->Received();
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
