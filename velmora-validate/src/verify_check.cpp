/*
 * Builds `CheckResult` values from fetch and trust errors, giving each kind its fixed message
 * prefix.
 */
#include "velmora/validate/verify_check.hpp"

namespace velmora::validate {

CheckResult unverifiable_artifact_fetch(std::string fetch_error) {
  return CheckResult::unverifiable("cannot fetch the artifact: " + fetch_error);
}

CheckResult unverifiable_did_fetch(std::string fetch_error) {
  return CheckResult::unverifiable("cannot fetch the DID document: " + fetch_error);
}

CheckResult failed_from_trust_error(const signing::TrustError& error) {
  // The crypto-library kind is kept distinct from an ordinary failure, so that `verify_catalog`
  // can end the run on it.
  if (error.kind() == signing::TrustErrorKind::CryptoLibrary) return CheckResult::crypto_library(error);
  return CheckResult::failed(error.text());
}

CheckResult failed_did_document_json(const signing::TrustError& error) {
  return CheckResult::failed("the DID document is not valid JSON: " + error.text());
}

}  // namespace velmora::validate
