/*
 * Turns the driver's single block call into operations on keys: describing, counting, listing,
 * reading and writing. Requests go through smc_call, which folds the driver's status and the SMC's
 * result byte into one code. Reads and writes first need the key's size, which smc_key_info_get
 * takes from the handle's cache or asks for. The cache table is shared by threads and touched
 * under the handle's lock, which is not held during a driver call.
 */
#include "CSMC/smc.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "CSMC/smc_handle.h"

namespace ostrel {
namespace {

constexpr std::uint32_t keyCountKey = 0x234B4559;  // "#KEY"

// Looks a key up in the cache; true when the cache holds an entry for it.
bool cachedInfo(smc_handle* handle, std::uint32_t key, smc_cache_entry& entry) {
  std::lock_guard guard(handle->lock);
  // The table does not exist until the first cache_put, and probing needs a real one.
  if (handle->table == nullptr) return false;
  const smc_cache_entry& slot = handle->table[cache_probe(handle->table, handle->capacity, key)];
  if (slot.key != key) return false;
  // Copied while the lock is held: a cache_put on another thread may grow the table and free the
  // one `slot` points into.
  entry = slot;
  return true;
}

void fill(smc_key_info* info, const smc_cache_entry& entry) {
  info->key = entry.key;
  info->type = entry.type;
  info->size = entry.size;
  info->attributes = entry.attributes;
}

}  // namespace

std::int32_t smc_open(smc_handle** handle) {
  *handle = nullptr;
  std::shared_ptr<SMCDriver> driver = SMCDriver::current();
  if (!driver || !driver->hasService()) return SMC_NO_SERVICE;
  auto* created = new (std::nothrow) smc_handle();
  if (created == nullptr) return SMC_OUT_OF_MEMORY;
  if (driver->open(created->connection) != SMCDriver::success) {
    delete created;
    return SMC_OPEN_FAILED;
  }
  // The handle shares ownership of the driver it was opened with, so later calls and smc_close
  // reach that same driver whatever SMCDriver::current() returns by then.
  created->driver = std::move(driver);
  *handle = created;
  return SMC_OK;
}

void smc_close(smc_handle* handle) {
  if (handle == nullptr) return;
  // The connection is closed while the handle still owns the driver; deleting the handle releases
  // it. The table comes from calloc in cache_put, hence std::free.
  handle->driver->close(handle->connection);
  std::free(handle->table);
  delete handle;
}

std::int32_t smc_call(smc_handle* handle, const smc_param_block* input, smc_param_block* output) {
  std::size_t outputSize = sizeof(smc_param_block);
  std::int32_t status = handle->driver->callStructMethod(handle->connection, SMCDriver::blockSelector, input,
                                                         sizeof(smc_param_block), output, outputSize);
  // Two layers can fail. The driver's own status is judged first, and only after its success does
  // the result byte in `output` count.
  if (status == SMCDriver::notPrivileged) return SMC_NOT_PRIVILEGED;
  if (status != SMCDriver::success) return status;
  if (output->result == 0) return SMC_OK;
  if (output->result == SMC_RESULT_KEY_NOT_FOUND) return SMC_KEY_NOT_FOUND;
  return SMC_FIRMWARE;
}

std::int32_t smc_key_info_get(smc_handle* handle, std::uint32_t key, smc_key_info* info) {
  smc_cache_entry entry{};
  if (cachedInfo(handle, key, entry)) {
    if (entry.present == 0) return SMC_KEY_NOT_FOUND;
    fill(info, entry);
    return SMC_OK;
  }

  smc_param_block input{};
  smc_param_block output{};
  input.key = key;
  input.command = SMC_CMD_KEY_INFO;
  std::int32_t status = smc_call(handle, &input, &output);
  entry = smc_cache_entry{};
  // The entry starts out as a missing key (`present` 0). Only SMC_OK fills it in, so a key the SMC
  // does not know is stored as missing.
  entry.key = key;
  if (status == SMC_OK) {
    entry.type = output.dataType;
    entry.size = output.dataSize;
    entry.attributes = output.dataAttributes;
    entry.present = 1;
  } else if (status != SMC_KEY_NOT_FOUND) {
    return status;  // a failed call is not remembered: the next one asks again
  }
  {
    std::lock_guard guard(handle->lock);
    cache_put(handle, entry);
  }
  // Answers from the local entry, not the table, so the result is right even when cache_put could
  // not allocate memory and stored nothing.
  if (entry.present == 0) return SMC_KEY_NOT_FOUND;
  fill(info, entry);
  return SMC_OK;
}

// Spares a later smc_read or smc_write of this key the information request: it then makes one
// driver call instead of two.
void smc_key_info_seed(smc_handle* handle, const smc_key_info* info) {
  smc_cache_entry entry{};
  entry.key = info->key;
  entry.type = info->type;
  entry.size = info->size;
  entry.attributes = info->attributes;
  entry.present = 1;
  std::lock_guard guard(handle->lock);
  cache_put(handle, entry);
}

std::int32_t smc_key_count(smc_handle* handle, std::uint32_t* count) {
  smc_value value{};
  std::int32_t status = smc_read(handle, keyCountKey, &value);
  if (status != SMC_OK) return status;
  // The four bytes are combined by position, so another size has no meaning here. Bytes 00 00 08
  // 1A give 0x081A, 2074 keys.
  if (value.size != 4) return SMC_SIZE_MISMATCH;
  *count = (std::uint32_t{value.bytes[0]} << 24) | (std::uint32_t{value.bytes[1]} << 16) |
           (std::uint32_t{value.bytes[2]} << 8) | std::uint32_t{value.bytes[3]};
  return SMC_OK;
}

std::int32_t smc_key_at_index(smc_handle* handle, std::uint32_t index, std::uint32_t* key) {
  smc_param_block input{};
  smc_param_block output{};
  input.command = SMC_CMD_KEY_AT_INDEX;
  input.data32 = index;
  std::int32_t status = smc_call(handle, &input, &output);
  if (status != SMC_OK) return status;
  *key = output.key;
  return SMC_OK;
}

std::int32_t smc_read(smc_handle* handle, std::uint32_t key, smc_value* value) {
  smc_key_info info{};
  std::int32_t status = smc_key_info_get(handle, key, &info);
  if (status != SMC_OK) return status;
  // The size is the SMC's own answer, or a seeded one, and must fit the 32 bytes of the block and
  // of `value`.
  if (info.size > sizeof(value->bytes)) return SMC_SIZE_MISMATCH;

  smc_param_block input{};
  smc_param_block output{};
  input.key = key;
  input.dataSize = info.size;
  input.command = SMC_CMD_READ;
  status = smc_call(handle, &input, &output);
  if (status != SMC_OK) return status;
  value->key = key;
  value->type = info.type;
  value->size = info.size;
  std::memcpy(value->bytes, output.bytes, sizeof(value->bytes));
  return SMC_OK;
}

std::int32_t smc_write(smc_handle* handle, std::uint32_t key, const std::uint8_t* bytes,
                       std::uint32_t length) {
  smc_key_info info{};
  std::int32_t status = smc_key_info_get(handle, key, &info);
  if (status != SMC_OK) return status;
  // The bound is tested apart from the key's size because a key may itself report more than 32
  // bytes, which would overrun `input.bytes`.
  if (length > sizeof(smc_param_block::bytes) || length != info.size) return SMC_SIZE_MISMATCH;

  smc_param_block input{};
  smc_param_block output{};
  input.key = key;
  input.dataSize = length;
  input.command = SMC_CMD_WRITE;
  // With a length of 0 `bytes` may be null, which memcpy does not allow even for no bytes.
  if (length > 0) std::memcpy(input.bytes, bytes, length);
  return smc_call(handle, &input, &output);
}

std::int32_t smc_read_double(smc_handle* handle, std::uint32_t key, double* value) {
  smc_value raw{};
  std::int32_t status = smc_read(handle, key, &raw);
  if (status != SMC_OK) return status;
  if (!smc_decode_double(raw.type, raw.bytes, raw.size, value)) return SMC_UNSUPPORTED_TYPE;
  return SMC_OK;
}

}  // namespace ostrel
