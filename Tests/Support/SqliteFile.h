#pragma once

#include <sqlite3.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ostrel::testing {

// Makes the SQLite database `file` (its folders too) and runs `statements` in it: a launcher's
// database as the launcher leaves it.
inline void writeDatabase(const std::filesystem::path& file, const std::string& statements) {
  std::filesystem::create_directories(file.parent_path());
  sqlite3* database = nullptr;
  if (sqlite3_open(file.c_str(), &database) != SQLITE_OK) {
    sqlite3_close(database);
    throw std::runtime_error("cannot make " + file.string());
  }
  char* error = nullptr;
  const int result = sqlite3_exec(database, statements.c_str(), nullptr, nullptr, &error);
  const std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(database);
  if (result != SQLITE_OK) throw std::runtime_error(file.string() + ": " + message);
}

}  // namespace ostrel::testing
