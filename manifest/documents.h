// The two small documents read with the manifest machinery: the apply journal and the gate's
// download-address answer.
#pragma once

#include <string>
#include <vector>

namespace vh::manifest {

// {"version": text, "manifestMd5": text, "fileList": [text...]}. False when the file is missing
// or invalid, or the members have the wrong type (`version` is kept when only "fileList" is
// wrong). "manifestMd5" (the MD5 of the manifest being installed) is optional: absent, it reads
// as empty.
bool ReadApplyList(const std::string& path, std::string& version, std::vector<std::string>& files,
                   std::string* manifestMd5 = nullptr);

// Writes the journal atomically, only when both the version and the list are non-empty (and
// "manifestMd5" only when it is). Returns false when something should have been written and
// could not be.
bool WriteApplyList(const std::string& path, const std::string& version,
                    const std::vector<std::string>& files, const std::string& manifestMd5 = "");

// "DlcAddr" (array or single text) into `addresses`; "PreDlcAddr" of the JSON text in "Others"
// into `preAddresses`. False, with "Get DlcAddr failed" or the parser's message, when no
// address is found.
bool ParseDlcAddresses(const std::string& text, std::vector<std::string>& addresses,
                       std::vector<std::string>& preAddresses, std::string& error);

}  // namespace vh::manifest
