// Version texts "first_second_third": the triple rule, their order, and their display form.
#pragma once

#include <string>

namespace vh::manifest {

// Exactly three "_"-separated pieces, each starting with a 32-bit decimal integer.
bool IsVersionTriple(const std::string& text);

// Stricter form for versions that become folder or file names: digits and "_" only, three
// non-empty pieces that each fit 32 bits.
bool IsSafeVersionText(const std::string& text);

// 1001002_0_3 -> "1.0.10.2.3.0"; texts without exactly three pieces come back unchanged.
std::string FormatVersionForDisplay(const std::string& version);

// Triple order by (first, third, second). Returns <0, 0, >0. Both must be triples.
int CompareTriples(const std::string& a, const std::string& b);

// Decides whether `candidate` is an update over `installed` towards an optional `target`:
//   0 candidate empty, -1 installed empty, -2 candidate not a triple, -3 installed not a triple,
//  -4 target not a triple, -7 older than a differing target, -5 newer than a differing target,
//   1 newer than installed, -6 older or equal.
int CompareVersions(const std::string& candidate, const std::string& installed,
                    const std::string& target);

}  // namespace vh::manifest
