// The studio's side of signed releases: key pairs, and the detached signature written beside each
// version map ("<map>.sig") and carried with a gate's inline manifest.
#pragma once

#include <cstdint>
#include <string>

#include "manifest/release_signature.h"

namespace vh::publish {

// Seconds since 1970 (UTC) now: the signing time of a release unless one is given.
int64_t SigningTimeNow();

// Writes a new key pair: `privatePath` (PEM, readable by its owner only) and `publicPath` (one
// key-file line). Refuses to replace either file.
bool WriteKeyPair(const std::string& privatePath, const std::string& publicPath,
                  const std::string& comment, std::string& error);

bool ReadSigningKey(const std::string& path, std::string& privateKeyPem, std::string& error);

// Signs the text of a version map for `target`, naming the version the map itself names.
bool SignVersionMap(const std::string& privateKeyPem, const std::string& mapText,
                    manifest::ReleaseTarget target, int64_t signedAt, std::string& signatureText,
                    std::string& error);

// SignVersionMap of the file at `mapPath`, written to `mapPath` + ".sig".
bool WriteVersionMapSignature(const std::string& privateKeyPem, const std::string& mapPath,
                              manifest::ReleaseTarget target, int64_t signedAt, std::string& error);

}  // namespace vh::publish
