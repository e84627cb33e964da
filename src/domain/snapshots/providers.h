// The interfaces through which snapshot providers are reached, and the registry of providers by
// reader kind. The server registers the providers; the readers behind them are its own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "kinds/reader_type.h"
#include "domain/snapshots/options.h"
#include "foundation/errors.h"

namespace qv::snapshots {

// Selects packages by name for the readers.
class NameMatcher {
 public:
  virtual ~NameMatcher() = default;
  virtual bool Match(std::string_view name) const = 0;
  virtual std::string String() const = 0;
};

// A snapshot reader; what it reads is the server's business.
class Reader {
 public:
  virtual ~Reader() = default;
};

class ReaderProvider {
 public:
  virtual ~ReaderProvider() = default;
  virtual int64_t GetDelay() const = 0;  // nanoseconds
  virtual std::string GetOfflineHash() const = 0;
  virtual std::string GetPin() const = 0;
  virtual Result<std::shared_ptr<Reader>> GetReader() = 0;
  virtual Result<std::string> GetSHA256() = 0;
};

class Provider {
 public:
  virtual ~Provider() = default;
  virtual std::shared_ptr<ReaderProvider> EnsureSynced(const Options& options) = 0;
  virtual Error Init(std::string_view a, kinds::ReaderType type, std::string_view b) = 0;
  virtual std::shared_ptr<ReaderProvider> NoEnsureSynced(const Options& options) = 0;
  virtual kinds::ReaderType Type() const = 0;
};

// The record shapes a typed provider serves: R package records (packages and archived packages) or
// Python project records.
struct RRecords {};
struct PythonRecords {};

// A reader provider whose reader hands out records of one shape.
template <class Shape>
class TypedReaderProvider : public ReaderProvider {};

template <class Shape>
class TypedProvider : public Provider {
 public:
  virtual std::shared_ptr<TypedReaderProvider<Shape>> EnsureSyncedTyped(const Options& options) = 0;
};

using RTypedProvider = TypedProvider<RRecords>;
using PyPITypedProvider = TypedProvider<PythonRecords>;

// The registered providers by reader kind.
class Providers : public std::map<kinds::ReaderType, std::shared_ptr<Provider>> {
 public:
  // The provider of that kind, or null.
  std::shared_ptr<Provider> Get(kinds::ReaderType type) const;
  // The provider of that kind when it serves R package records, or null.
  std::shared_ptr<RTypedProvider> GetTypedR(kinds::ReaderType type) const;
  std::shared_ptr<PyPITypedProvider> GetPyPI() const;
  std::shared_ptr<RTypedProvider> GetCRAN() const;
};

}  // namespace qv::snapshots
