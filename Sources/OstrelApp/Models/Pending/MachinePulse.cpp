/*
 * Gathers load, core count, memory pressure and swap use into one record. read fetches the two
 * /proc texts and hands them to parse, which works on text alone and so can run without the real
 * files. Only the load is required: memory and swap figures that are not found keep their
 * defaults.
 */
#include "OstrelApp/Models/Pending/MachinePulse.h"

#include "OstrelApp/Models/System/SystemStats.h"
#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace ostrel::pending {

namespace {
std::optional<std::string> readFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}
}  // namespace

std::string MachinePulse::memoryName(Memory level) {
  switch (level) {
    case Memory::normal:
      return tr("normal");
    case Memory::warning:
      return tr("tight");
    case Memory::critical:
      return tr("running out");
  }
  return tr("normal");
}

std::optional<MachinePulse> MachinePulse::parse(std::string_view loadavg, std::string_view meminfo,
                                                int cores) {
  MachinePulse pulse;
  std::string first(loadavg.substr(0, loadavg.find(' ')));
  char* end = nullptr;
  pulse.load1 = std::strtod(first.c_str(), &end);
  // strtod must consume the whole first word, so "0.42" passes and "0.42x" does not. Empty text is
  // tested apart, because there end equals the start and the length is 0.
  if (first.empty() || end != first.c_str() + first.size()) return std::nullopt;
  pulse.cores = cores;
  const auto fields = SystemStats::meminfoFields(meminfo);
  auto field = [&](std::string_view name) -> std::optional<std::uint64_t> {
    auto found = fields.find(name);
    if (found == fields.end()) return std::nullopt;
    return found->second;
  };
  auto swapTotal = field("SwapTotal");
  auto swapFree = field("SwapFree");
  // The fields are unsigned, so the comparison keeps the subtraction from wrapping round. A
  // difference of 2097152 gives 2048.
  if (swapTotal && swapFree && *swapTotal > *swapFree)
    pulse.swapUsedMB = static_cast<std::int64_t>((*swapTotal - *swapFree) / 1024);
  auto total = field("MemTotal");
  auto available = field("MemAvailable");
  if (total && available && *total > 0) {
    double share = static_cast<double>(*available) / static_cast<double>(*total);
    // Both limits are exclusive: a share of 0.15 is a warning, and exactly 0.20 is normal.
    pulse.memory = share < 0.10 ? Memory::critical : share < 0.20 ? Memory::warning : Memory::normal;
  }
  return pulse;
}

std::optional<MachinePulse> MachinePulse::read() {
  auto loadavg = readFile(SystemPaths::procRoot() / "loadavg");
  if (!loadavg) return std::nullopt;
  // An unreadable meminfo becomes empty text instead of failing the whole read.
  auto meminfo = readFile(SystemPaths::procRoot() / "meminfo").value_or("");
  // hardware_concurrency may return 0 when the count is unknown, so users of cores must allow for
  // 0.
  return parse(*loadavg, meminfo, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace ostrel::pending
