#include "shared_resources.h"

#include <map>
#include <mutex>
#include <thread>

#include <QString>

namespace {

// Kept in one table rather than in thread-local objects, so that the module can drop every
// thread's references at its termination, while the modules they point into are still loaded.
struct SharedTable {
  std::mutex lock;
  std::map<std::thread::id, std::unique_ptr<DiscoverySharedResources>> by_thread;
};

SharedTable& Table() {
  static SharedTable table;
  return table;
}

}  // namespace

DiscoverySharedResources& ThreadSharedResources() {
  SharedTable& table = Table();
  std::lock_guard<std::mutex> hold(table.lock);
  auto& slot = table.by_thread[std::this_thread::get_id()];
  if (!slot) slot = std::make_unique<DiscoverySharedResources>();
  return *slot;
}

void ReleaseAllSharedResources() {
  std::map<std::thread::id, std::unique_ptr<DiscoverySharedResources>> dropped;
  {
    SharedTable& table = Table();
    std::lock_guard<std::mutex> hold(table.lock);
    dropped.swap(table.by_thread);
  }
  // Released outside the lock: a resource object's release may call back into the control.
}

bool IsLocalHost(std::u16string_view host) {
  const std::u16string& local = LocalHostText();
  const QString a = QString::fromUtf16(host.data(), static_cast<qsizetype>(host.size()));
  const QString b = QString::fromUtf16(local.data(), static_cast<qsizetype>(local.size()));
  return a.compare(b, Qt::CaseInsensitive) == 0;
}
