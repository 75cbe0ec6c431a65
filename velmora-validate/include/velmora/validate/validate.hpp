#pragma once
// Validating a catalog document against the format's rules.

#include "velmora/model/catalog.hpp"
#include "velmora/validate/report.hpp"

namespace velmora::validate {

/// Validates `catalog` with the default options: nested catalogs four
/// levels deep, the system clock as the present. Never fails: every broken
/// rule is an issue of the report.
ValidationReport validate(const model::Velmora& catalog);

/// Validates `catalog` with `options`: every rule, the nested catalogs
/// carried in entries down to `max_nesting_depth` levels, the signature
/// time windows against `options.now` (else the system clock, read once).
/// The report is valid when it holds no error; its level is discoverable
/// for a valid catalog with a host, minimal otherwise.
ValidationReport validate_with_options(const model::Velmora& catalog, const ValidationOptions& options);

}  // namespace velmora::validate
