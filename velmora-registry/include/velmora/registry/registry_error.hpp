#pragma once

// The error of the registry store: what failed, as the registry commands
// report it. The commands map each kind onto their own error of the same
// name; `text()` is what they print after "error: ".

#include <cstdint>
#include <string>

#include "velmora/model/json_error.hpp"
#include "velmora/platform/io.hpp"

namespace velmora::registry {

struct RegistryError {
  enum class Kind : std::uint8_t {
    CacheDir,  ///< no registry folder can be found: "cache directory error: {}"
    Io,        ///< a file of the registry could not be read or written: the system's text
    Json,      ///< a registry file is not what it must be: the JSON reader's text
    Message,   ///< a finished text ("invalid content hash \"{}\"", ...)
  };
  Kind kind = Kind::Message;
  /// The carried text: the facility's error text or the finished message.
  std::string detail;

  static RegistryError cache_dir(std::string what) { return {Kind::CacheDir, std::move(what)}; }
  static RegistryError io(const platform::IoError& e) { return {Kind::Io, e.text}; }
  static RegistryError json(const model::JsonError& e) { return {Kind::Json, e.text()}; }
  static RegistryError message(std::string text) { return {Kind::Message, std::move(text)}; }

  /// "cache directory error: " and the detail for CacheDir; the detail alone otherwise.
  std::string text() const;

  friend bool operator==(const RegistryError&, const RegistryError&) = default;
};

}  // namespace velmora::registry
