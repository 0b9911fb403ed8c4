/*
 * Checks the fixed tables and rules that turn an SMC key or a HID product name into a readable
 * name, a group and a quantity, and the range of values accepted for each quantity. The tests call
 * static Catalog functions with rows of input and expected result, so they share no state and need
 * no driver. Where no table row fits, the result still has a usable name, made from the key's
 * pattern or the key itself, and is marked as not known.
 */
#include "OstrelKit/Sensors/Catalog.h"

#include <gtest/gtest.h>

#include <limits>

namespace ostrel {
namespace {

TEST(Catalog, TablesHaveTheirRows) {
  // The counts are exact: adding or removing a table row means changing the number here as well.
  EXPECT_EQ(Catalog::temperatures().size(), 54u + 15u);
  EXPECT_EQ(Catalog::power().size(), 14u);
  EXPECT_EQ(Catalog::voltages().size(), 6u);
  EXPECT_EQ(Catalog::currents().size(), 7u);
  EXPECT_EQ(Catalog::essentialKeys().size(), 22u);
}

TEST(Catalog, NamesTemperatureKeys) {
  struct Row {
    const char* key;
    const char* name;
    SensorGroup group;
    bool known;
  };
  // Case matters: TH0a is a named SSD, while TH0A gets a generic storage name. Core keys count in
  // hexadecimal, so TCAC is core 10 and TCFC core 15, but TC0C is no core and falls back to a
  // generic name. TA9P shows a prefix that still gives a group when the name is just the key. The
  // five-character TC0PX is not cut to TC0P: it matches nothing and keeps its own text.
  const Row rows[] = {
      {"TCAD", "CPU Package", SensorGroup::cpu, true},
      {"TCAC", "CPU Core 10", SensorGroup::cpu, true},
      {"TC1C", "CPU Core 1", SensorGroup::cpu, true},
      {"TCFC", "CPU Core 15", SensorGroup::cpu, true},
      {"TC0C", "CPU 0C", SensorGroup::cpu, false},
      {"TA0V", "Ambient", SensorGroup::ambient, true},
      {"TA0P", "Ambient", SensorGroup::ambient, true},
      {"TH0a", "SSD A", SensorGroup::storage, true},
      {"TH0A", "Storage 0A", SensorGroup::storage, false},
      {"Tm0P", "Mainboard Proximity", SensorGroup::board, true},
      {"Tp0D", "CPU P-Core 0D", SensorGroup::cpu, true},
      {"Te05", "CPU E-Core 05", SensorGroup::cpu, true},
      {"Tg0f", "GPU 0f", SensorGroup::gpu, true},
      {"TG9Z", "GPU 9Z", SensorGroup::gpu, false},
      {"TM1P", "Memory 1P", SensorGroup::memory, false},
      {"TB9T", "Battery 9T", SensorGroup::battery, false},
      {"TA9P", "TA9P", SensorGroup::ambient, false},
      {"Ts9P", "Ts9P", SensorGroup::ambient, false},
      {"TZ0P", "TZ0P", SensorGroup::other, false},
      {"TC0PX", "TC0PX", SensorGroup::other, false},
      {"XC0P", "XC0P", SensorGroup::other, false},
  };
  for (const Row& row : rows) {
    Catalog::TemperatureName found = Catalog::temperature(row.key);
    EXPECT_EQ(found.entry.name, row.name) << row.key;
    EXPECT_EQ(found.entry.group, row.group) << row.key;
    EXPECT_EQ(found.known, row.known) << row.key;
  }
}

TEST(Catalog, QuantityAndNameByKind) {
  // In these rows the first letter tells the quantity: T, P, V or I. F0Ac belongs to a fan and has
  // none, which keeps it from being taken for a sensor.
  EXPECT_EQ(Catalog::quantity("F0Ac"), std::nullopt);
  EXPECT_EQ(Catalog::quantity(""), std::nullopt);
  EXPECT_EQ(Catalog::quantity("Ts0P"), Quantity::temperature);
  EXPECT_EQ(Catalog::quantity("PSTR"), Quantity::power);
  EXPECT_EQ(Catalog::quantity("VD0R"), Quantity::voltage);
  EXPECT_EQ(Catalog::quantity("IBAC"), Quantity::current);

  auto pz = Catalog::name("PZ9X", Quantity::power);
  EXPECT_EQ(pz.name, "PZ9X");
  EXPECT_FALSE(pz.known);
  auto vbat = Catalog::name("VBAT", Quantity::voltage);
  EXPECT_EQ(vbat.name, "Battery");
  EXPECT_TRUE(vbat.known);
  EXPECT_EQ(Catalog::name("IPBR", Quantity::current).name, "Battery Rail");
  EXPECT_EQ(Catalog::name("Tp01", Quantity::temperature).name, "CPU P-Core 01");
}

TEST(Catalog, EssentialKeys) {
  for (const char* key : {"Tp01", "Tg0f", "Te05", "PSTR", "TC0P"})
    EXPECT_TRUE(Catalog::isEssential(key)) << key;
  // Being known is not enough: TC1C is a named core and still not essential. Tp0 is a character
  // short of the Tp pattern, and Xp01 has the wrong first letter.
  for (const char* key : {"TC1C", "TPCD", "Tp0", "Xp01"}) EXPECT_FALSE(Catalog::isEssential(key)) << key;
}

TEST(Catalog, HidGroupByProductName) {
  struct Row {
    const char* name;
    SensorGroup group;
  };
  // A name can match more than one rule, and then the order counts: "GPU CPU mixed" is a GPU
  // sensor, so GPU wins over CPU. PMU alone decides nothing, as "PMU tdie1" is CPU and "PMU tcal"
  // is board. A name without any hint, such as "HID sensor 3", ends in board.
  const Row rows[] = {
      {"PMU tdie1", SensorGroup::cpu},
      {"NAND CH0 temp", SensorGroup::storage},
      {"gas gauge battery", SensorGroup::battery},
      {"PMU tcal", SensorGroup::board},
      {"GPU CPU mixed", SensorGroup::gpu},
      {"pACC MTR Temp Sensor0", SensorGroup::cpu},
      {"SOC MTR Temp Sensor0", SensorGroup::cpu},
      {"Skin Sensor", SensorGroup::ambient},
      {"HID sensor 3", SensorGroup::board},
  };
  for (const Row& row : rows) EXPECT_EQ(Catalog::hidGroup(row.name), row.group) << row.name;
}

TEST(Catalog, PlausibleRanges) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Row {
    double value;
    Quantity quantity;
    bool plausible;
  };
  // Most bounds are open: 1 and 130 degrees are out and 1.5 is in, -50 amperes is out and -49.9 is
  // in. Power is the exception at its lower end, where 0 is a valid reading. NaN compares false
  // with every number, so the check has to ask whether the value is inside the range; asking
  // whether it is outside would let NaN pass.
  const Row rows[] = {
      {1.0, Quantity::temperature, false},
      {130.0, Quantity::temperature, false},
      {1.5, Quantity::temperature, true},
      {0, Quantity::power, true},
      {-0.1, Quantity::power, false},
      {1000, Quantity::power, false},
      {99.99, Quantity::voltage, true},
      {100, Quantity::voltage, false},
      {-50, Quantity::current, false},
      {-49.9, Quantity::current, true},
      {inf, Quantity::temperature, false},
      {-inf, Quantity::current, false},
      {inf, Quantity::power, false},
      {std::numeric_limits<double>::quiet_NaN(), Quantity::voltage, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Catalog::plausible(row.value, row.quantity), row.plausible)
        << row.value << " " << rawValue(row.quantity);
  }
}

}  // namespace
}  // namespace ostrel
