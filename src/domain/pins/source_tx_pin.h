// Source transaction pins: the entries of a repository URL identifier that fix, per source, which
// transaction clients see. Each pin carries what the identifier named and what the server validated,
// and gives the text pieces from which URL identifiers and storage addresses are built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kinds/source/source_type.h"
#include "domain/records/guid.h"
#include "domain/records/source_records.h"
#include "foundation/errors.h"
#include "foundation/json/codec.h"
#include "foundation/json/record.h"
#include "foundation/time/time.h"
#include "foundation/time/time_json.h"

namespace qv::pins {

// The JSON and binary form of one pin. Its fields are the pin's, flattened; the binary form names
// them by member name.
struct validatedStpInternal {
  std::string Source;
  std::string Macro;
  std::string BiocVersion;
  std::uint64_t SourceId = 0;
  std::string SourceName;
  std::uint64_t MacroId = 0;
  std::string SourceGuid;
  source::SourceType SourceType;
  std::optional<time::Time> Timestamp;
  bool Locked = false;
  std::string Sha;
  std::string BaseSha;
  std::string LegacyMacro;
  std::uint64_t LegacyBiocSource = 0;
  records::GUID LegacyBiocSourceGuid;
  std::string UseArchivedSnapshot;

  QV_RECORD(validatedStpInternal,
            QV_FIELD(Source, "source", ""),
            QV_FIELD(Macro, "tx", ""),
            QV_FIELD(BiocVersion, "bioc_version,omitempty", ""),
            QV_FIELD(SourceId, "source_id", ""),
            QV_FIELD(SourceName, "source_name", ""),
            QV_FIELD(MacroId, "tx_id", ""),
            QV_FIELD(SourceGuid, "source_guid", ""),
            QV_FIELD(SourceType, "source_type", ""),
            QV_FIELD(Timestamp, "timestamp,omitempty", ""),
            QV_FIELD(Locked, "locked", ""),
            QV_FIELD(Sha, "sha,omitempty", ""),
            QV_FIELD(BaseSha, "base_sha,omitempty", ""),
            QV_FIELD(LegacyMacro, "legacy_macro", ""),
            QV_FIELD(LegacyBiocSource, "legacy_bioc_source", ""),
            QV_FIELD(LegacyBiocSourceGuid, "legacy_bioc_source_guid", ""),
            QV_FIELD(UseArchivedSnapshot, "use_archived_snapshot,omitempty", ""))

  // The self-describing binary record of these fields; an absent timestamp is left out.
  std::string EncodeBinaryRecord() const;
  // Fields missing from the record keep their values.
  Error DecodeBinaryRecord(std::string_view data);
};

// The part of a pin the server fills after checking it against its database.
class ValidatedSTP {
 public:
  void AddType(source::SourceType kind) { source_type_ = kind; }
  void AddSHA(std::string sha) { sha_ = std::move(sha); }
  void AddBaseSHA(std::string sha) { base_sha_ = std::move(sha); }
  void AddMacro(std::uint64_t tx_id) { macro_id_ = tx_id; }

  const std::string& SHA() const { return sha_; }
  const std::string& BaseSHA() const { return base_sha_; }
  std::uint64_t SourceId() const { return source_id_; }
  const std::string& SourceName() const { return source_name_; }
  std::uint64_t MacroId() const { return macro_id_; }
  const std::string& SourceGuid() const { return source_guid_; }
  source::SourceType SourceType() const { return source_type_; }
  bool ForceLocked() const { return locked_; }
  const std::optional<time::Time>& MacroTimestamp() const { return timestamp_; }
  // The validated Bioconductor release (only ever restored from the pin's form, never written).
  const std::string& BiocRelease() const { return bioc_release_; }

 private:
  friend struct SourceTxPin;
  std::uint64_t source_id_ = 0;
  std::string source_name_;
  std::uint64_t macro_id_ = 0;
  std::string bioc_release_;
  std::string source_guid_;
  source::SourceType source_type_;
  std::optional<time::Time> timestamp_;
  bool locked_ = false;
  std::string sha_;
  std::string base_sha_;
};

// One pin: the source and the transaction it fixes, as the identifier named them.
struct SourceTxPin : ValidatedSTP {
  std::string Source;  // the source's name as the identifier gives it, or its id in decimal
  std::string Macro;   // "latest", a snapshot date or a transaction id in decimal
  std::string BiocVer;
  std::string LegacyMacro;
  std::uint64_t LegacyBiocSource = 0;  // 0: none
  records::GUID LegacyBiocSourceGuid;
  std::string UseArchivedSnapshot;

  // A pin names its source and transaction by number when locked; which members decide depends on
  // the validated kind.
  bool Locked() const;
  std::string Guid() const;
  std::string EffectiveGuid() const;
  std::string SourceWithBiocVersion() const;
  // The transaction part of the pin's storage text.
  std::string MacroString() const;
  // The pin's part of a URL identifier of the first identifier version.
  std::string EncodeV1(std::string_view default_tx) const;

  validatedStpInternal ToInternal() const;
  // Replaces every member from the record; the validated release comes from its BiocVersion.
  void FromInternal(const validatedStpInternal& v);

  void WriteJSON(json::Writer& w) const;
  Error ReadJSON(const json::Node& n);
  static std::string_view JsonTypeName() { return "SourceTxPin"; }

  std::string MarshalBinary() const;
  Error UnmarshalBinary(std::string_view data);
};

// A pin for a transaction of a source; an empty text names the transaction by its id.
SourceTxPin NewSourceTxPin(std::uint64_t tx_id, std::string_view tx_text, const records::SourceRecord& rec);

// The pins of one identifier, in order.
class SourceTxPins : public std::vector<SourceTxPin> {
 public:
  using std::vector<SourceTxPin>::vector;

  // "<source id>-<MacroString>" per pin, joined by "_".
  std::string String() const;
  // String(), or its MD5 digest in hexadecimal when it is longer than limit bytes.
  std::string ToStringShorten(std::int64_t limit) const;
  // prefix + ToStringShorten(room left under 255 bytes) + suffix.
  std::string SafeAddress(std::string_view prefix, std::string_view suffix) const;
  std::vector<SourceTxPin*> Pointers();
  // The validated kind of the first pin of the source; when no pin has it, source::kUnknownSourceType
  // with the error "invalid source id".
  std::pair<source::SourceType, Error> SourceType(std::uint64_t source_id) const;
  // Bare source records (id and Bioconductor release) of the pins.
  std::vector<records::SourceRecord> Sources() const;
  std::vector<std::uint64_t> SourceIds() const;
};

}  // namespace qv::pins

// A list of pins is a JSON array of pins (null when absent, as for any list).
template <>
struct qv::json::Codec<qv::pins::SourceTxPins> {
  using Base = std::vector<qv::pins::SourceTxPin>;
  static constexpr bool kReadsNull = Codec<Base>::kReadsNull;
  static std::string Name() { return "upsi.SourceTxPins"; }
  static bool IsEmpty(const qv::pins::SourceTxPins& v) { return v.empty(); }
  static void Write(Writer& w, const qv::pins::SourceTxPins& v) { Codec<Base>::Write(w, v); }
  static Error Read(const Node& n, qv::pins::SourceTxPins& v) { return Codec<Base>::Read(n, v); }
};
