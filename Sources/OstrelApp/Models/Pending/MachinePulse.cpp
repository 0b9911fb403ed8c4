#include "OstrelApp/Models/Pending/MachinePulse.h"

#include "OstrelL10n/L10n.h"
#include "Platform/SystemPaths.h"

#include <charconv>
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

// The kB figure of one meminfo line ("SwapFree:  1024 kB"); nothing when absent.
std::optional<std::int64_t> meminfoValue(std::string_view text, std::string_view name) {
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (line.starts_with(name) && line.size() > name.size() && line[name.size()] == ':') {
      std::string_view rest = line.substr(name.size() + 1);
      std::size_t digits = rest.find_first_of("0123456789");
      if (digits == std::string_view::npos) return std::nullopt;
      std::int64_t value = 0;
      auto [ptr, ec] = std::from_chars(rest.data() + digits, rest.data() + rest.size(), value);
      if (ec != std::errc()) return std::nullopt;
      return value;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return std::nullopt;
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
  if (first.empty() || end != first.c_str() + first.size()) return std::nullopt;
  pulse.cores = cores;
  auto swapTotal = meminfoValue(meminfo, "SwapTotal");
  auto swapFree = meminfoValue(meminfo, "SwapFree");
  if (swapTotal && swapFree && *swapTotal > *swapFree) pulse.swapUsedMB = (*swapTotal - *swapFree) / 1024;
  auto total = meminfoValue(meminfo, "MemTotal");
  auto available = meminfoValue(meminfo, "MemAvailable");
  if (total && available && *total > 0) {
    double share = static_cast<double>(*available) / static_cast<double>(*total);
    pulse.memory = share < 0.10 ? Memory::critical : share < 0.20 ? Memory::warning : Memory::normal;
  }
  return pulse;
}

std::optional<MachinePulse> MachinePulse::read() {
  auto loadavg = readFile(SystemPaths::procRoot() / "loadavg");
  if (!loadavg) return std::nullopt;
  auto meminfo = readFile(SystemPaths::procRoot() / "meminfo").value_or("");
  return parse(*loadavg, meminfo, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace ostrel::pending
