#pragma once

// The HID event system's thermal sensors: found and named once at open, read on demand. Nothing
// here fails after opening: a service without an event, or with an implausible value, is skipped.

namespace ostrel {

struct smc_hid_reading {
  char name[64];  // NUL-terminated UTF-8
  double celsius;
};

struct smc_hid_handle;

// Opens the event system and names its temperature services (a service without a text "Product"
// is named "HID sensor <position>"). Empty when there is no event system or no such service.
smc_hid_handle* smc_hid_open();
// Releases everything; an empty handle is ignored.
void smc_hid_close(smc_hid_handle* handle);
// The number of services found at open; 0 for an empty handle.
int smc_hid_count(const smc_hid_handle* handle);
// Fills up to `max` readings, in service order, with the current temperatures above 0 and at most
// 150 °C, and returns how many it wrote. The caller provides room for `max` records.
int smc_hid_read(smc_hid_handle* handle, smc_hid_reading* readings, int max);

}  // namespace ostrel
