/*
 * Lists the HID event system's temperature services once at open, keeping their names and number
 * in a handle, then reads current temperatures by service position. Reads reuse the stored names
 * and ask the client only for values, and closing frees the names before the handle.
 */
#include "CSMC/smc_hid.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <variant>

#include "Platform/HID/HIDEventSystem.h"

namespace ostrel {

struct smc_hid_handle {
  std::shared_ptr<HIDEventSystem> client;
  int count = 0;
  char (*names)[64] = nullptr;  // one zero-filled 64-byte slot per service
};

namespace {

// Copies a product name into its slot. A name longer than the slot is cut at the last whole
// UTF-8 character that fits, so the slot never ends in half a character.
void copyName(char (&slot)[64], const std::string& name) {
  // At most 63 bytes are copied, so the zero-filled slot keeps its terminating NUL. If a two-byte
  // character occupies bytes 62 and 63, the cut at 63 falls on its second byte, and the loop steps
  // back to 62, dropping the whole character.
  std::size_t length = name.size() < sizeof(slot) - 1 ? name.size() : sizeof(slot) - 1;
  if (length < name.size()) {
    while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80) --length;
  }
  std::memcpy(slot, name.data(), length);
}

}  // namespace

smc_hid_handle* smc_hid_open() {
  std::shared_ptr<HIDEventSystem> client = HIDEventSystem::current();
  if (!client) return nullptr;
  int count = client->serviceCount();
  if (count <= 0) return nullptr;

  auto* handle = new (std::nothrow) smc_hid_handle();
  if (handle == nullptr) return nullptr;
  handle->names = new (std::nothrow) char[count][64]();
  if (handle->names == nullptr) {
    delete handle;
    return nullptr;
  }
  for (int i = 0; i < count; ++i) {
    HIDEventSystem::Property product = client->product(i);
    if (const auto* text = std::get_if<std::string>(&product)) {
      copyName(handle->names[i], *text);
    } else {
      std::snprintf(handle->names[i], sizeof(handle->names[i]), "HID sensor %d", i);
    }
  }
  handle->client = std::move(client);
  handle->count = count;
  return handle;
}

void smc_hid_close(smc_hid_handle* handle) {
  if (handle == nullptr) return;
  delete[] handle->names;
  delete handle;
}

int smc_hid_count(const smc_hid_handle* handle) {
  return handle == nullptr ? 0 : handle->count;
}

int smc_hid_read(smc_hid_handle* handle, smc_hid_reading* readings, int max) {
  if (handle == nullptr || handle->count < 1 || max < 1) return 0;
  int written = 0;
  for (int i = 0; i < handle->count && written < max; ++i) {
    std::optional<double> celsius = handle->client->temperature(i);
    // Written as a negated range so that NaN is skipped too; 150 passes, 0 does not.
    if (!celsius || !(*celsius > 0 && *celsius <= 150)) continue;
    // The index advances only for accepted values, so skipped services leave no gaps and a
    // record's position can differ from its service's.
    smc_hid_reading& reading = readings[written++];
    std::memcpy(reading.name, handle->names[i], sizeof(reading.name));
    reading.celsius = *celsius;
  }
  return written;
}

}  // namespace ostrel
