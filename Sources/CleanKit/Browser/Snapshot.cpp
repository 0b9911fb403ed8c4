/*
 * Builds a measuring pass from a time point and converts it to and from JSON, each row being
 * written by Target's own to_json.
 */
#include "CleanKit/Browser/Snapshot.h"

#include "CleanKit/Model/JsonRead.h"

#include <nlohmann/json.hpp>

namespace ostrel::ChromeInspector {

// Turns seconds into milliseconds, which date() undoes: 1765550000 s is kept as 1765550000000.
Snapshot::Snapshot(Date taken, std::vector<Target> rows)
    : at(secondsSince1970(taken) * 1000), rows(std::move(rows)) {}

Date Snapshot::date() const {
  return dateFromSeconds(at / 1000);
}

void to_json(nlohmann::json& json, const Snapshot& snapshot) {
  json = nlohmann::json{{"at", snapshot.at}, {"rows", snapshot.rows}};
}

void from_json(const nlohmann::json& json, Snapshot& snapshot) {
  using namespace JsonRead;
  snapshot.at = number(required(json, "at"), "at");
  snapshot.rows = list<Target>(required(json, "rows"), "rows");
}

}  // namespace ostrel::ChromeInspector
