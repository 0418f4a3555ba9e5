// chrdev.cpp: device-number regions, character devices, device nodes, and opening a
// node the way the VFS does.
//
// A node name leads to its device number, the number to the cdev added for it, and
// the cdev to the driver's file operations; each open gets an inode and a file of its
// own. Regions held by "another driver" make a test's major number busy.
//
// Lock: one mutex for regions, cdevs and nodes; driver operations run without it.
#include <cerrno>
#include <map>
#include <mutex>

#include "../kernel_control.h"
#include "internal.h"

namespace tiltpan::platform {
namespace {

// A device number is the major shifted above 20 minor bits: major 10, minor 1 is (10 << 20) | 1 =
// 10485761.
constexpr unsigned kMinorBits = 20;
constexpr unsigned kDynamicMajorHigh = 254;
constexpr unsigned kDynamicMajorLow = 234;

struct Region {
  uint32_t first;
  unsigned count;
  bool foreign;
};

// The inode and file of one open live in a single allocation, so the file pointer handed out is
// enough to find the inode again and to free both.
struct OpenFile {
  inode node;
  file filp;
};

struct Devices {
  std::mutex lock;
  std::vector<Region> regions;
  std::map<uint32_t, cdev *> cdevs;
  std::map<std::string, uint32_t> nodes;
  int classes = 0;
};

// The instance is allocated once and never destroyed, so calls that arrive during process exit
// still find a live mutex and live tables.
Devices &devices() {
  static Devices *instance = new Devices();
  return *instance;
}

unsigned major_of(uint32_t dev) { return dev >> kMinorBits; }

// Treats both ranges as half-open, so neighbours do not clash: first 5 with count 2 covers 5 and
// 6, and a region starting at 7 is free of it. The caller holds the lock.
bool overlaps_locked(uint32_t first, unsigned count) {
  for (const Region &region : devices().regions)
    if (first < region.first + region.count && region.first < first + count) return true;
  return false;
}

}  // namespace

// Adds the one-number region without an overlap check. From then on a registration covering that
// number gets -EBUSY, and dynamic allocation passes over the whole major.
void hold_region(unsigned major, unsigned minor) {
  std::lock_guard guard(devices().lock);
  devices().regions.push_back({(major << kMinorBits) | minor, 1, true});
}

void release_held_regions() {
  std::lock_guard guard(devices().lock);
  std::erase_if(devices().regions, [](const Region &region) { return region.foreign; });
}

bool find_node(const std::string &name, uint32_t *dev) {
  std::lock_guard guard(devices().lock);
  auto found = devices().nodes.find(name);
  if (found == devices().nodes.end()) return false;
  *dev = found->second;
  return true;
}

std::vector<std::string> node_names() {
  std::lock_guard guard(devices().lock);
  std::vector<std::string> names;
  for (const auto &[name, dev] : devices().nodes) names.push_back(name);
  return names;
}

// The lock covers only the lookup and is dropped before the driver's open runs, so open may itself
// call functions here that take this non-recursive mutex. If open fails, the inode and file are
// freed and *out is left untouched.
int open_device(uint32_t dev, unsigned f_mode, file **out) {
  cdev *device;
  {
    std::lock_guard guard(devices().lock);
    auto found = devices().cdevs.find(dev);
    if (found == devices().cdevs.end()) return -ENXIO;
    device = found->second;
  }
  auto *opened = new OpenFile{{device, dev}, {f_mode, 0, nullptr}};
  const int result = device->ops->open ? device->ops->open(&opened->node, &opened->filp) : 0;
  if (result != 0) {
    delete opened;
    return result;
  }
  *out = &opened->filp;
  return 0;
}

// Steps back from the embedded file to its OpenFile. This holds only for a pointer that
// open_device handed out and release_file has not yet freed.
static OpenFile *open_file_of(file *filp) {
  return reinterpret_cast<OpenFile *>(reinterpret_cast<char *>(filp) - offsetof(OpenFile, filp));
}

long ioctl_file(file *filp, unsigned cmd, unsigned long arg) {
  const file_operations *ops = open_file_of(filp)->node.i_cdev->ops;
  return ops->unlocked_ioctl ? ops->unlocked_ioctl(filp, cmd, arg) : -ENOTTY;
}

long compat_ioctl_file(file *filp, unsigned cmd, unsigned long arg) {
  const file_operations *ops = open_file_of(filp)->node.i_cdev->ops;
  return ops->compat_ioctl ? ops->compat_ioctl(filp, cmd, arg) : -ENOTTY;
}

// The file is freed even when the driver's release returns an error, so filp must not be used
// after this call whatever the result.
int release_file(file *filp) {
  OpenFile *opened = open_file_of(filp);
  const file_operations *ops = opened->node.i_cdev->ops;
  const int result = ops->release ? ops->release(&opened->node, filp) : 0;
  delete opened;
  return result;
}

int live_regions() {
  std::lock_guard guard(devices().lock);
  int count = 0;
  for (const Region &region : devices().regions) count += !region.foreign;
  return count;
}

int live_cdevs() {
  std::lock_guard guard(devices().lock);
  return static_cast<int>(devices().cdevs.size());
}

int live_nodes() {
  std::lock_guard guard(devices().lock);
  return static_cast<int>(devices().nodes.size());
}

int live_classes() {
  std::lock_guard guard(devices().lock);
  return devices().classes;
}

}  // namespace tiltpan::platform

using namespace tiltpan::platform;

extern "C" int register_chrdev_region(__u32 from, unsigned int count, const char *) {
  std::lock_guard guard(devices().lock);
  if (overlaps_locked(from, count)) return -EBUSY;
  devices().regions.push_back({from, count, false});
  return 0;
}

extern "C" int alloc_chrdev_region(__u32 *dev, unsigned int baseminor, unsigned int count,
                                   const char *) {
  std::lock_guard guard(devices().lock);
  // Majors are tried from 254 down to 234, and one is passed over if any region, foreign ones
  // included, starts in it, whatever its minor. With 254 taken, the next caller gets 253. *dev is
  // written only on success.
  for (unsigned major = kDynamicMajorHigh; major >= kDynamicMajorLow; --major) {
    bool used = false;
    for (const Region &region : devices().regions) used |= major_of(region.first) == major;
    if (used) continue;
    *dev = (major << kMinorBits) | baseminor;
    devices().regions.push_back({*dev, count, false});
    return 0;
  }
  return -EBUSY;
}

extern "C" void unregister_chrdev_region(__u32 from, unsigned int count) {
  std::lock_guard guard(devices().lock);
  const auto before = devices().regions.size();
  // Only an exact match of first number and count is removed; part of a region cannot be given
  // back, and a foreign region is never dropped here.
  std::erase_if(devices().regions, [&](const Region &region) {
    return !region.foreign && region.first == from && region.count == count;
  });
  if (devices().regions.size() == before) warn("unregister_chrdev_region of a region not held");
}

extern "C" void cdev_init(cdev *device, const file_operations *fops) {
  device->owner = nullptr;
  device->ops = fops;
  device->tp_dev = 0;
  device->tp_added = 0;
}

extern "C" int cdev_add(cdev *device, __u32 dev, unsigned int) {
  // The injected failure comes before any change, so a failed add leaves the table and the cdev as
  // they were. On success the table keeps the caller's pointer, which must stay valid until
  // cdev_del.
  if (tp_fault_hit(TP_FAULT_CDEV_ADD)) return -ENOMEM;
  std::lock_guard guard(devices().lock);
  if (devices().cdevs.count(dev)) return -EBUSY;
  devices().cdevs[dev] = device;
  device->tp_dev = dev;
  device->tp_added = 1;
  return 0;
}

extern "C" void cdev_del(cdev *device) {
  std::lock_guard guard(devices().lock);
  // The flag is tested first, so a cdev that was initialised but not added cannot erase another's
  // entry through its zero tp_dev. Since the flag is cleared below, a second cdev_del warns too.
  if (!device->tp_added || !devices().cdevs.erase(device->tp_dev))
    warn("cdev_del of a cdev that was never added");
  device->tp_added = 0;
}

extern "C" int tp_node_add(const char *name, __u32 dev) {
  std::lock_guard guard(devices().lock);
  if (!devices().nodes.emplace(name, dev).second) return -EEXIST;
  return 0;
}

extern "C" void tp_node_remove(__u32 dev) {
  std::lock_guard guard(devices().lock);
  const auto before = devices().nodes.size();
  // Nodes are keyed by name, so several names may share one device number; all of them go at once.
  std::erase_if(devices().nodes, [&](const auto &entry) { return entry.second == dev; });
  if (devices().nodes.size() == before) warn("device_destroy of a device that does not exist");
}

extern "C" void tp_class_count(int delta) {
  std::lock_guard guard(devices().lock);
  devices().classes += delta;
}

// Forwards the command to the same file's unlocked_ioctl with the argument unchanged, so a driver
// that sets this as its compat_ioctl serves both entry points with one handler.
extern "C" long compat_ptr_ioctl(file *filp, unsigned int cmd, unsigned long arg) {
  const file_operations *ops = open_file_of(filp)->node.i_cdev->ops;
  return ops->unlocked_ioctl ? ops->unlocked_ioctl(filp, cmd, arg) : -515;  // ENOIOCTLCMD
}
